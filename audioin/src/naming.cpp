#include "stages.h"

#include "tavrena/melody.h"
#include "tavrena/octaves.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrena::audioin {

// Semitones above c1 after the tuning correction: a running reference
// follows a voice that drifts sharp or flat, a little with each note.
std::vector<int> nameNotes(const std::vector<TimedPitch>& notes, int transpose, const NamingParameters& p)
{
    auto wrap = [](double x) { return x - std::round(x); };
    double sx = 0;
    double sy = 0;
    for (std::size_t i = 0; i < notes.size() && i < p.tuningNotes; ++i) {
        const double angle = 2 * std::numbers::pi * wrap(notes[i].pitch);
        sx += std::cos(angle) * notes[i].seconds;
        sy += std::sin(angle) * notes[i].seconds;
    }
    double reference = std::atan2(sy, sx) / (2 * std::numbers::pi);
    std::vector<int> out;
    for (const TimedPitch& n : notes) {
        const double rel = n.pitch - reference;
        const double rounded = std::round(rel);
        reference += p.tuningFollow * (rel - rounded);
        out.push_back(static_cast<int>(rounded) - kMidiNoteOfC1 + transpose);
    }

    // The whole-octave shift that puts the most note time into c1 to b3;
    // among shifts nearly as good, the smallest.
    std::vector<double> seconds;
    seconds.reserve(notes.size());
    for (const TimedPitch& n : notes)
        seconds.push_back(n.seconds);
    const int shift = bestOctaveShift(out, seconds, p.shiftTolerance);
    for (int& s : out)
        s = foldIntoRange(s + 12 * shift);
    return out;
}

} // namespace tavrena::audioin
