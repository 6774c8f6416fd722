#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/error.h"
#include "tavrena/tune.h"

// Reading a Standard MIDI File and finding the tune a person would hum in it,
// given back as composer notes and a tempo. Everything here works on the
// file's bytes in memory, and nothing in them can make it read outside them,
// loop without end or take memory beyond a small multiple of their size.
namespace tavrena::midiin {

// A file that cannot be read, or holds no tune to take. what() is
// "byte N: MESSAGE", N counted from the file's first byte (a RIFF wrapper
// included):
//   "byte 0: not a MIDI file"
//   "byte 22: a data byte with no status"
//   "byte 14: the chunk runs past the end of the file"
class MidiError : public Error {
public:
    MidiError(std::uint64_t offset, const std::string& message);

    std::uint64_t offset() const noexcept { return offset_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::uint64_t offset_;
    std::string message_;
};

// Which voice to take, and how far to move it. 0 leaves track or channel to
// the rule; channel 10 (drums) is taken only when asked for by number.
struct Choice {
    int track = 0;     // 1-based, in file order, counting MTrk chunks only
    int channel = 0;   // 1 to 16
    int transpose = 0; // semitones, applied before the octave fitting
};

// A track and channel that holds notes.
struct Voice {
    int track = 0;   // 1-based
    int channel = 0; // 1 to 16
    // The track's name, else its instrument name, else "": its first 80
    // bytes escaped as escaped() in tavrena/quote.h does for messages
    // (controls and broken UTF-8 as \xHH), trailing spaces dropped, so
    // that it can be shown as it is.
    std::string name;
    // The channel's first program change in the track, else in the first
    // track (where a conductor track sets every channel's sound), 0 to 127;
    // -1 for none.
    int program = -1;
    std::size_t notes = 0;
    int lowest = 0;    // MIDI note numbers
    int highest = 0;
    bool chosen = false; // the voice readSong() takes with this Choice
    // Another voice shares the track, so the channel tells them apart.
    bool sharesTrack = false;
};

struct Song {
    // The notes in c1 to b3, at least one, as composer lengths. Its tempo is
    // the file's first, kept within 25 to 900; 120 without one, and for
    // files timed in SMPTE frames.
    Tune tune;
    // The whole-octave shift that put the most notes into c1 to b3.
    int octaveShift = 0;
    // Notes still outside after that shift, each moved by octaves to fit.
    std::size_t foldedNotes = 0;
};

// A file's first bytes decide whether it can be a MIDI file at all: "MThd",
// or "RIFF", a length and "RMID".
constexpr std::size_t kHeadBytes = 12;

// Throws MidiError "byte 0: not a MIDI file", as readSong() would, when a
// file's first bytes (kHeadBytes of them, or all of a shorter file) show
// that it is none; so a long input is refused as soon as it starts:
//   checkHead("MThd\0\0\0\6\0\1\0\2") passes, checkHead("MTh") too;
//   checkHead("RIFF\4\0\0\0WAVE") and checkHead("\0\0\0\0") throw.
void checkHead(std::string_view head);

// Every voice of the file in track, then channel order, drums included, the
// one the rule takes with this Choice marked. Throws MidiError for a file
// that cannot be read; a file without notes gives an empty list.
std::vector<Voice> listVoices(std::string_view bytes, const Choice& choice = {});

// The tune of the chosen voice. Throws MidiError for a file that cannot be
// read, and for "no notes", "only drum notes" and "nothing on track N",
// "nothing on channel N", "nothing on track N, channel M" (at the byte
// offset of the file's end).
Song readSong(std::string_view bytes, const Choice& choice = {});

// readSong() and the voice it takes, of one reading of the file.
struct TakenSong {
    Song song;
    Voice voice;
};
TakenSong readTakenSong(std::string_view bytes, const Choice& choice = {});

} // namespace tavrena::midiin
