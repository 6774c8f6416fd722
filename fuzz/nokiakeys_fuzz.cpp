// Feeds arbitrary text to the reader of Nokia composer key presses, in two
// chunks cut where the first byte says: every error has a place inside the
// text, every note is one the composer writes, and the tunes of a text read
// without an error, written as keys and read back, give the same notes but
// for the pauses before each tune's first note, which the keys leave out.
// Runaway memory and time are caught by the sanitizers and libFuzzer's limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "readerfuzz.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/nokiakeys.h"

namespace {

using fuzz::require;

struct Tune {
    int tempo = tavrena::kDefaultTempo;
    std::vector<tavrena::Note> notes;
};

struct Found final : fuzz::Findings {
    void tuneStart(std::string_view, int tempo) override
    {
        require(tempo >= tavrena::kMinTempo && tempo <= tavrena::kMaxTempo, "a tempo out of range");
        tunes.push_back(Tune{tempo, {}});
    }
    void note(tavrena::Note n) override
    {
        fuzz::requireComposerNote(n);
        if (tunes.empty())
            tunes.emplace_back();
        tunes.back().notes.push_back(n);
    }
    std::vector<Tune> tunes;
};

Found readAll(std::string_view text, std::size_t cut)
{
    return fuzz::readAll<tavrena::NokiaKeysReader, Found>(text, cut);
}

std::vector<tavrena::Note> withoutLeadingPauses(const std::vector<tavrena::Note>& notes)
{
    std::size_t first = 0;
    while (first < notes.size() && notes[first].isPause())
        ++first;
    return {notes.begin() + static_cast<std::ptrdiff_t>(first), notes.end()};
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
    fuzz::StringSink sink;
    tavrena::NokiaKeysWriter writer(sink);
    for (const Tune& tune : found.tunes) {
        writer.tuneStart("", tune.tempo);
        for (const tavrena::Note n : tune.notes)
            writer.note(n);
        writer.tuneEnd();
    }
    writer.finish();
    const Found again = readAll(sink.text, 0);
    require(again.errors == 0, "what was written reads with errors");
    require(again.tunes.size() == std::max<std::size_t>(found.tunes.size(), 1), "what was written has other tunes");
    for (std::size_t i = 0; i < found.tunes.size(); ++i) {
        require(again.tunes[i].tempo == found.tunes[i].tempo, "a tune's tempo reads back otherwise");
        require(again.tunes[i].notes == withoutLeadingPauses(found.tunes[i].notes),
                "what was written reads back otherwise");
    }
    return 0;
}
