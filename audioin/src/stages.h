#pragma once

#include <cstddef>
#include <vector>

#include "pitch.h"
#include "tavrena/hearing.h"

// The stages of hearing a tune, in the order they run: voicing.cpp, notes.cpp,
// naming.cpp, then the rhythm stage of the melody floor.
namespace tavrena::audioin {

// Twice, three or four times the period, or a half, a third or a quarter
// of it: an octave, a twelfth (12 log2 3 semitones) or two octaves off.
constexpr double kOctaveSlips[] = {12.0, 19.02, 24.0};
// How near a slip a pitch must lie to count as one, in semitones.
constexpr double kSlipTolerance = 1;

constexpr bool isOctaveSlip(double semitonesOff)
{
    for (double slip : kOctaveSlips)
        if (semitonesOff - slip < kSlipTolerance && slip - semitonesOff < kSlipTolerance)
            return true;
    return false;
}

double median(std::vector<double> values);
// -120 for none.
double percentile(std::vector<double> values, double share);

// Voicing by level, octave slips put back, and short dropouts bridged.
void cleanFrames(std::vector<Frame>& frames, const VoicingParameters& p);

// A note in frames.
struct Segment {
    std::size_t first = 0;
    std::size_t last = 0; // inclusive
    double pitch = 0;
    double level = 0;
    bool afterDip = false; // cut from the note before at a dip in level
};

// The notes of cleaned frames.
std::vector<Segment> findNotes(const std::vector<Frame>& frames, const NoteParameters& p);

// A note in time, its pitch as heard (69 is 440 Hz).
struct TimedPitch {
    double onset = 0;
    double seconds = 0;
    double pitch = 0;
};

constexpr double kSecondsPerSixteenthAtOneBpm = 15;

// Hands each note much shorter than the tempo's sixteenths to a neighbour.
void absorbShortNotes(std::vector<TimedPitch>& notes, double tempo, const NoteParameters& p);

// Semitones above c1, each in 0 to kHighestSemitone.
std::vector<int> nameNotes(const std::vector<TimedPitch>& notes, int transpose, const NamingParameters& p);

} // namespace tavrena::audioin
