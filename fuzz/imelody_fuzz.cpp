// Feeds arbitrary text to the iMelody reader, in two chunks cut where the
// first byte says: every error has a place inside the text, every note is
// one the composer writes, and a text read without an error, written again
// and read back, gives the same notes. Runaway memory and time are caught by
// the sanitizers and by libFuzzer's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "readerfuzz.h"
#include "tavrena/formats.h"
#include "tavrena/imelody.h"
#include "tavrena/melody.h"

namespace {

using fuzz::require;

struct Found final : tavrena::MelodyHandler {
    void note(tavrena::Note n) override
    {
        fuzz::requireComposerNote(n);
        notes.push_back(n);
    }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        fuzz::requireInside(line, column, message, lines);
        ++errors;
    }

    std::size_t lines = 1;
    std::vector<tavrena::Note> notes;
    std::size_t errors = 0;
};

Found readAll(std::string_view text, std::size_t cut)
{
    Found found;
    found.lines = fuzz::linesOf(text);
    tavrena::ImelodyReader reader(found);
    fuzz::feedCut(reader, text, cut);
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
    fuzz::StringSink sink;
    tavrena::ImelodyWriter writer(sink, "fuzz", tavrena::kDefaultTempo);
    for (const tavrena::Note n : found.notes)
        writer.note(n);
    writer.finish();
    const Found again = readAll(sink.text, 0);
    require(again.errors == 0, "what was written reads with errors");
    require(again.notes == found.notes, "what was written reads back otherwise");
    return 0;
}
