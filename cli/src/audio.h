#pragma once

#include <optional>
#include <string>

#include "tavrena/error.h"
#include "tavrena/tune.h"

namespace tavrena {

// Why a recording gave no melody: it is not sound, or no note was heard in it.
class AudioInputError : public Error {
public:
    using Error::Error;
};

// The melody heard in a recording, at least one note.
struct HeardTune {
    Tune tune;
    bool estimated = false; // the tempo was estimated, not given
    // When the sample rate is too low for the composer's highest notes, the
    // words that say which are not heard: "a sample rate of 4000 Hz holds no
    // note above a2: higher notes are not heard".
    std::string unheard;
};

// Reads `in` as a sound file (WAV, FLAC, Ogg, MP3, ...), refusing what is
// not sound after its first bytes, and hears the melody in it, transposed
// first; tempo std::nullopt estimates it. Throws AudioInputError, FileError
// for reading, and std::bad_alloc.
HeardTune hearMelody(int in, std::optional<int> tempo, int transpose);

} // namespace tavrena
