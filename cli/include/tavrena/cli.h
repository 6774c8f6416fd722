#pragma once

#include <cstddef>

namespace tavrena {

// Where the command line reads and writes; tests swap in their own
// descriptors and a tiny read buffer.
struct CliStreams {
    int in = 0;
    int out = 1;
    int err = 2;
    std::size_t readBuffer = std::size_t{1} << 16;
};

// The whole of tavrena-convert; docs/command-line.md and the pages it links
// are its manual. Returns the exit status. Options follow the GNU conventions
// (getopt_long); OUTPUT "-" is standard output. With an OUTPUT file,
// SIGINT, SIGTERM and SIGHUP remove its temporary file, and OUTPUT when the
// run created it, before they end the program.
//
// tavrena-convert [-o OUTPUT] [INPUT] converts a Nokia melody file, note by
// note as it reads, to Siemens note lines: 0 done, 1 a malformed note (the
// output as far as it got, then "tavrena-convert: NAME:LINE: MESSAGE" on
// err), 2 a file or usage error or anything else that ends the run, "Out of
// memory" among them.
//
// Every other pair of --from and --to, and --wav and --midi, reads the
// melody strictly: status 1 when it holds errors, each reported as
// "tavrena-convert: NAME:LINE:COLUMN: MESSAGE" (the first 20), and nothing
// is written: standard output stays empty, files as they were.
//   --from rtttl --to nokia: "Ode:d=4,o=5,b=120:e,8f." gives "4e1 8.f1\r\n"
//
// --from audio hears a recording and --from midi finds the tune of a MIDI
// file (--track, --channel, --voices); either hands its tune to the writer
// as a reader hands its findings. A recording with no melody, or a MIDI file
// that cannot be read ("NAME: byte N: MESSAGE"), gives status 1 and writes
// nothing.
int runConvertCli(int argc, const char* const* argv, const CliStreams& streams = {});

} // namespace tavrena
