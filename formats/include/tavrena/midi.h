#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrena/melody.h"
#include "tavrena/sink.h"

namespace tavrena {

// Writes a Standard MIDI File, format 0, 480 ticks a quarter note, of one
// track: the tempo, program 81 of General MIDI (Lead 1, square: byte 80), then
// every note as a note on at velocity 100 and a note off after its exact
// length (a 64th is 30 ticks); pauses are time between them. The composer's
// c1 is MIDI note 72, a1 is 81, b3 is 107.
//
// The file's header announces the track's length. A PatchableSink gets the
// track as it is made, and that length afterwards; any other sink (a pipe)
// gets the whole file at finish(), the track having been kept in memory.
class MidiWriter {
public:
    static constexpr int kTicksPerQuarter = 480;
    static constexpr int kTicksPerSixtyFourth = kTicksPerQuarter / 16;
    static constexpr std::uint8_t kProgram = 80;
    static constexpr std::uint8_t kVelocity = 100;
    static constexpr int kNoteOfC1 = kMidiNoteOfC1;

    // tempo: quarter notes a minute, kMinTempo to kMaxTempo
    // (std::invalid_argument otherwise), as for tempo().
    MidiWriter(PatchableSink& sink, int tempo);
    MidiWriter(ByteSink& sink, int tempo);
    MidiWriter(const MidiWriter&) = delete;
    MidiWriter& operator=(const MidiWriter&) = delete;

    // The tempo from here on, as when a new tune begins; no event when unchanged.
    void tempo(int tempo);
    void note(Note note);
    // Ends the track and writes or patches its length. Throws Error "The
    // melody is too long for a MIDI file" past 4 GiB of track.
    void finish();

private:
    void start(int tempo);
    void delta();

    ByteSink& sink_;
    PatchableSink* patchable_;
    int tempo_ = 0;
    // Ticks since the last event.
    std::uint64_t ticks_ = 0;
    BufferedSink track_;
};

} // namespace tavrena
