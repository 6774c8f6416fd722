// Feeds arbitrary text to the Flipper music file reader, in two chunks cut
// where the first byte says: every error has a place inside the text, every
// note is one the composer writes, and a file read without an error, written
// again and read back, gives the same notes at the same tempo. Runaway memory
// and time are caught by the sanitizers and by libFuzzer's limits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "readerfuzz.h"
#include "tavrena/fmf.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/rtttl.h"

namespace {

using fuzz::require;

struct Found final : fuzz::Findings {
    void tuneStart(std::string_view, int t) override
    {
        require(t >= tavrena::kMinTempo && t <= tavrena::kMaxTempo, "a tempo out of range");
        require(tempo == 0, "a second tune");
        tempo = t;
    }
    void note(tavrena::Note n) override
    {
        require(tempo != 0, "a note outside the tune");
        fuzz::requireComposerNote(n);
        notes.push_back(n);
    }
    int tempo = 0;
    std::vector<tavrena::Note> notes;
};

Found readAll(std::string_view text, std::size_t cut)
{
    return fuzz::readAll<tavrena::FmfReader, Found>(text, cut);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<fuzz::CutText> input = fuzz::cutText(data, size);
    if (!input)
        return 0;
    const Found found = readAll(input->text, input->cut);
    if (found.errors > 0)
        return 0;
    tavrena::RtttlDefaults defaults;
    for (const tavrena::Note n : found.notes)
        defaults.count(n);
    fuzz::StringSink sink;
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
