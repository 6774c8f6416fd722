#pragma once

#include <string>

#include "tavrena/cli.h"

namespace tavrena {

struct WavRequest {
    int in = 0;
    // As the user wrote it, "-" for standard input; it names the input in messages.
    std::string inputName;
    // "-" writes to standard output.
    std::string output;
    int tempo = 0;
};

// tavrena-convert --wav: reads the melody strictly and renders it as a WAV
// file. Returns 0 when written, 1 when a token is not a note (each reported
// on err as NAME:LINE:COL, nothing written) or the melody is too long for a
// WAV file. Throws FileError for the input or the output (exit status 2).
int writeWav(const WavRequest& request, const CliStreams& streams);

} // namespace tavrena
