#pragma once

#include <optional>
#include <string>

#include "tavrena/cli.h"
#include "tavrena/tune.h"

namespace tavrena {

enum class InputFormat { Nokia, Rtttl, Siemens, Imelody };
enum class OutputFormat { Siemens, Nokia, Rtttl, Wav, Midi, Imelody, Ott };

struct StrictRequest {
    int in = 0;
    // As the user wrote it, "-" for standard input; it names the input in messages.
    std::string inputName = "-";
    InputFormat from = InputFormat::Nokia;
    OutputFormat to = OutputFormat::Siemens;
    // "-" writes to standard output.
    std::string output = "-";
    // Quarter notes a minute. Without it a ringtone's tunes play at their
    // own tempos, anything else at kDefaultTempo.
    std::optional<int> tempo;
    // Semitones, -kMaxTranspose to kMaxTranspose. The ringtone and iMelody
    // readers move the notes they read; for other input the sound and MIDI
    // outputs do.
    int transpose = 0;
    // The name a ringtone, an iMelody or a Smart Messaging ringtone is
    // written with, as rtttlName(), imelodyName() and ottName() take it.
    std::string name = "melody";
    // A tune already found (in a song), read in place of `in`: its notes,
    // transposed and all writable, go to the writers as one tune at its
    // tempo, unless `tempo` says another.
    const Tune* tune = nullptr;
};

// Reads the melody strictly, in its format, and writes it in another, in
// three steps: a plan of what the formats need (a second reading, text held
// back in a temporary file), a first reading that reports every error and
// writes what can be written at once, and the writing of the rest. Readers
// hand the writers tunes (a tempo each), notes and tune ends. A recording or
// a MIDI file reaches here as the composer text made from it (cli.cpp).
// Nothing is written unless the whole input reads without an error: each of
// the first 20 is reported on err as "tavrena-convert: NAME:LINE:COL: MESSAGE"
// and the result is 1, as when the melody is too long for a WAV or MIDI file.
// Returns 0 once written, 2 when an input read twice changed in between.
// Throws FileError for the input and the output (exit status 2).
int convertStrictly(const StrictRequest& request, const CliStreams& streams);

} // namespace tavrena
