#include "tavrena/render.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tavrena {

namespace {

// The polynomial band-limited step (PolyBLEP): smooths the two samples next
// to each jump of the square wave, which otherwise folds its upper harmonics
// back into the audible range as a rough, off-pitch whine.
double blep(double t, double step) noexcept
{
    if (t < step) {
        t /= step;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - step) {
        t = (t - 1.0) / step;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double square(double phase, double step) noexcept
{
    double half = phase + 0.5;
    if (half >= 1.0)
        half -= 1.0;
    return (phase < 0.5 ? 1.0 : -1.0) + blep(phase, step) - blep(half, step);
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
    const std::uint64_t fade = std::min(kFadeSamples, count / 2);
    double phase = 0.0;
    for (std::uint64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), count - done));
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t at = done + k;
            double gain = 1.0;
            if (at < fade)
                gain = (static_cast<double>(at) + 0.5) / static_cast<double>(fade);
            else if (count - at <= fade)
                gain = (static_cast<double>(count - at) - 0.5) / static_cast<double>(fade);
            block_[k] = static_cast<std::int16_t>(std::lrint(square(phase, step) * kLevel * gain));
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        writer_.write(std::span<const std::int16_t>(block_.data(), n));
        done += n;
    }
}

} // namespace tavrena
