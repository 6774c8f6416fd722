#pragma once

#include <optional>
#include <string>

#include "tavrena/cli.h"
#include "tavrena/formattable.h"
#include "tavrena/tune.h"

namespace tavrena {

struct StrictRequest {
    int in = 0;
    // As the user wrote it, "-" for standard input; it names the input in messages.
    std::string inputName = "-";
    // Rows of the table of formats: one with a reader (unless tune is
    // given), one with a writer.
    const Format* from = nullptr;
    const Format* to = nullptr;
    // "-" writes to standard output.
    std::string output = "-";
    // Quarter notes a minute. Without it each tune plays at its own tempo,
    // a melody without one at kDefaultTempo.
    std::optional<int> tempo;
    // Semitones, -kMaxTranspose to kMaxTranspose. The readers that move
    // notes (Format::readTransposed) move them; for other input the sound
    // and MIDI outputs do.
    int transpose = 0;
    // The name written, as --name gives it; without it the input's own,
    // else fallbackName.
    std::optional<std::string> name;
    std::string fallbackName = "melody";
    // The player a ringtone is written for.
    RtttlPlayer player = RtttlPlayer::Nokia;
    // A tune already found (in a song, a recording), read in place of `in`:
    // its notes, transposed and all writable, go to the writers as one tune
    // at its tempo.
    const Tune* tune = nullptr;
};

// Reads the melody strictly, in its format, and writes it in another, in
// three steps: a plan of what the formats need (a second reading, text held
// back in a temporary file), a first reading that reports every error and
// writes what can be written at once, and the writing of the rest. Readers
// hand the writers tunes (a name and a tempo each), notes and tune ends; a
// recording or a MIDI file reaches here as the tune found in it (cli.cpp).
// Nothing is written unless the whole input reads without an error: each of
// the first 20 is reported on err as "tavrena-convert: NAME:LINE:COL: MESSAGE"
// and the result is 1, as when the melody is too long for a WAV or MIDI file.
// Returns 0 once written, 2 when an input read twice changed in between.
// Throws FileError for the input and the output (exit status 2).
int convertStrictly(const StrictRequest& request, const CliStreams& streams);

} // namespace tavrena
