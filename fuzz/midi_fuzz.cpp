// Feeds arbitrary bytes to the MIDI reader: every file either gives a line of
// notes the composer can write or a MidiError naming a byte inside the file
// (or its end). Out-of-bounds reads, endless loops and runaway memory are
// caught by the sanitizers and by libFuzzer's time and memory limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tavrena/melody.h"
#include "tavrena/midiin.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace mi = tavrena::midiin;
    // What the first bytes refuse, the whole file is refused for.
    bool refusedByHead = false;
    try {
        mi::checkHead(bytes);
    } catch (const mi::MidiError& e) {
        refusedByHead = true;
        require(e.offset() == 0, "a head refused at a byte other than 0");
    }
    try {
        const mi::Song song = mi::readSong(bytes);
        require(!refusedByHead, "a file read whose head was refused");
        const std::vector<tavrena::Note>& notes = song.tune.notes;
        require(song.tune.tempo >= tavrena::kMinTempo && song.tune.tempo <= tavrena::kMaxTempo, "tempo");
        require(!notes.empty() && !notes.front().isPause() && !notes.back().isPause(), "a tune without notes at its ends");
        for (const tavrena::Note note : notes) {
            require(tavrena::lengthOf(note.sixtyFourths).has_value(), "a length the composer cannot write");
            require(note.isPause() || (note.semitone >= 0 && note.semitone <= tavrena::kHighestSemitone),
                    "a note outside c1 to b3");
        }
        bool chosen = false;
        for (const mi::Voice& v : mi::listVoices(bytes))
            chosen = chosen || v.chosen;
        require(chosen, "a song from no voice");
    } catch (const mi::MidiError& e) {
        require(e.offset() <= size, "an error past the file's end");
        require(!e.message().empty(), "an empty message");
        require(!refusedByHead || e.message().starts_with("not a MIDI file"), "a refused head read further");
    }
    return 0;
}
