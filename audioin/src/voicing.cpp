#include "stages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrena::audioin {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -120;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// Voicing by level, octave slips put back, and short dropouts bridged.
void cleanFrames(std::vector<Frame>& frames, const VoicingParameters& p)
{
    std::vector<double> voicedLevels;
    for (const Frame& f : frames)
        if (f.voiced)
            voicedLevels.push_back(f.level);
    const double loud = percentile(voicedLevels, 0.95);
    for (Frame& f : frames)
        if (f.level < loud - p.quietRange || f.level < p.silentLevel)
            f.voiced = false;

    // A frame an octave off the frames around it slipped at an attack or in
    // a breathy stretch: the tracker locked onto a harmonic or a subharmonic.
    const auto reach = static_cast<std::ptrdiff_t>(p.slipReach);
    const auto n = static_cast<std::ptrdiff_t>(frames.size());
    std::vector<double> corrected(frames.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        corrected[static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i)].pitch;
        if (!frames[static_cast<std::size_t>(i)].voiced)
            continue;
        std::vector<double> around;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - reach); j <= std::min(n - 1, i + reach); ++j)
            if (frames[static_cast<std::size_t>(j)].voiced)
                around.push_back(frames[static_cast<std::size_t>(j)].pitch);
        const double centre = median(std::move(around));
        double& pitch = corrected[static_cast<std::size_t>(i)];
        // Twice, three or four times the period, or a half, a third or a
        // quarter of it: 12, 19 or 24 semitones off.
        for (double slip : kOctaveSlips) {
            if (std::abs(pitch - centre - slip) < kSlipTolerance)
                pitch -= slip;
            else if (std::abs(pitch - centre + slip) < kSlipTolerance)
                pitch += slip;
        }
    }
    // A median over five frames keeps the steps between notes and drops the
    // odd frame that locked onto noise next to a dropout.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!frames[static_cast<std::size_t>(i)].voiced)
            continue;
        std::vector<double> around;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - 2); j <= std::min(n - 1, i + 2); ++j)
            if (frames[static_cast<std::size_t>(j)].voiced)
                around.push_back(corrected[static_cast<std::size_t>(j)]);
        frames[static_cast<std::size_t>(i)].pitch = median(std::move(around));
    }

    // One or two voiced frames alone are noise that happened to repeat.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced)
            continue;
        std::size_t end = i;
        while (end < frames.size() && frames[end].voiced)
            ++end;
        if (end - i < 3)
            for (std::size_t j = i; j < end; ++j)
                frames[j].voiced = false;
        i = end;
    }

    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].voiced || !frames[i - 1].voiced)
            continue;
        std::size_t end = i;
        while (end < frames.size() && !frames[end].voiced)
            ++end;
        if (end == frames.size() || end - i > p.bridgeFrames)
            continue;
        const Frame& before = frames[i - 1];
        const Frame& after = frames[end];
        double quietest = 0;
        for (std::size_t j = i; j < end; ++j)
            quietest = std::min(quietest, frames[j].level);
        if (std::abs(before.pitch - after.pitch) < p.bridgeStep
            && quietest >= std::min(before.level, after.level) - p.bridgeDip) {
            for (std::size_t j = i; j < end; ++j) {
                frames[j].voiced = true;
                frames[j].pitch = before.pitch;
            }
        }
        i = end;
    }
}

} // namespace tavrena::audioin
