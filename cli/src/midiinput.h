#pragma once

#include <string>
#include <string_view>

#include "tavrena/fdio.h"
#include "tavrena/midiin.h"

namespace tavrena {

// `--from midi`: what the command line takes from a MIDI file.

// All of fd, refused with midiin::MidiError "byte 0: not a MIDI file" as
// soon as its first bytes show that it is none, so that neither a long
// input nor an endless one is read whole for nothing; with OtherKindError
// when those and a few more show another kind. A regular file is
// read into a buffer of its size. Throws FileError for reading.
std::string readMidiFile(int fd);

// The table that --voices prints, a line a voice after a heading, the voice
// the rule takes marked with "*":
//     track channel notes  lowest highest program name
//   *     2       1    40   C4      A5          1 Piano
// Notes are named with C4 as MIDI note 60; programs counted 1 to 128, "-"
// for none. Throws MidiError as listVoices() does.
std::string voicesTable(std::string_view bytes, const midiin::Choice& choice);

} // namespace tavrena
