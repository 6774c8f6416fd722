// Feeds arbitrary bytes to the Smart Messaging ringtone reader: every file
// either gives notes the composer writes, at a tempo of the format's table,
// or an OttError naming a byte inside the file (or its end); what reads,
// written again and read back, gives the same notes. Out-of-bounds reads and
// runaway time are caught by the sanitizers and by libFuzzer's limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readerfuzz.h"
#include "tavrena/melody.h"
#include "tavrena/ott.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrena::OttTune tune;
    try {
        tune = tavrena::readOtt(bytes);
    } catch (const tavrena::OttError& e) {
        require(e.offset() <= size, "an error past the file's end");
        require(!e.message().empty(), "an empty message");
        return 0;
    }
    require(std::find(tavrena::kOttTempos.begin(), tavrena::kOttTempos.end(), tune.tempo) != tavrena::kOttTempos.end(),
            "a tempo the format has not");
    fuzz::StringSink sink;
    tavrena::OttWriter writer(sink, tune.title, tune.tempo);
    for (const tavrena::Note n : tune.notes) {
        require(n.isPause() || (n.semitone >= 0 && n.semitone <= tavrena::kHighestSemitone), "a note out of range");
        writer.note(n);
    }
    writer.finish();
    require(writer.tempo() == tune.tempo, "the tempo written otherwise");
    require(tavrena::readOtt(sink.text).notes == tune.notes, "what was written reads back otherwise");
    return 0;
}
