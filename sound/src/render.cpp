#include "tavrena/render.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tavrena {

namespace {

// The polynomial band-limited step (PolyBLEP): smooths the two samples next
// to each jump of the square wave, which otherwise folds its upper harmonics
// back into the audible range as a rough, off-pitch whine.
double blep(double t, double step, double perStep) noexcept
{
    if (t < step) {
        t *= perStep;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - step) {
        t = (t - 1.0) * perStep;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double square(double phase, double step, double perStep) noexcept
{
    double half = phase + 0.5;
    if (half >= 1.0)
        half -= 1.0;
    return (phase < 0.5 ? 1.0 : -1.0) + blep(phase, step, perStep) - blep(half, step, perStep);
}

std::int16_t toSample(double value) noexcept
{
    return static_cast<std::int16_t>(value < 0 ? value - 0.5 : value + 0.5);
}

} // namespace

std::uint64_t samplesAt(std::uint64_t sixtyFourths, int tempo) noexcept
{
    // A 64th lasts 240 / 64 / tempo seconds, i.e. 82687.5 / tempo samples;
    // the halves are kept exact by counting in half samples.
    const auto t = static_cast<std::uint64_t>(tempo);
    return (sixtyFourths * (std::uint64_t{kSampleRate} * 240 * 2 / 64) + t) / (2 * t);
}

MelodyRenderer::MelodyRenderer(ByteSink& sink, int tempo, std::uint64_t totalSixtyFourths)
    : writer_(sink, samplesAt(totalSixtyFourths, tempo)), tempo_(tempo)
{
}

void MelodyRenderer::play(Note note)
{
    sixtyFourths_ += note.sixtyFourths;
    const std::uint64_t end = samplesAt(sixtyFourths_, tempo_);
    const std::uint64_t count = end - position_;
    position_ = end;
    if (note.isPause())
        writer_.silence(count);
    else
        tone(frequencyOf(note.semitone), count);
}

void MelodyRenderer::tone(double frequency, std::uint64_t count)
{
    const double step = frequency / kSampleRate;
    const double perStep = kSampleRate / frequency;
    const std::uint64_t fade = std::min(kFadeSamples, count / 2);
    const std::int16_t level = toSample(kLevel);
    for (std::uint64_t at = 0; at < count;) {
        std::size_t used = 0;
        while (used < block_.size() && at < count) {
            // The phase from the sample's own index, not a running sum, so
            // rounding never builds up over a long note.
            const double cycles = static_cast<double>(at) * step;
            const double phase = cycles - static_cast<double>(static_cast<std::uint64_t>(cycles));
            const bool steady = at >= fade && at < count - fade;
            const bool flat = (phase >= step && phase <= 0.5 - step) || (phase >= 0.5 + step && phase <= 1.0 - step);
            if (steady && flat) {
                // Away from the edges the wave is level: fill up to the next
                // edge at once. Where rounding might misplace the run's last
                // sample, the band-limiting adds next to nothing anyway.
                const double edge = phase < 0.5 ? 0.5 - step : 1.0 - step;
                const auto room = static_cast<std::uint64_t>((edge - phase) * perStep) + 1;
                const auto run = static_cast<std::size_t>(
                    std::min({room, count - fade - at, static_cast<std::uint64_t>(block_.size() - used)}));
                std::fill_n(block_.begin() + static_cast<std::ptrdiff_t>(used), run,
                            static_cast<std::int16_t>(phase < 0.5 ? level : -level));
                used += run;
                at += run;
                continue;
            }
            double gain = 1.0;
            if (at < fade)
                gain = (static_cast<double>(at) + 0.5) / static_cast<double>(fade);
            else if (count - at <= fade)
                gain = (static_cast<double>(count - at) - 0.5) / static_cast<double>(fade);
            block_[used++] = toSample(square(phase, step, perStep) * kLevel * gain);
            ++at;
        }
        writer_.write(std::span<const std::int16_t>(block_.data(), used));
    }
}

} // namespace tavrena
