#pragma once

#include <span>

#include "tavrena/melody.h"

namespace tavrena {

// Fitting a tune found in a song or a recording into the composer's c1 to b3
// by whole octaves, so that its shape stays and only its register moves.

// The shift, in octaves (-10 to 10), that puts the most weight into c1 to b3:
// semitones[i] counts weights[i] (a note's length, or 1 a note) when it lies
// in range after the shift. Any shift whose weight in range comes within
// tolerance (a share of the total weight, 0 to 1) of the best counts as good
// as the best, and of those the smallest move is taken; of two moves the
// same size, the one with more weight in range, then the one down.
//   bestOctaveShift({-12, -10, -8}, {1, 1, 1})           == 1
//   bestOctaveShift({-1, 0, 1, 2}, {1, 9, 9, 9}, 0.05)    == 0
// semitones and weights are the same length.
int bestOctaveShift(std::span<const int> semitones, std::span<const double> weights, double tolerance = 0);

// A semitone moved by whole octaves into 0 to kHighestSemitone:
//   foldIntoRange(-1) == 11, foldIntoRange(40) == 28, foldIntoRange(7) == 7.
constexpr int foldIntoRange(int semitone) noexcept
{
    while (semitone < 0)
        semitone += 12;
    while (semitone > kHighestSemitone)
        semitone -= 12;
    return semitone;
}

} // namespace tavrena
