#pragma once

#include <cstddef>
#include <string>

namespace tavrena::bench {

// A format 1 song at 480 ticks a quarter, as a sequencer writes one: a
// conductor track, then a tune of eighths, a chord of three notes each half
// bar and a drum on each eighth, every track in running status, bar after
// bar until the file holds about `bytes` (at least one bar). The same size
// always gives the same song.
std::string makeMidiSong(std::size_t bytes);

// The worst case for memory: a format 0 file of one voice of quarter notes
// in running status, 7 bytes a note, every one of them in the tune.
std::string makeMidiLine(std::size_t bytes);

} // namespace tavrena::bench
