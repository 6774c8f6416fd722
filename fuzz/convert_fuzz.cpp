// Feeds arbitrary bytes through the reading rule, the line split, the scan,
// the translation and the command line's streaming conversion, and checks every
// result against a plain reference that follows the rules word by word: slow,
// allocating, and easy to check by eye.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/convert.h"
#include "tavrena/error.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/nokia.h"
#include "tavrena/outputtext.h"
#include "tavrena/rtttl.h"
#include "tavrena/rtttlcheck.h"
#include "tavrena/siemens.h"
#include "tavrena/streamconvert.h"
#include "storedlines.h"
#include "wholertttl.h"
#include "wholetext.h"

namespace {

// Aborts rather than throws, so that the fuzzer takes the input as a crash and no catch block in
// the checks can swallow the failure. Unlike assert, it also works in builds with NDEBUG.
void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

namespace reference {

// Sub(t, i, n): 1-based; i below 1 counts as 1; at most n characters, never
// past the end; n <= 0 or i beyond the end gives "".
std::string sub(const std::string& t, long i, long n)
{
    if (i < 1)
        i = 1;
    if (n <= 0 || i > static_cast<long>(t.size()))
        return "";
    return t.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n));
}

bool contains(const std::string& t, char c) { return t.find(c) != std::string::npos; }

// Appends the note line to out; returns the error message on failure.
std::optional<std::string> translate(const std::string& token, const std::string& number, std::string& out)
{
    // The token is read from its end: the last byte is the octave, the one before it the letter,
    // and the duration is what stays in front once the marks are taken off. "16.#c2" has L = 6, so
    // the duration has 6 - 2 - 1 - 1 = 2 bytes, "16", and the line is "Cis3(1/16)" and the number.
    const long L = static_cast<long>(token.size());
    const bool pause = contains(token, '-');
    // A mark counts wherever it stands, but only once: "8##c1" keeps 5 - 2 - 1 = 2 bytes as its
    // duration, "8#".
    const long sharp = contains(token, '#') ? 1 : 0;
    const long dot = contains(token, '.') ? 1 : 0;
    std::string duration;
    if (pause) {
        duration = sub(token, 1, L - 1);
        out += "p  (1/";
    } else {
        // Short tokens rely on the clamping in sub(). For "5" the length is -1, which gives an
        // empty duration, and letter and octave are both the "5", so with number 7 the line is "5
        // 6(1/)7". An empty token has no octave and fails.
        duration = sub(token, 1, L - 2 - sharp - dot);
        const std::string letter = sub(token, L - 1, 1);
        const std::string octave = sub(token, L, 1);
        for (char c : letter)
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        out += sharp == 1 ? "is" : " ";
        // The letter and the "is" or blank are already in out by now. A failure leaves them there
        // without a line break, and the checks expect the same partial line from the real
        // conversion.
        if (octave.size() != 1 || octave[0] < '0' || octave[0] > '9')
            return "'" + octave + "' is not a valid integer value";
        out += std::to_string(octave[0] - '0' + 1);
        out += "(1/";
    }
    // Only the bare "32" turns into 16. A pause keeps its dot in the duration, so "32-" gives "p
    // (1/16)" but "32.-" gives "p  (1/32.)". throughSiemens() below depends on this difference.
    out += duration == "32" ? "16)" : duration + ")";
    out += number;
    out += "\r\n";
    return std::nullopt;
}

// Leading and trailing bytes 0..32 removed, one space appended, then cut by
// the loop over the remaining text.
std::vector<std::string> tokens(const std::string& line)
{
    std::size_t first = 0;
    std::size_t last = line.size();
    // The cast keeps bytes from 0x80 up out of the trimming where char is signed; as negative
    // numbers they would count as below 32.
    while (first < last && static_cast<unsigned char>(line[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(line[last - 1]) <= 32)
        --last;
    const std::string s = line.substr(first, last - first) + " ";
    std::string_view rest = s;
    std::vector<std::string> result;
    std::size_t k = 0;
    // k is the length of the token just cut with its space, so it equals the size of rest once
    // that space was the appended one. That space also means find() always succeeds. Two spaces in
    // a row give an empty token: "a  b" is cut into "a", "" and "b". A blank line gives one empty
    // token.
    while (k != rest.size()) {
        rest.remove_prefix(k);
        k = rest.find(' ') + 1;
        result.emplace_back(rest.substr(0, k - 1));
    }
    return result;
}

// Cut at the first zero byte; each CR LF, lone CR and lone LF becomes CR LF.
std::string read(const std::string& bytes)
{
    const std::string kept = bytes.substr(0, bytes.find('\0'));
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == '\r') {
            text += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise count as a second break.
            if (i + 1 < kept.size() && kept[i + 1] == '\n')
                ++i;
        } else if (kept[i] == '\n') {
            text += "\r\n";
        } else {
            text += kept[i];
        }
    }
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        result.push_back(text.substr(start, at - start));
    // What follows the last break is a line even when empty, so "a\r\n" gives "a" and "", and an
    // empty text gives one empty line.
    result.push_back(text.substr(start));
    return result;
}

std::size_t lineCount(const std::vector<std::string>& all)
{
    return !all.empty() && all.back().empty() ? all.size() - 1 : all.size();
}

struct Conversion {
    std::string output;
    std::optional<std::string> error;
    std::size_t failedLine = 0; // 1-based, when error
    std::size_t tokens = 0;     // handed to the translation, the failing one included
};

Conversion convert(const std::vector<std::string>& all)
{
    Conversion c;
    // The number runs on over the lines and does not start again with each of them.
    long number = 1;
    for (std::size_t i = 0; i < lineCount(all); ++i) {
        for (const std::string& token : tokens(all[i])) {
            ++c.tokens;
            c.error = translate(token, std::to_string(number), c.output);
            // The first failure ends the conversion. c.output keeps the finished lines and the
            // open part of the failing one.
            if (c.error) {
                c.failedLine = i + 1;
                return c;
            }
            ++number;
        }
    }
    return c;
}

std::string errorBoxText(const std::string& message)
{
    // Adds a full stop when the last byte is greater than ".", compared unsigned so that bytes
    // from 0x80 up count as greater. A message ending in "value" gets one; a message ending in
    // ".", "!" or a blank stays as it is.
    const bool dot = !message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.');
    return dot ? message + "." : message;
}

} // namespace reference

std::size_t breaksIn(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

void checkTranslation(const std::string& bytes)
{
    // A token straight to ntosconvert, whatever bytes it holds but a zero
    // byte: the message travels as what(), which a zero byte would cut short.
    const std::string token = bytes.substr(0, bytes.find_first_of(std::string_view(" \0", 2)));
    // Compared after a failure as well, since both sides must leave the same partial line behind.
    std::string expected;
    const std::optional<std::string> error = reference::translate(token, "7", expected);
    tavrena::OutputText output;
    std::optional<std::string> got;
    try {
        tavrena::ntosconvert(token, "7", output);
    } catch (const tavrena::ConversionError& e) {
        got = e.what();
    }
    require(got == error, "ntosconvert: error message");
    require(output.text() == expected, "ntosconvert: output");
}

void checkWholeText(const std::string& text, const std::vector<std::string>& expectedLines,
                    const reference::Conversion& expected)
{
    const tavrena::StoredLines stored(text);
    require(stored.count() == expectedLines.size(), "StoredLines: count");
    for (std::size_t i = 0; i < expectedLines.size(); ++i)
        require(stored.line(i) == expectedLines[i], "StoredLines: line");
    require(tavrena::lineCount(stored) == reference::lineCount(expectedLines), "lineCount");

    tavrena::OutputText output;
    // convert() has to replace what the output held: these words would show up in the comparison
    // with expected.output.
    output.append("left over from before");
    std::optional<std::string> error;
    try {
        tavrena::convert(stored, output);
    } catch (const tavrena::ConversionError& e) {
        error = e.what();
    }
    require(error == expected.error, "convert: error message");
    require(output.text() == expected.output, "convert: output");
    if (error) {
        // expected.tokens includes the failing token, which has no line break yet. If the third
        // token fails, there are two breaks.
        require(breaksIn(output.text()) == expected.tokens - 1, "convert: one line per token before the failure");
        require(!output.text().ends_with("\r\n"), "convert: the failing token's line is open");
        require(tavrena::errorBoxText(*error) == reference::errorBoxText(*error), "errorBoxText");
    } else {
        require(breaksIn(output.text()) == expected.tokens, "convert: one line break per token");
        require(output.text().empty() || output.text().ends_with("\r\n"), "convert: ends with a line break");
    }
}

// The line splitter fed in chunks of drawn sizes,
// each line converted as it comes.
void checkLines(const std::string& bytes, FuzzedDataProvider& sizes, const std::vector<std::string>& expectedLines,
                const reference::Conversion& expected)
{
    tavrena::OutputText output;
    tavrena::NumberedConversion scan;
    tavrena::LineSplitter splitter;
    std::vector<std::string> got;
    std::optional<std::string> error;
    std::size_t failedLine = 0;
    auto onLine = [&](std::string_view line) {
        got.emplace_back(line);
        // After a failure the lines are still collected, because the splitter's whole list is
        // compared, but nothing more is converted.
        if (error)
            return;
        try {
            scan.convertLine(line, output);
        } catch (const tavrena::ConversionError& e) {
            error = e.what();
            // The line was added to got before the conversion, so the size is its 1-based number.
            failedLine = got.size();
        }
    };
    std::string line;
    const auto onPiece = [&](std::string_view piece, bool ends) {
        // A piece is valid only as a part of its line, so the pieces are joined until one ends it.
        line.append(piece);
        if (ends) {
            onLine(line);
            line.clear();
        }
    };
    for (std::size_t at = 0; at < bytes.size();) {
        // Once the input's bytes are used up the provider returns the lower bound, 1, so the loop
        // still moves on. The last n may reach past the end; substr cuts it short.
        const std::size_t n = sizes.ConsumeIntegralInRange<std::size_t>(1, 40);
        splitter.feedPieces(std::string_view(bytes).substr(at, n), onPiece);
        at += n;
    }
    splitter.finishPieces(onPiece);
    // The text after the last break comes without an end mark, so it is still in line here. It is
    // added even when empty, as reference::lines() does.
    const std::string last = line;
    got.push_back(last);
    require(got == expectedLines, "LineSplitter: lines");
    require(splitter.ended() == (bytes.find('\0') != std::string::npos), "LineSplitter: ended");

    // The last line counts only when not empty.
    if (!last.empty() && !error) {
        try {
            scan.convertLine(last, output);
        } catch (const tavrena::ConversionError& e) {
            error = e.what();
            failedLine = got.size();
        }
    }
    require(error == expected.error, "lines: error message");
    require(failedLine == expected.failedLine, "lines: failing line");
    require(output.text() == expected.output, "lines: output");
}

// The command line's way: reads of drawn sizes, tokens converted as soon as
// they are whole, so that every token and blank run is cut somewhere.
void checkStreaming(const std::string& bytes, FuzzedDataProvider& sizes, const reference::Conversion& expected)
{
    // Drawn once and kept for the whole run, unlike the chunk sizes in checkLines().
    // convertStream() gets the raw bytes, so it must itself stop at a zero byte and treat the
    // three kinds of line break alike.
    const std::size_t readBytes = sizes.ConsumeIntegralInRange<std::size_t>(1, 64);
    std::size_t at = 0;
    auto read = [&](char* buffer, std::size_t size) {
        // At the end of the bytes this gives 0, which tells the conversion that the input is over.
        const std::size_t n = std::min(size, bytes.size() - at);
        std::copy_n(bytes.data() + at, n, buffer);
        at += n;
        return n;
    };
    std::string output;
    auto write = [&](std::string_view piece) { output.append(piece); };
    std::optional<std::string> error;
    std::size_t failedLine = 0;
    try {
        tavrena::convertStream(read, write, readBytes);
    } catch (const tavrena::LineConversionError& e) {
        error = e.what();
        failedLine = e.line();
    }
    require(error == expected.error, "convertStream: error message");
    require(failedLine == expected.failedLine, "convertStream: failing line");
    require(output == expected.output, "convertStream: output");
}

// The melody format readers: the same findings whatever the chunking, only
// notes the composer can write, tunes that their own writer gives back, and
// Siemens lines that come back through the conversion.
namespace formats {

// Records the calls a reader makes and checks each as it comes. events holds them all as one text,
// with names, tempos, error places and messages, so that comparing two strings compares two whole
// runs, order included.
struct Findings final : tavrena::MelodyHandler {
    void tuneStart(std::string_view name, int tempo) override
    {
        require(tempo >= tavrena::kMinTempo && tempo <= tavrena::kMaxTempo, "reader: tempo");
        require(name.size() <= tavrena::RtttlReader::kMaxNameBytes, "reader: name length");
        require(!inTune, "reader: tune inside a tune");
        inTune = true;
        events += "T" + std::string(name) + "@" + std::to_string(tempo) + ";";
        tune.clear();
        tuneClean = true;
    }
    void note(tavrena::Note n) override
    {
        const std::string token = tavrena::nokiaToken(n);
        // The note must survive being written as a composer token and parsed again.
        require(tavrena::parseNote(token) == n, "reader: a note the composer cannot write");
        events += token + ";";
        notes.push_back(n);
        tune.push_back(n);
    }
    void tuneEnd() override
    {
        require(inTune, "reader: tune end without a start");
        inTune = false;
        events += "E;";
        // A tune with an error in it is left out, since notes may be missing from it. Only clean
        // tunes are used for the round trip through the writer.
        if (tuneClean)
            tunes.push_back(tune);
    }
    void error(std::size_t l, std::size_t column, std::string_view message) override
    {
        // Errors must come in line order; several on one line are allowed, in any column order.
        require(l >= 1 && column >= 1 && l >= lastErrorLine, "reader: error position");
        require(!message.empty(), "reader: error message");
        events += "!" + std::to_string(l) + ":" + std::to_string(column) + ":" + std::string(message) + ";";
        lastErrorLine = l;
        ++errors;
        tuneClean = false;
    }

    std::string events;
    std::vector<tavrena::Note> notes;
    std::vector<tavrena::Note> tune;
    std::vector<std::vector<tavrena::Note>> tunes;
    std::size_t errors = 0;
    std::size_t lastErrorLine = 0;
    bool inTune = false;
    bool tuneClean = true;
};

template <class Reader>
Findings read(const std::string& bytes, std::size_t chunk)
{
    Findings findings;
    Reader reader(findings);
    // chunk must be at least 1 when there are bytes, or the loop would not move on. Callers that
    // want a single chunk pass the size plus 1, which also holds for empty input.
    for (std::size_t at = 0; at < bytes.size() && !reader.ended(); at += chunk)
        reader.feed(std::string_view(bytes).substr(at, chunk));
    reader.finish();
    require(!findings.inTune, "reader: a tune left open");
    return findings;
}

struct StringSink final : tavrena::ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

void checkRtttl(const std::string& bytes)
{
    const Findings whole = read<tavrena::RtttlReader>(bytes, bytes.size() + 1);
    // Chunks of one byte cut between all neighbouring bytes; chunks of five mix cut and whole
    // items. Both must give the events of the single chunk.
    require(read<tavrena::RtttlReader>(bytes, 1).events == whole.events, "RtttlReader: chunked by 1");
    require(read<tavrena::RtttlReader>(bytes, 5).events == whole.events, "RtttlReader: chunked by 5");
    using tavrena::RtttlPlayer;
    for (const RtttlPlayer player : {RtttlPlayer::Esphome, RtttlPlayer::Flipper})
        for (const tavrena::RtttlFinding& finding : tavrena::checkRtttl(bytes, player))
            require(finding.line >= 1 && finding.column >= 1 && !finding.message.empty(), "checkRtttl: a place");
    // Each clean tune is written for each player with a fixed name and tempo. Only the notes are
    // compared on the way back, and Nokia is left out of the player check, as it is above.
    for (const std::vector<tavrena::Note>& tune : whole.tunes) {
        for (const RtttlPlayer player : {RtttlPlayer::Nokia, RtttlPlayer::Esphome, RtttlPlayer::Flipper}) {
            StringSink sink;
            tavrena::writeRtttl(sink, "tune", 100, tune, {player, {}});
            const Findings back = read<tavrena::RtttlReader>(sink.text, sink.text.size());
            require(back.errors == 0 && back.notes == tune, "RtttlWriter: read back");
            require(player == RtttlPlayer::Nokia || tavrena::checkRtttl(sink.text, player).empty(),
                    "RtttlWriter: what it writes for a player checks clean");
        }
    }
}

// What survives the Siemens lines: a note's dot does not, and 32nds come
// back as 16ths but for a dotted pause.
tavrena::Note throughSiemens(tavrena::Note n)
{
    // Lengths count in 64ths, where a plain length is a power of two and a dotted one is 3 times a
    // power of two. A quarter is 16 and a dotted quarter 24, so a multiple of 3 means a dot.
    const bool dotted = n.sixtyFourths % 3 == 0;
    if (n.isPause() && dotted)
        return n;
    // Two thirds takes the dot off: 24 / 3 * 2 = 16. A dotted 32nd is 3, becomes 2, and then 4
    // like any 32nd.
    std::uint8_t plain = dotted ? static_cast<std::uint8_t>(n.sixtyFourths / 3 * 2) : n.sixtyFourths;
    n.sixtyFourths = plain == 2 ? std::uint8_t{4} : plain;
    return n;
}

void checkSiemens(const std::string& bytes)
{
    // Siemens lines have no tunes, so the notes of all good lines are taken together, whatever
    // errors stood between them.
    const Findings whole = read<tavrena::SiemensReader>(bytes, bytes.size() + 1);
    require(read<tavrena::SiemensReader>(bytes, 1).events == whole.events, "SiemensReader: chunked by 1");
    require(read<tavrena::SiemensReader>(bytes, 5).events == whole.events, "SiemensReader: chunked by 5");
    StringSink sink;
    tavrena::SiemensWriter writer(sink);
    for (const tavrena::Note n : whole.notes)
        writer.note(n);
    writer.finish();
    const Findings back = read<tavrena::SiemensReader>(sink.text, sink.text.size());
    // The count is checked first, because the loop below indexes back.notes by the positions in
    // whole.notes.
    require(back.errors == 0 && back.notes.size() == whole.notes.size(), "SiemensWriter: read back");
    for (std::size_t i = 0; i < whole.notes.size(); ++i)
        require(back.notes[i] == throughSiemens(whole.notes[i]), "SiemensWriter: a note changed");
}

} // namespace formats

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Takes the raw bytes, so that the token can hold line breaks and other control bytes that the
    // line split would remove.
    checkTranslation(bytes);

    const std::string text = tavrena::readText(bytes);
    // From here on the expected results build on this text, so a difference in reading is reported
    // as such and not as a failed conversion.
    require(text == reference::read(bytes), "readText");
    const std::vector<std::string> expectedLines = reference::lines(text);
    const reference::Conversion expected = reference::convert(expectedLines);
    checkWholeText(text, expectedLines, expected);

    // The chunk sizes come from the input's tail, so the fuzzer steers them.
    FuzzedDataProvider sizes(data, size);
    // Both checks draw from the same provider, so their order belongs to what an input means:
    // swapping them would cut saved inputs at other places.
    checkLines(bytes, sizes, expectedLines, expected);
    checkStreaming(bytes, sizes, expected);

    formats::checkRtttl(bytes);
    formats::checkSiemens(bytes);
    return 0;
}
