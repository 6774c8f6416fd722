#include "pitch.h"

#include "tavrena/transcribe.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>

namespace tavrena::audioin {

namespace {

constexpr double kLowestPitchHz = 60;
constexpr double kHighestPitchHz = 4200;
constexpr double kWindowSeconds = 0.02;
// The first dip of the normalised difference below this is the period.
constexpr double kDipThreshold = 0.15;
// Frames whose best dip stays above this are taken as noise.
constexpr double kVoicedThreshold = 0.3;

// Half a semitone, as a share of a frequency.
constexpr double kHalfSemitone = 0.03;
// A partial this far below the strongest (as a share of its power, 30 dB) is none.
constexpr double kAbsentPartial = 1e-3;

struct FftrDeleter {
    void operator()(kiss_fftr_state* state) const noexcept { kiss_fftr_free(state); }
};
using Fftr = std::unique_ptr<kiss_fftr_state, FftrDeleter>;

Fftr makeFftr(int size, bool inverse)
{
    Fftr fft(kiss_fftr_alloc(size, inverse ? 1 : 0, nullptr, nullptr));
    if (!fft)
        throw std::bad_alloc();
    return fft;
}

// A low-pass at the new rate's band edge, then every factor-th sample.
std::vector<float> decimate(std::span<const float> samples, int factor)
{
    constexpr int kHalfTaps = 24;
    std::vector<double> taps(2 * kHalfTaps + 1);
    const double cutoff = 0.45 / factor;
    double sum = 0;
    for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
        const double x = 2 * cutoff * k;
        const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double hann = 0.5 + 0.5 * std::cos(std::numbers::pi * k / (kHalfTaps + 1));
        taps[static_cast<std::size_t>(k + kHalfTaps)] = sinc * hann;
        sum += sinc * hann;
    }
    for (double& tap : taps)
        tap /= sum;

    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    std::vector<float> out(static_cast<std::size_t>((n + factor - 1) / factor));
    for (std::size_t o = 0; o < out.size(); ++o) {
        const auto centre = static_cast<std::ptrdiff_t>(o) * factor;
        double acc = 0;
        for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
            const std::ptrdiff_t i = centre + k;
            if (i >= 0 && i < n)
                acc += taps[static_cast<std::size_t>(k + kHalfTaps)] * samples[static_cast<std::size_t>(i)];
        }
        out[o] = static_cast<float>(acc);
    }
    return out;
}

// A tone above the range looks to YIN like one of two, three or four times
// its period, the highest it can see: an octave and a fifth down is another
// pitch. The spectrum tells. When its strongest partial lies above the range
// and YIN's pitch is not a fundamental under it (no partial of its own there,
// or no whole number of times below it), that partial is the tone: its
// frequency, placed between bins by a parabola through the log powers.
// std::nullopt when the strongest partial lies within the range.
std::optional<double> toneAboveRange(std::span<const kiss_fft_cpx> spectrum, double binHz, double yinHz)
{
    auto power = [&](std::size_t k) { return double(spectrum[k].r) * spectrum[k].r + double(spectrum[k].i) * spectrum[k].i; };
    std::size_t peak = 1;
    for (std::size_t k = 1; k + 1 < spectrum.size(); ++k)
        if (power(k) > power(peak))
            peak = k;
    if (peak * binHz < kHighestPitchHz * (1 - kHalfSemitone))
        return std::nullopt;
    const double multiple = peak * binHz / yinHz;
    if (std::round(multiple) >= 2 && std::abs(multiple / std::round(multiple) - 1) < kHalfSemitone) {
        const double reach = std::max(1.0, yinHz * kHalfSemitone / binHz);
        const auto from = static_cast<std::size_t>(std::max(1.0, std::floor(yinHz / binHz - reach)));
        const auto to = std::min(spectrum.size() - 1, static_cast<std::size_t>(std::ceil(yinHz / binHz + reach)));
        double near = 0;
        for (std::size_t k = from; k <= to; ++k)
            near = std::max(near, power(k));
        if (near >= kAbsentPartial * power(peak))
            return std::nullopt;
    }
    const double l = std::log(power(peak - 1) + 1e-30);
    const double m = std::log(power(peak) + 1e-30);
    const double r = std::log(power(peak + 1) + 1e-30);
    const double curve = l - 2 * m + r;
    const double shift = curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
    return (static_cast<double>(peak) + shift) * binHz;
}

} // namespace

std::vector<Frame> trackPitch(std::vector<float> x, double sampleRate)
{
    if (!(sampleRate >= kLowestSampleRate))
        throw std::invalid_argument("sample rate too low");
    const int factor = std::max(1, static_cast<int>(sampleRate / 16000));
    // A microphone's offset from zero would count as loudness everywhere,
    // silence included: a one-pole filter takes out what moves slower than
    // about 10 Hz. A sample that is not finite holds the one before, so that
    // it neither runs on through the filter nor clicks.
    const double keep = 1 - 2 * std::numbers::pi * 10 / sampleRate;
    double previous = 0;
    double level = 0;
    for (float& sample : x) {
        const double in = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : previous;
        level = in - previous + keep * level;
        previous = in;
        sample = static_cast<float>(level);
    }
    if (factor > 1)
        x = decimate(x, factor);
    const double rate = sampleRate / factor;

    const auto window = static_cast<std::size_t>(std::lround(kWindowSeconds * rate));
    const auto maxLag = static_cast<std::size_t>(std::ceil(rate / kLowestPitchHz));
    const auto minLag = std::max<std::size_t>(2, static_cast<std::size_t>(rate / kHighestPitchHz));
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kHop * rate)));
    std::size_t size = 64;
    while (size < window + maxLag + 2)
        size *= 2;

    auto energyOf = [&](std::size_t from, std::size_t count) {
        double e = 0;
        for (std::size_t i = from; i < std::min(from + count, x.size()); ++i)
            e += double(x[i]) * x[i];
        return e;
    };

    const Fftr forward = makeFftr(static_cast<int>(size), false);
    const Fftr inverse = makeFftr(static_cast<int>(size), true);
    std::vector<float> a(size), b(size), corr(size);
    std::vector<kiss_fft_cpx> fa(size / 2 + 1), fb(size / 2 + 1);
    std::vector<double> diff(maxLag + 2), norm(maxLag + 2);

    // The spectrum's change: complex-domain departure from the course of the
    // two frames before, over the band where voices and whistles have their
    // partials.
    const auto changeWindow = static_cast<std::size_t>(std::lround(kChangeSeconds * rate));
    std::size_t changeSize = 64;
    while (changeSize < changeWindow)
        changeSize *= 2;
    const Fftr changeFft = makeFftr(static_cast<int>(changeSize), false);
    std::vector<float> hann(changeWindow), c(changeSize, 0.0f);
    for (std::size_t i = 0; i < changeWindow; ++i)
        hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) / changeWindow));
    const std::size_t bins = std::min(changeSize / 2, static_cast<std::size_t>(5000.0 * changeSize / rate));
    std::vector<kiss_fft_cpx> spectrum(changeSize / 2 + 1);
    std::vector<std::complex<double>> last(bins + 1), beforeLast(bins + 1);

    const std::size_t frames = x.empty() ? 0 : (x.size() + hop - 1) / hop;
    std::vector<Frame> out;
    out.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        // Frame f is centred on sample f * hop: its window starts half a window before.
        const auto start = static_cast<std::ptrdiff_t>(f * hop) - static_cast<std::ptrdiff_t>(window / 2);
        Frame frame;
        frame.time = static_cast<double>(f * hop) / rate;
        auto sampleAt = [&](std::ptrdiff_t i) {
            return i >= 0 && static_cast<std::size_t>(i) < x.size() ? x[static_cast<std::size_t>(i)] : 0.0f;
        };
        for (std::size_t i = 0; i < size; ++i) {
            a[i] = i < window ? sampleAt(start + static_cast<std::ptrdiff_t>(i)) : 0.0f;
            b[i] = i <= window + maxLag ? sampleAt(start + static_cast<std::ptrdiff_t>(i)) : 0.0f;
        }
        {
            const auto from = static_cast<std::ptrdiff_t>(f * hop) - static_cast<std::ptrdiff_t>(changeWindow / 2);
            for (std::size_t i = 0; i < changeWindow; ++i)
                c[i] = hann[i] * sampleAt(from + static_cast<std::ptrdiff_t>(i));
            kiss_fftr(changeFft.get(), c.data(), spectrum.data());
            double departure = 0;
            double total = 0;
            for (std::size_t k = 1; k <= bins; ++k) {
                const std::complex<double> now(spectrum[k].r, spectrum[k].i);
                // The last value turned on by the last phase advance once
                // more (std::abs of a complex goes through hypot, too slow here).
                const double sizes = std::sqrt(std::norm(last[k]) * std::norm(beforeLast[k]));
                const std::complex<double> expected
                    = sizes > 0 ? last[k] * last[k] * std::conj(beforeLast[k]) / sizes : std::complex<double>();
                departure += std::sqrt(std::norm(now - expected));
                total += std::sqrt(std::norm(now));
                beforeLast[k] = last[k];
                last[k] = now;
            }
            frame.change = total > 0 ? departure / total : 0;
        }
        const double e0 = [&] {
            double e = 0;
            for (std::size_t i = 0; i < window; ++i)
                e += double(a[i]) * a[i];
            return e;
        }();
        if (e0 < 1e-10) {
            frame.level = -120;
            out.push_back(frame);
            continue;
        }
        kiss_fftr(forward.get(), a.data(), fa.data());
        kiss_fftr(forward.get(), b.data(), fb.data());
        for (std::size_t k = 0; k < fa.size(); ++k) {
            const kiss_fft_cpx p = fa[k];
            const kiss_fft_cpx q = fb[k];
            fa[k].r = p.r * q.r + p.i * q.i;
            fa[k].i = p.r * q.i - p.i * q.r;
        }
        kiss_fftri(inverse.get(), fa.data(), corr.data());

        // eLag is the energy of the window moved by lag, kept up to date
        // sample by sample from the window's own samples.
        double eLag = e0;
        double running = 0;
        norm[0] = 1;
        for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
            eLag += double(b[lag + window - 1]) * b[lag + window - 1] - double(b[lag - 1]) * b[lag - 1];
            diff[lag] = std::max(0.0, e0 + eLag - 2.0 * corr[lag] / static_cast<double>(size));
            running += diff[lag];
            norm[lag] = running > 0 ? diff[lag] * static_cast<double>(lag) / running : 1;
        }

        std::size_t best = 0;
        for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
            if (norm[lag] < kDipThreshold) {
                while (lag + 1 <= maxLag && norm[lag + 1] < norm[lag])
                    ++lag;
                best = lag;
                break;
            }
        }
        if (best == 0) {
            best = minLag;
            for (std::size_t lag = minLag; lag <= maxLag; ++lag)
                if (norm[lag] < norm[best])
                    best = lag;
        }
        frame.aperiodicity = norm[best];
        double period = static_cast<double>(best);
        if (best > 1 && best + 1 <= maxLag + 1) {
            const double l = norm[best - 1];
            const double m = norm[best];
            const double r = norm[best + 1];
            const double curve = l - 2 * m + r;
            if (curve > 0)
                period += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
        }
        double hz = rate / period;
        const std::optional<double> above = toneAboveRange(spectrum, rate / static_cast<double>(changeSize), hz);
        if (above)
            hz = *above;
        frame.pitch = 69 + 12 * std::log2(hz / 440.0);
        frame.voiced = frame.aperiodicity < kVoicedThreshold && (best > minLag || above) && best < maxLag;
        // The level over half a hop, so that the short dip between two
        // repeated notes shows, but over at least a whole period, so that
        // the wave's own swing does not.
        const std::size_t block = frame.voiced ? std::max<std::size_t>(hop / 2, best) : hop / 2;
        const auto blockStart = static_cast<std::ptrdiff_t>(f * hop) - static_cast<std::ptrdiff_t>(block / 2);
        const double blockEnergy = energyOf(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, blockStart)), block);
        frame.level = 10 * std::log10(blockEnergy / static_cast<double>(std::max<std::size_t>(1, block)) + 1e-12);
        out.push_back(frame);
    }
    return out;
}

} // namespace tavrena::audioin
