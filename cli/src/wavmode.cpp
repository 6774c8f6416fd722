#include "wavmode.h"

#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/melody.h"
#include "tavrena/render.h"
#include "report.h"

namespace tavrena {

namespace {

constexpr std::size_t kMaxReported = 20;
// Longer tokens (a binary file read by mistake) are cut in the report.
constexpr std::size_t kMaxShown = 40;

// The token between double quotes, its control bytes, quotes and
// backslashes escaped so that the report stays one readable line.
std::string quoted(std::string_view token)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "\"";
    for (const char c : token.substr(0, kMaxShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        } else {
            text += c;
        }
    }
    text += '"';
    if (token.size() > kMaxShown)
        text += "...";
    return text;
}

// Feeds everything left in fd to the scanner.
void scanAll(int fd, MelodyScanner& scanner, std::size_t bufferSize)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    while (!scanner.ended()) {
        const std::size_t got = readSome(fd, buffer.get(), bufferSize);
        if (got == 0)
            break;
        scanner.feed(std::string_view(buffer.get(), got));
    }
    scanner.finish();
}

// The first pass: the melody's length, and every token that is not a note.
class Measure final : public MelodyScanner::Handler {
public:
    Measure(const WavRequest& request, const CliStreams& streams, bool keepNotes)
        : request_(request), streams_(streams), keepNotes_(keepNotes)
    {
    }

    void note(Note note) override
    {
        length += note.sixtyFourths;
        if (samplesAt(length, request_.tempo) > kMaxWavSamples)
            throw Error("The melody is too long for a WAV file");
        if (keepNotes_)
            notes.push_back(note);
    }

    void notANote(std::size_t line, std::size_t column, std::string_view token) override
    {
        if (++refused <= kMaxReported)
            complain(streams_.err, request_.inputName + ":" + std::to_string(line) + ":" + std::to_string(column) +
                                       ": not a note: " + quoted(token));
    }

    std::uint64_t length = 0;
    std::uint64_t refused = 0;
    std::vector<Note> notes;

private:
    const WavRequest& request_;
    const CliStreams& streams_;
    bool keepNotes_;
};

// The second pass finds what the first did not.
struct Changed : Error {
    Changed() : Error("The input changed while it was read") {}
};

// The second pass over an input that can be read again.
class Play final : public MelodyScanner::Handler {
public:
    explicit Play(MelodyRenderer& renderer) : renderer_(renderer) {}

    void note(Note note) override { renderer_.play(note); }

    void notANote(std::size_t, std::size_t, std::string_view) override { throw Changed(); }

private:
    MelodyRenderer& renderer_;
};

class Sink final : public ByteSink {
public:
    explicit Sink(OutputSink& output) : output_(output) {}
    void write(std::string_view bytes) override { output_.write(bytes); }

private:
    OutputSink& output_;
};

// Where a regular file starts, so that it can be read a second time; a pipe
// or a terminal cannot be.
std::optional<off_t> rereadableFrom(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<off_t>(at);
}

} // namespace

int writeWav(const WavRequest& request, const CliStreams& streams)
{
    // The header announces the length, and the file is never patched, so the
    // melody is read twice: a regular file from its start again, anything
    // else from the notes kept in the first pass, two bytes a note.
    const std::optional<off_t> start = rereadableFrom(request.in);
    Measure measure(request, streams, !start);
    try {
        MelodyScanner scanner(measure);
        scanAll(request.in, scanner, streams.readBuffer);
    } catch (const FileError&) {
        throw;
    } catch (const Error& error) {
        complain(streams.err, request.inputName + ": " + errorBoxText(error.what()));
        return 1;
    }
    if (measure.refused > kMaxReported)
        complain(streams.err, request.inputName + ": " + std::to_string(measure.refused) +
                                  " tokens are not notes; the first " + std::to_string(kMaxReported) + " are shown");
    if (measure.refused != 0)
        return 1;

    OutputSink output(request.output, streams.out);
    Sink sink(output);
    try {
        MelodyRenderer renderer(sink, request.tempo, measure.length);
        if (start) {
            if (::lseek(request.in, *start, SEEK_SET) < 0)
                throw FileError("Stream read error");
            Play play(renderer);
            MelodyScanner scanner(play);
            scanAll(request.in, scanner, streams.readBuffer);
        } else {
            for (const Note note : measure.notes)
                renderer.play(note);
        }
        renderer.finish();
    } catch (const FileError&) {
        throw;
    } catch (const Error&) {
        // A note more or less than measured, or a token that is not one.
        complain(streams.err, request.inputName + ": " + errorBoxText(Changed().what()));
        return 2;
    }
    output.commit();
    return 0;
}

} // namespace tavrena
