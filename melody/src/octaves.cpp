/*
 * Adds up, for each shift of -10 to 10 octaves, the weight it brings into range, then searches
 * outward from no shift for the first one close enough to the best.
 */
#include "tavrena/octaves.h"

#include <array>
#include <cstdlib>
#include <numeric>

namespace tavrena {

int bestOctaveShift(std::span<const int> semitones, std::span<const double> weights, double tolerance)
{
    constexpr int kFarthest = 10;
    std::array<double, 2 * kFarthest + 1> inside{};
    for (int shift = -kFarthest; shift <= kFarthest; ++shift)
        for (std::size_t i = 0; i < semitones.size(); ++i) {
            const int moved = semitones[i] + 12 * shift;
            if (moved >= 0 && moved <= kHighestSemitone)
                inside[static_cast<std::size_t>(shift + kFarthest)] += weights[i];
        }
    double best = 0;
    for (double w : inside)
        best = std::max(best, w);
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    // For weights 1, 9, 9, 9 on semitones -1 to 2 and tolerance 0.05, this is 28 - 1.4 = 26.6, so
    // staying put, with 27, is enough.
    const double goodEnough = best - tolerance * total;
    for (int size = 0; size <= kFarthest; ++size) {
        const double up = inside[static_cast<std::size_t>(kFarthest + size)];
        const double down = inside[static_cast<std::size_t>(kFarthest - size)];
        // With no notes goodEnough is 0, and only the test above zero keeps an empty shift from
        // counting.
        const bool upGood = up >= goodEnough && up > 0;
        const bool downGood = down >= goodEnough && down > 0;
        if (upGood && (!downGood || up > down))
            return size;
        if (downGood)
            return -size;
    }
    return 0;
}

} // namespace tavrena
