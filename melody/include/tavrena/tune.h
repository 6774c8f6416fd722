#pragma once

#include <string>
#include <vector>

#include "tavrena/melody.h"

namespace tavrena {

// A tune found in a song or a recording, ready for any writer: notes whose
// pitches lie in c1 to b3 (0 to kHighestSemitone) and whose lengths are
// composer lengths (lengthOf() gives each one), pauses between them, none
// first or last; and its tempo in quarter notes a minute, kMinTempo to
// kMaxTempo.
struct Tune {
    std::vector<Note> notes;
    int tempo = kDefaultTempo;
    // The name its file gives it, or "".
    std::string name;
};

} // namespace tavrena
