// Feeds arbitrary text to the Flipper music file reader, in two chunks cut
// where the first byte says: every error has a place inside the text, every
// note is one the composer writes, and a file read without an error, written
// again and read back, gives the same notes at the same tempo. Runaway memory
// and time are caught by the sanitizers and by libFuzzer's limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/fmf.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/rtttl.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Found final : tavrena::MelodyHandler {
    void tuneStart(std::string_view, int t) override
    {
        require(t >= tavrena::kMinTempo && t <= tavrena::kMaxTempo, "a tempo out of range");
        require(tempo == 0, "a second tune");
        tempo = t;
    }
    void note(tavrena::Note n) override
    {
        require(tempo != 0, "a note outside the tune");
        require(n.isPause() || (n.semitone >= 0 && n.semitone <= tavrena::kHighestSemitone), "a note out of range");
        require(tavrena::lengthOf(n.sixtyFourths).has_value(), "a length the composer has not");
        notes.push_back(n);
    }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        require(line >= 1 && line <= lines && column >= 1, "an error outside the text");
        require(!message.empty(), "an empty message");
        ++errors;
    }

    std::size_t lines = 1;
    int tempo = 0;
    std::vector<tavrena::Note> notes;
    std::size_t errors = 0;
};

struct StringSink final : tavrena::ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

Found readAll(std::string_view text, std::size_t cut)
{
    Found found;
    for (const char c : text)
        found.lines += c == '\n' || c == '\r';
    tavrena::FmfReader reader(found);
    reader.feed(text.substr(0, cut));
    reader.feed(text.substr(cut));
    reader.finish();
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Found found = readAll(text, data[0] % (text.size() + 1));
    if (found.errors > 0)
        return 0;
    tavrena::RtttlDefaults defaults;
    for (const tavrena::Note n : found.notes)
        defaults.count(n);
    StringSink sink;
    tavrena::FmfWriter writer(sink, found.tempo, defaults);
    for (const tavrena::Note n : found.notes)
        writer.note(n);
    writer.finish();
    const Found again = readAll(sink.text, 0);
    require(again.errors == 0, "what was written reads with errors");
    require(again.tempo == found.tempo, "the tempo reads back otherwise");
    require(again.notes == found.notes, "what was written reads back otherwise");
    return 0;
}
