#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tavrena/tune.h"

// Writing notes heard or played in time as composer lengths and a tempo, as
// a musician would write them down: the lengths and the tempo are decided
// together over the whole tune, not rounded note by note.
namespace tavrena::rhythm {

// A note as a reader found it in time.
struct TimedNote {
    double onset = 0; // seconds
    double end = 0;   // seconds; where it stopped sounding, after onset
    int semitone = 0; // as Note has it, passed through as it is
    // How sure the reader is that a note starts here, 0 to 1: a note the
    // reader doubts weighs less in the choice of lengths and tempo.
    double sure = 1;
};

// What the player does, in sound, that the writer allows for. Each field
// has a default tuned on real melodies; a benchmark may sweep them.
struct Parameters {
    // How far a player's onsets stray from the beat, as a share of the time
    // from one onset to the next: with 0.03, a note meant for a quarter
    // that arrives 3 % early or late costs half as much as a reading e
    // (2.7) times less likely.
    double timingSpread = 0.03;
    // The same, in seconds whatever the tempo: a reader's onsets are this
    // far off at the fastest notes.
    double timingJitter = 0.012;
    // What it costs the tempo to move by 2 % between two notes, against the
    // cost of reading a length a step off: a player's tempo drifts slowly.
    double tempoDrift = 1.5;
    // How far the tempo may wander from the one given, as a share of it.
    double givenTempoRoom = 0.12;
    // A note held to the next onset sounds at least this share of the time
    // to it; a note that stops sooner leaves a silence that may be a pause.
    double heldShare = 0.92;
    // How quickly a shorter sound than heldShare turns the reading to a
    // pause: the spread, in octaves of sounding time, of a player's detaching.
    double detachSpread = 0.05;
    // A note with a pause after it, or the last, sounds about its written
    // length: longer by ringSpread octaves (a release that rings on) or
    // shorter by shortSpread (a detached note) each cost as much as a
    // length a step less likely.
    double ringSpread = 0.15;
    double shortSpread = 0.15;
    // How much the lengths real melodies use, and where in the bar, count
    // against how well the times fit.
    double priorWeight = 1.0;
    // How much the usual tempo of tunes counts when the tempo is estimated.
    double tempoPriorWeight = 6.0;
};

// The written tune, and where each note given went in it.
struct Written {
    Tune tune;
    std::vector<std::size_t> noteAt; // for each note given, its index in tune.notes
};

// Writes notes (in time order, at least one) as composer notes, pauses
// between them only where a pause explains the time better than holding the
// note, at `tempo` (quarter notes a minute, kMinTempo to kMaxTempo), or at
// the tempo it finds when `tempo` is 0. Pitches are passed through. The
// search's memory stays bounded however many notes: each is decided once a
// few dozen later ones are seen. For example, at tempo 120 (a quarter is 0.5 s):
//   onsets 0, 0.5, 1.0, 1.25 sounding 0.47, 0.47, 0.24, 0.5 s -> 4 4 8 4
//   the same, the third sounding 0.2 s (80 %)                 -> 4 4 16. 32- 4
//   onsets 0, 1.0 sounding 0.5, 0.5 s                         -> 4 4- 4
// Throws std::invalid_argument for no notes or a tempo out of range.
Written write(std::span<const TimedNote> notes, int tempo, const Parameters& parameters = {});

// The composer length (lengthOf() gives it) of at most `sixtyFourths`, 2 to
// 96, that leaves a remainder a pause can fill (none, or 2 or more): the
// longest such, so that a silence cut into lengths keeps its sum. 64 gives
// 64, 100 gives 96, 5 gives 3 (not 4, which would leave a 64th), 1 gives 2.
std::uint8_t lengthWithin(unsigned sixtyFourths);

} // namespace tavrena::rhythm
