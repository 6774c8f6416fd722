/*
 * Reads an iMelody object byte by byte into notes, and writes notes as such an object. In the
 * reader, piece and byte join continued lines into logical ones; field then checks a header field,
 * while melodyByte cuts the melody into parts and hands them to part. On well-formed input the
 * stage goes from Begin through Fields, Melody and End to After. All state lives in members, so a
 * chunk may end anywhere, even inside a note. Notes in a repeat are held until it closes. The
 * writer puts its heading out when built and needs finish to close the object.
 */
#include "tavrena/imelody.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "tavrena/formattable.h"
#include "noteletters.h"
#include "tavrena/quote.h"
#include "tavrena/siemens.h"
#include "tavrena/formats/piece.h"
#include "tavrena/trim.h"
#include "phrases.h"

namespace tavrena {

namespace {

using detail::isDigit;

// The octave that holds the composer's c1.
constexpr int kComposerC1Octave = 4;
// Bounds part_ for a run of bad bytes and for the digits of a repeat count, however long the input
// makes them.
constexpr std::size_t kKeptPartBytes = 64;
// More than a message quotes of a field (40 bytes), so that it can say
// when there was more.
constexpr std::size_t kKeptKeyBytes = 41;

// Accepted in lower case and skipped, as they sound no note.
constexpr std::string_view kWords[] = {"ledon", "ledoff", "vibeon", "vibeoff", "backon", "backoff"};

// The fields before MELODY, each allowed once, by their bit in seen_.
constexpr std::string_view kFields[] = {"VERSION", "FORMAT", "NAME", "COMPOSER", "BEAT", "STYLE", "VOLUME", "COPYRIGHT"};
// These bits must match the places in kFields: VERSION is at 0 and FORMAT at 1. The eight fields
// take bits 0 to 7, so MELODY, which is not in the list, has bit 8.
constexpr unsigned kVersion = 1u << 0;
constexpr unsigned kFormat = 1u << 1;
constexpr unsigned kMelody = 1u << 8;

// Changes ASCII letters alone, whatever the locale, so the bytes of UTF-8 text pass unharmed.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isLetter(char c) noexcept { return c >= 'a' && c <= 'g'; }

// Only the black keys take a sign: # on c d f g a, & on d e g a b.
bool takesSign(char sign, char letter) noexcept
{
    return std::string_view(sign == '#' ? "cdfga" : "degab").find(letter) != std::string_view::npos;
}

// How far a run of bytes goes towards a part of the melody: valid as it is,
// and whether more bytes may still make a (longer) part.
struct Match {
    // Both can be true at once: "V1" is a volume, yet may still become "V10". With both false, the
    // bytes are no part and cannot grow into one.
    bool valid = false;
    bool more = false;
    Match& operator|=(Match other) noexcept
    {
        valid = valid || other.valid;
        more = more || other.more;
        return *this;
    }
};

constexpr Match kPrefix{false, true};

// [*OCTAVE] [# &] LETTER DURATION [. : ;], or "r" DURATION [. : ;].
Match noteOrRest(std::string_view p) noexcept
{
    std::size_t i = 0;
    const auto end = [&] { return i == p.size(); };
    if (!end() && p[i] == 'r') {
        ++i;
    } else {
        if (!end() && p[i] == '*') {
            // A lone "*" is no match here, but octave reports it as a prefix, and partOf joins the
            // two answers.
            if (++i == p.size())
                return {};
            if (p[i] < '0' || p[i] > '8')
                return {};
            ++i;
        }
        // "*4" ends here as a mere prefix of a note, while octave calls it valid, so together it
        // is a part that may yet grow into "*4c2".
        if (end())
            return kPrefix;
        const char sign = p[i] == '#' || p[i] == '&' ? p[i++] : 0;
        if (end())
            return kPrefix;
        if (!isLetter(p[i]) || (sign != 0 && !takesSign(sign, p[i])))
            return {};
        ++i;
    }
    if (end())
        return kPrefix;
    if (p[i] < '0' || p[i] > '5')
        return {};
    // "c2" is complete but a dot, colon or semicolon may follow, so the caller has to see the next
    // byte before it can use the note.
    if (++i == p.size())
        return {true, true};
    if (p[i] != '.' && p[i] != ':' && p[i] != ';')
        return {};
    return ++i == p.size() ? Match{true, false} : Match{};
}

// "*" OCTAVE.
Match octave(std::string_view p) noexcept
{
    if (p.size() == 1)
        return p[0] == '*' ? kPrefix : Match{};
    return {p.size() == 2 && p[0] == '*' && p[1] >= '0' && p[1] <= '8', false};
}

// An empty run would count as the start of every word, so callers pass at least one byte.
Match word(std::string_view p) noexcept
{
    Match m;
    for (const std::string_view w : kWords)
        if (w.starts_with(p))
            m |= Match{w == p, w != p};
    return m;
}

// V0 to V15, V+, V-.
Match volume(std::string_view p) noexcept
{
    if (p.empty() || p[0] != 'V')
        return {};
    if (p.size() == 1)
        return kPrefix;
    if (p.size() == 2 && (p[1] == '+' || p[1] == '-'))
        return {true, false};
    // A 1 may be followed by 0 to 5. After another digit the volume is over, so "V01" is not read
    // as one.
    if (p.size() == 2 && isDigit(p[1]))
        return {true, p[1] == '1'};
    return {p.size() == 3 && p[1] == '1' && p[2] >= '0' && p[2] <= '5', false};
}

// "@" COUNT ["V+" | "V-"] ")".
Match repeatEnd(std::string_view p) noexcept
{
    if (p.empty() || p[0] != '@')
        return {};
    std::size_t i = 1;
    while (i < p.size() && isDigit(p[i]))
        ++i;
    if (i == p.size())
        return kPrefix;
    // "@)" has no count and is refused; to repeat for ever takes an explicit "@0)".
    if (i == 1)
        return {};
    if (p[i] == 'V') {
        if (++i == p.size())
            return kPrefix;
        if (p[i] != '+' && p[i] != '-')
            return {};
        if (++i == p.size())
            return kPrefix;
    }
    return {p[i] == ')' && i + 1 == p.size(), false};
}

// Tries every kind of part, since their beginnings overlap: "b" may start the note "b2" or the
// word "backon".
Match partOf(std::string_view p) noexcept
{
    if (p == "(")
        return {true, false};
    Match m = noteOrRest(p);
    m |= octave(p);
    m |= word(p);
    m |= volume(p);
    m |= repeatEnd(p);
    return m;
}

// A repeat count with one more digit, counted up to just past the limit,
// which a count that high passes even for one note, and no further.
std::uint64_t countWith(std::uint64_t count, char digit) noexcept
{
    return std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(digit - '0'), ImelodyReader::kMaxRepeated + 2);
}

// The count that the digits at the start of `text` give.
std::uint64_t countOf(std::string_view text) noexcept
{
    // Stops at the first byte that is no digit, so "3V+)" gives 3.
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < text.size() && isDigit(text[i]); ++i)
        count = countWith(count, text[i]);
    return count;
}

// A run of bytes that makes no part ends after a byte that ends parts.
bool endsBadRun(char c) noexcept
{
    return isDigit(c) || c == '.' || c == ':' || c == ';' || c == ')';
}

} // namespace

ImelodyReader::ImelodyReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose)
{
    checkTranspose(transpose);
}

void ImelodyReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void ImelodyReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    // The last line may have no line end, so END:IMELODY can still be waiting here. It must be
    // handled before the stage is looked at, or a complete text would be called unfinished.
    endLogical();
    if (stage_ != Stage::After)
        handler_.error(line_, column_ + 1, "the text ends before END:IMELODY");
}

void ImelodyReader::piece(std::string_view bytes, bool ends)
{
    for (const char c : bytes)
        byte(c);
    if (!ends)
        return;
    // An empty line never reaches byte, so it ends the logical line here. After other lines that
    // is left to the next line's first byte, which tells whether the field goes on.
    if (column_ == 0)
        endLogical();
    ++line_;
    column_ = 0;
    continuing_ = false;
}

void ImelodyReader::byte(char c)
{
    ++column_;
    if (column_ == 1) {
        // A line that starts with a blank continues the one before it.
        continuing_ = isSpaceOrTab(c);
        // A blank at the start with nothing to continue begins a new field. Its blanks are still
        // skipped, because continuing_ stays set.
        if (!continuing_ || logical_ == Logical::None) {
            endLogical();
            logical_ = Logical::Key;
            field_.clear();
            fieldLine_ = line_;
            fieldColumn_ = column_;
        }
    }
    if (continuing_) {
        // The blanks of a continuation are dropped before melodyByte sees them, so a note may be
        // split: "c" at a line's end and " 2" on the next make "c2".
        if (isSpaceOrTab(c))
            return;
        continuing_ = false;
    }
    switch (logical_) {
    case Logical::None:
        break;
    case Logical::Key:
        // Set again at the first byte kept, for blanks may have been skipped since the line began.
        if (field_.empty())
            fieldColumn_ = column_;
        if (field_.size() < kKeptKeyBytes)
            field_ += c;
        if (c == ':')
            endKey();
        break;
    case Logical::Value:
        if (field_.size() < kKeptValueBytes)
            field_ += c;
        break;
    case Logical::Melody:
        melodyByte(c);
        break;
    }
}

void ImelodyReader::endKey()
{
    const std::string key = upper(std::string_view(field_).substr(0, field_.size() - 1));
    // Counts the colon too. For "BEAT:120" it is 5, so field takes the first 4 bytes as the key
    // and the value from byte 5 on.
    keyBytes_ = field_.size();
    logical_ = Logical::Value;
    // The melody is read as it comes and not stored like other values. A MELODY after the first
    // stays an ordinary value, which field then reports.
    if (key != "MELODY" || (stage_ != Stage::Begin && stage_ != Stage::Fields))
        return;
    if (stage_ == Stage::Begin)
        fieldError("no BEGIN:IMELODY before the melody");
    if ((seen_ & kVersion) == 0)
        fieldError("no VERSION before the melody");
    if ((seen_ & kFormat) == 0)
        fieldError("no FORMAT before the melody");
    // Missing header fields are reported, but if the handler returns, the melody is read all the
    // same.
    seen_ |= kMelody;
    logical_ = Logical::Melody;
    stage_ = Stage::Melody;
    // Name and tempo are final by now, since fields after the melody are refused.
    handler_.tuneStart(name_, beat_);
}

void ImelodyReader::fieldError(std::string_view message)
{
    handler_.error(fieldLine_, fieldColumn_, message);
}

void ImelodyReader::endLogical()
{
    // Cleared first, so calling this again before a new line starts does nothing; byte, piece and
    // finish can each call it freely. A line of blanks alone leaves an empty key and is passed
    // over.
    const Logical was = std::exchange(logical_, Logical::None);
    if (was == Logical::Key && !field_.empty()) {
        fieldError((stage_ == Stage::After ? "text after END:IMELODY: " : "not a field: ") + quoted(field_));
        // Moving on keeps a bad first line from causing a second error about the missing BEGIN.
        if (stage_ == Stage::Begin)
            stage_ = Stage::Fields;
    } else if (was == Logical::Value) {
        field();
    } else if (was == Logical::Melody) {
        endMelody();
    }
}

void ImelodyReader::field()
{
    const std::string key = upper(std::string_view(field_).substr(0, keyBytes_ - 1));
    const std::string_view value = trimmed(std::string_view(field_).substr(keyBytes_));
    const std::string shown = quoted(field_);
    if (stage_ == Stage::After) {
        fieldError("text after END:IMELODY: " + shown);
        return;
    }
    if (stage_ == Stage::Begin) {
        stage_ = Stage::Fields;
        if (key == "BEGIN") {
            if (upper(value) != "IMELODY")
                fieldError("not an iMelody object: " + shown);
            return;
        }
        // Reported once, after which the field is still checked below, so a VERSION in first place
        // counts as seen.
        fieldError("no BEGIN:IMELODY before " + shown);
    }
    if (key == "END") {
        if (upper(value) != "IMELODY")
            fieldError("not the end of an iMelody object: " + shown);
        else if ((seen_ & kMelody) == 0)
            fieldError("no MELODY before END:IMELODY");
        // Set even after an error in the END field, so finish does not also say that the end is
        // missing.
        stage_ = Stage::After;
        return;
    }
    if (stage_ == Stage::End) {
        fieldError("only END:IMELODY may follow the melody: " + shown);
        return;
    }
    // Extension fields are ignored before the list is searched, and may therefore repeat.
    if (key.starts_with("X-"))
        return;
    const auto known = std::find(std::begin(kFields), std::end(kFields), key);
    if (known == std::end(kFields)) {
        fieldError((key == "BEGIN" || key == "MELODY" ? "a second " : "not an iMelody field: ") + shown);
        return;
    }
    // The place in the list gives the bit: BEAT is at 4, so its bit is 16.
    const unsigned bit = 1u << (known - std::begin(kFields));
    if ((seen_ & bit) != 0) {
        fieldError("a second " + key + ": " + shown);
        return;
    }
    // Marked before the value is checked, so a bad VERSION is not reported again as missing when
    // the melody starts.
    seen_ |= bit;
    const std::string v = upper(value);
    bool ok = true;
    if (key == "VERSION") {
        ok = v == "1.2" || v == "1.0";
    } else if (key == "FORMAT") {
        ok = v == "CLASS1.0" || v == "CLASS2.0";
    } else if (key == "NAME") {
        name_ = std::string(value);
    } else if (key == "BEAT") {
        const std::optional<int> beat = parseTempo(value);
        ok = beat.has_value();
        // A bad tempo leaves beat_ as it was, so the melody still has one to start with.
        beat_ = beat.value_or(beat_);
    } else if (key == "STYLE") {
        ok = v == "S0" || v == "S1" || v == "S2";
    } else if (key == "VOLUME") {
        // Tested in capitals, so "v7" passes here, while in the melody the V must be a capital.
        ok = volume(v).valid;
    }
    if (!ok)
        fieldError("not a valid " + key + ": " + shown);
}

void ImelodyReader::melodyByte(char c)
{
    if (isSpaceOrTab(c)) {
        endPart();
        return;
    }
    // Once a run is known to be bad, its bytes are gathered up to a likely end, to give one error
    // and not one for each byte.
    if (bad_) {
        if (part_.size() < kKeptPartBytes)
            part_ += c;
        if (endsBadRun(c))
            badPart();
        return;
    }
    if (part_.empty()) {
        partLine_ = line_;
        partColumn_ = column_;
        cutCount_.reset();
    }
    // With "@" and 63 digits kept, the 64th digit is the first to be counted in cutCount_, which
    // starts from the value of the digits kept. The closing bytes still join part_, so it is
    // matched as usual.
    if (isDigit(c) && part_.size() >= kKeptPartBytes && part_[0] == '@' &&
        part_.find_first_not_of("0123456789", 1) == std::string::npos) {
        // A repeat count longer than a part is kept: its further digits are
        // counted here.
        cutCount_ = countWith(cutCount_ ? *cutCount_ : countOf(std::string_view(part_).substr(1)), c);
        return;
    }
    part_ += c;
    const Match m = partOf(part_);
    // Nothing can lengthen this part, so it is used at once without waiting for a separator.
    if (m.valid && !m.more) {
        part(part_);
        part_.clear();
        return;
    }
    if (m.valid || m.more)
        return;
    // The new byte does not fit. In "c2d2" the "d" is taken off, "c2" is used, and "d" is passed
    // in again as the start of the next part. As part_ is then empty, the call goes no deeper than
    // once.
    part_.pop_back();
    if (!part_.empty() && partOf(part_).valid) {
        part(part_);
        part_.clear();
        melodyByte(c);
        return;
    }
    if (part_.empty()) {
        partLine_ = line_;
        partColumn_ = column_;
    }
    // Here no complete part came before the byte, so both are one bad run. For "h2" the "h" starts
    // it and the "2" ends it, and the error shows "h2" at the column of the "h".
    part_ += c;
    bad_ = true;
    if (endsBadRun(c))
        badPart();
}

// Settles a part that was waiting for more bytes: "c2" or "V1" is complete, while "c" without a
// length is an error.
void ImelodyReader::endPart()
{
    if (bad_ || (!part_.empty() && !partOf(part_).valid))
        badPart();
    else if (!part_.empty())
        part(part_);
    part_.clear();
}

void ImelodyReader::badPart()
{
    handler_.error(partLine_, partColumn_, "not a note: " + quoted(part_));
    part_.clear();
    bad_ = false;
}

void ImelodyReader::part(std::string_view text)
{
    if (text == "(") {
        // At most one repeat is open. An inner "(" is reported and otherwise ignored, so the next
        // repeat end closes the outer one.
        if (repeat_.empty())
            repeat_.push_back({partLine_, partColumn_, {}});
        else
            handler_.error(partLine_, partColumn_, "a repeat inside a repeat");
        return;
    }
    if (text[0] == '@') {
        closeRepeat(text);
        return;
    }
    if (text[0] == 'V' || word(text).valid)
        return;
    std::size_t i = 0;
    if (text[0] == '*') {
        // The octave stays set for the notes that follow, whether it stood alone or before a note.
        octave_ = text[1] - '0';
        i = 2;
        if (i == text.size())
            return;
    }
    const bool rest = text[i] == 'r';
    int semitone = 0;
    if (!rest) {
        const char sign = text[i] == '#' || text[i] == '&' ? text[i++] : 0;
        // Octave 5 adds 12 semitones and octave 3 takes 12 away. The transposition is added before
        // the range check, so it can bring a note into range as well as push it out.
        semitone = letterSemitone(text[i++]) + (sign == '#' ? 1 : sign == '&' ? -1 : 0) +
                   (octave_ - kComposerC1Octave) * 12 + transpose_;
    } else {
        ++i;
    }
    // The digit is a power of two: 0 gives 1, a whole note, 2 gives 4, a quarter, and 5 gives 32.
    const int duration = 1 << (text[i++] - '0');
    const char specifier = i < text.size() ? text[i] : 0;
    // partOf accepts these two so that they get a message of their own and not "not a note".
    if (specifier == ':' || specifier == ';') {
        handler_.error(partLine_, partColumn_,
                       std::string(specifier == ':' ? "a double-dotted" : "a two-thirds") +
                           " length, which the composer cannot write: " + quoted(text));
        return;
    }
    const std::uint8_t length = sixtyFourthsOf(duration, specifier == '.');
    if (rest) {
        // Pauses skip the range check, as they have no pitch.
        give(Note{Note::kPause, length});
    } else if (semitone < 0 || semitone > kHighestSemitone) {
        handler_.error(partLine_, partColumn_, detail::outsideComposerOctaves(transpose_) + ": " + quoted(text));
    } else {
        give(Note{static_cast<std::int8_t>(semitone), length});
    }
}

void ImelodyReader::give(Note note)
{
    if (repeat_.empty()) {
        handler_.note(note);
        return;
    }
    Repeat& r = repeat_.back();
    // Notes past the limit are not stored, and tooLong makes sure the error comes once for each
    // repeat.
    if (r.notes.size() < kMaxRepeated) {
        r.notes.push_back(note);
    } else if (!r.tooLong) {
        r.tooLong = true;
        handler_.error(r.line, r.column, "a repeat of more than " + std::to_string(kMaxRepeated) + " notes");
    }
}

void ImelodyReader::closeRepeat(std::string_view text)
{
    if (repeat_.empty()) {
        handler_.error(partLine_, partColumn_, "the end of a repeat that did not start: " + quoted(text));
        return;
    }
    // Taken off before the checks, so that a refused repeat is closed as well and later notes are
    // not added to it.
    const Repeat r = std::move(repeat_.back());
    repeat_.pop_back();
    // What is added to repeated_ is the extra turns alone, over the whole melody. Two notes ended
    // by "@3)" add (3 - 1) * 2 = 4, and 6 notes are given in all.
    std::uint64_t count = cutCount_ ? *cutCount_ : countOf(text.substr(1));
    // A repeat for ever is taken once: a ringtone plays again anyway.
    count = std::max<std::uint64_t>(count, 1);
    // Kept from wrapping, as the count is.
    repeated_ = std::min<std::uint64_t>(repeated_ + (count - 1) * r.notes.size(), kMaxRepeated + 1);
    // None of this repeat's notes are given, not even its first turn. As repeated_ stays above the
    // limit, later repeats are refused too.
    if (repeated_ > kMaxRepeated) {
        handler_.error(partLine_, partColumn_,
                       "the repeats give more than " + std::to_string(kMaxRepeated) + " notes: " + quoted(text));
        return;
    }
    // Already reported by give, and its stored notes are incomplete, so they are dropped.
    if (r.tooLong)
        return;
    for (std::uint64_t n = 0; n < count; ++n)
        for (const Note note : r.notes)
            handler_.note(note);
}

void ImelodyReader::endMelody()
{
    // Goes first, since a waiting note may belong to the open repeat.
    endPart();
    if (!repeat_.empty()) {
        handler_.error(repeat_.back().line, repeat_.back().column, "a repeat that is not closed");
        // The notes of an unclosed repeat are dropped, not played once.
        repeat_.clear();
    }
    stage_ = Stage::End;
    handler_.tuneEnd();
}

std::string imelodyName(std::string_view text)
{
    // Keeps out control characters, 0x80 to 0x9F among them, and the space itself. A line break in
    // the name would end the NAME field early.
    const auto printable = [](char32_t c) { return c > ' ' && c != 0x7F && (c < 0x80 || c > 0x9F); };
    return detail::keptName(text, kMaxImelodyNameBytes, printable, appendUtf8);
}

ImelodyWriter::ImelodyWriter(ByteSink& sink, std::string_view name, int tempo) : out_(sink), tempo_(tempo)
{
    // Checked before the heading is put together, for the tempo goes into it and cannot be changed
    // later.
    checkTempo(tempo);
    out_ += "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:" + imelodyName(name) +
              "\r\nBEAT:" + std::to_string(tempo) + "\r\nSTYLE:S0\r\nMELODY:";
    // Counts the current line alone, so it starts at the 7 bytes of "MELODY:".
    lineBytes_ = std::string_view("MELODY:").size();
}

void ImelodyWriter::note(Note note)
{
    // The length found next is used without a test, which relies on this check to refuse lengths
    // that the composer does not have.
    checkComposerNote(note);
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    std::string part;
    if (note.isPause()) {
        part = "r";
    } else {
        const int octave = note.semitone / 12 + kComposerC1Octave;
        // Each note outside octave 4 names its octave, and so does the first note back in it. The
        // tune thus reads the same whether a reader lets an octave last or applies it to one note.
        if (octave != kComposerC1Octave || octave_ != kComposerC1Octave) {
            part += '*';
            part += static_cast<char>('0' + octave);
        }
        octave_ = octave;
        const std::string_view pitch = kPitchNames[note.semitone % 12];
        // A two-character name is a black key. Its sign is written before the letter, as
        // noteOrRest expects it.
        if (pitch.size() == 2)
            part += '#';
        part += pitch[0];
    }
    // The reverse of the reader's shift: a duration of 8 has three trailing zero bits and is
    // written as 3.
    part += static_cast<char>('0' + std::countr_zero(static_cast<unsigned>(length->duration)));
    if (length->dotted)
        part += '.';
    // Lines are broken between parts, not within one. The blank that marks a continuation is the
    // new line's first byte, hence the 1, and the reader drops it again.
    if (lineBytes_ + part.size() > kLineBytes) {
        out_ += "\r\n ";
        lineBytes_ = 1;
    }
    out_ += part;
    lineBytes_ += part.size();
    out_.flushWhenFull();
}

void ImelodyWriter::finish()
{
    // Ends the melody's line as well as the object. Without this call the text lacks its END, and
    // bytes still held in out_ may not reach the sink.
    out_ += "\r\nEND:IMELODY\r\n";
    out_.flush();
}

} // namespace tavrena
