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
// A period shorter than this many samples falls too far between two lags
// for YIN's dip and its parabola: the spectrum's peak reads it.
constexpr double kFewSamples = 8;
// A stretch with no voiced frame keeps this many frames at each end, more
// than any reach across frames that hearing them takes; those between hold
// nothing and go, so silence costs no memory however long.
constexpr std::size_t kKeptUnvoiced = 200;
// The share of the analysis rate heard: a recorder's anti-alias filter
// starts about here, and a tone nearer the rate's half is no longer whole.
constexpr double kHeardShare = 0.45;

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

constexpr int kHalfTaps = 24;

// A low-pass at the band edge of the rate brought down by factor.
std::vector<double> lowPass(int factor)
{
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
    return taps;
}

// Samples of a stream, numbered from its start, of which only the stretch
// still needed is kept; 0 outside the stream.
class Stretch {
public:
    std::size_t end() const noexcept { return first_ + kept_.size(); }
    void push(float sample) { kept_.push_back(sample); }
    float at(std::ptrdiff_t i) const noexcept
    {
        return i >= 0 && static_cast<std::size_t>(i) < end() ? kept_[static_cast<std::size_t>(i) - first_] : 0.0f;
    }
    // No sample before i is asked for again; they go once they are many.
    void dropBefore(std::ptrdiff_t i)
    {
        if (i <= 0)
            return;
        const std::size_t drop = std::min(static_cast<std::size_t>(i), end()) - first_;
        if (drop < (std::size_t{1} << 16) || drop < kept_.size() / 2)
            return;
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_ += drop;
    }

private:
    std::vector<float> kept_;
    std::size_t first_ = 0;
};

// A tone whose period is a few samples long, or one above the range, looks
// to YIN like one of two, three or four times its period, or sits between
// two whole lags and reads up to half a semitone off: an octave, a fifth or
// a semitone is another pitch. The spectrum tells. When its strongest
// partial's period is a few samples (its frequency above shortHz) and YIN's
// pitch is not a fundamental under it (no partial of its own there, or no
// whole number of times below it), that partial is the tone: its frequency,
// placed between bins by a parabola through the log powers. std::nullopt
// when the strongest partial lies below shortHz.
std::optional<double> toneFromSpectrum(std::span<const kiss_fft_cpx> spectrum, double binHz, double yinHz, double shortHz)
{
    auto power = [&](std::size_t k) { return double(spectrum[k].r) * spectrum[k].r + double(spectrum[k].i) * spectrum[k].i; };
    std::size_t peak = 1;
    for (std::size_t k = 1; k + 1 < spectrum.size(); ++k)
        if (power(k) > power(peak))
            peak = k;
    if (peak * binHz < shortHz)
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

// The rate the tracker analyses sound at: brought down by a whole factor
// from above 32 kHz, as pitches heard here stay below 4 kHz.
int factorFor(double sampleRate)
{
    return std::max(1, static_cast<int>(sampleRate / 16000));
}

// YIN's choice in one frame.
struct Period {
    std::size_t lag = 0;     // the whole lag of the dip
    double samples = 0;      // the period, placed between lags
    double aperiodicity = 1;
};

} // namespace

struct PitchTracker::State {
    int factor = 1;
    double rate = 0;
    // The offset filter: a microphone's offset from zero would count as
    // loudness everywhere, silence included, so what moves slower than about
    // 10 Hz is taken out.
    double keep = 0;
    double previous = 0;
    double level = 0;
    // Filtered samples at the recording's rate, for bringing it down; the
    // analysis samples; and how far each has come.
    std::vector<double> taps;
    Stretch filtered;
    std::size_t decimated = 0;
    Stretch x;
    std::size_t next = 0; // the next frame

    std::size_t window = 0, maxLag = 0, minLag = 0, hop = 0, size = 0;
    // How far before and after its centre a frame reads samples.
    std::size_t before = 0, after = 0;
    Fftr forward, inverse;
    std::vector<float> a, b, corr;
    std::vector<kiss_fft_cpx> fa, fb;
    std::vector<double> diff, norm;

    std::size_t changeWindow = 0, changeSize = 0, bins = 0;
    Fftr changeFft;
    std::vector<float> hann, c;
    std::vector<kiss_fft_cpx> spectrum;
    std::vector<std::complex<double>> last, beforeLast;

    std::vector<Frame> out;
    std::size_t unvoiced = 0; // frames at the end of out, none voiced

    void decimateOne()
    {
        const auto centre = static_cast<std::ptrdiff_t>(decimated) * factor;
        double acc = 0;
        for (int k = -kHalfTaps; k <= kHalfTaps; ++k)
            acc += taps[static_cast<std::size_t>(k + kHalfTaps)] * filtered.at(centre + k);
        x.push(static_cast<float>(acc));
        ++decimated;
    }

    // The frames whose samples have all come, or at the end every frame left.
    void frames(bool atEnd)
    {
        const std::size_t count = x.end() == 0 ? 0 : (x.end() + hop - 1) / hop;
        while (next < count && (atEnd || next * hop + after < x.end())) {
            out.push_back(frame(next++));
            unvoiced = out.back().voiced ? 0 : unvoiced + 1;
            if (unvoiced > 2 * kKeptUnvoiced)
                out.erase(out.end() - static_cast<std::ptrdiff_t>(kKeptUnvoiced) - 1);
        }
        x.dropBefore(static_cast<std::ptrdiff_t>(next * hop) - static_cast<std::ptrdiff_t>(before));
    }

    Frame frame(std::size_t f);
    double spectralChange(std::size_t centre);
    std::optional<Period> yinPeriod(std::size_t centre);
    double levelAround(std::size_t centre, std::size_t block) const;
};

PitchTracker::PitchTracker(double sampleRate) : state_(std::make_unique<State>())
{
    if (!(sampleRate >= kLowestSampleRate))
        throw std::invalid_argument("sample rate too low");
    State& s = *state_;
    s.factor = factorFor(sampleRate);
    s.rate = sampleRate / s.factor;
    s.keep = 1 - 2 * std::numbers::pi * 10 / sampleRate;
    if (s.factor > 1)
        s.taps = lowPass(s.factor);

    const double rate = s.rate;
    s.window = static_cast<std::size_t>(std::lround(kWindowSeconds * rate));
    s.maxLag = static_cast<std::size_t>(std::ceil(rate / kLowestPitchHz));
    s.minLag = std::max<std::size_t>(2, static_cast<std::size_t>(rate / kHighestPitchHz));
    s.hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kHop * rate)));
    s.size = 64;
    while (s.size < s.window + s.maxLag + 2)
        s.size *= 2;
    s.forward = makeFftr(static_cast<int>(s.size), false);
    s.inverse = makeFftr(static_cast<int>(s.size), true);
    s.a.resize(s.size);
    s.b.resize(s.size);
    s.corr.resize(s.size);
    s.fa.resize(s.size / 2 + 1);
    s.fb.resize(s.size / 2 + 1);
    s.diff.resize(s.maxLag + 2);
    s.norm.resize(s.maxLag + 2);

    // The spectrum's change: complex-domain departure from the course of the
    // two frames before, over the band where voices and whistles have their
    // partials.
    s.changeWindow = static_cast<std::size_t>(std::lround(kChangeSeconds * rate));
    s.changeSize = 64;
    while (s.changeSize < s.changeWindow)
        s.changeSize *= 2;
    s.changeFft = makeFftr(static_cast<int>(s.changeSize), false);
    s.hann.resize(s.changeWindow);
    s.c.assign(s.changeSize, 0.0f);
    for (std::size_t i = 0; i < s.changeWindow; ++i)
        s.hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) / s.changeWindow));
    s.bins = std::min(s.changeSize / 2, static_cast<std::size_t>(5000.0 * s.changeSize / rate));
    s.spectrum.resize(s.changeSize / 2 + 1);
    s.last.resize(s.bins + 1);
    s.beforeLast.resize(s.bins + 1);

    s.before = std::max({s.window, s.changeWindow, s.maxLag + s.hop}) + 1;
    s.after = s.window + s.maxLag + s.changeWindow + s.hop + 2;
}

PitchTracker::~PitchTracker() = default;

void PitchTracker::add(std::span<const float> samples)
{
    State& s = *state_;
    for (const float sample : samples) {
        // A sample that is not finite holds the one before, so that it
        // neither runs on through the filter nor clicks.
        const double in = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : s.previous;
        s.level = in - s.previous + s.keep * s.level;
        s.previous = in;
        if (s.factor == 1) {
            s.x.push(static_cast<float>(s.level));
            continue;
        }
        s.filtered.push(static_cast<float>(s.level));
        while (s.decimated * static_cast<std::size_t>(s.factor) + kHalfTaps < s.filtered.end())
            s.decimateOne();
        s.filtered.dropBefore(static_cast<std::ptrdiff_t>(s.decimated) * s.factor - kHalfTaps);
    }
    s.frames(false);
}

std::vector<Frame> PitchTracker::finish()
{
    State& s = *state_;
    if (s.factor > 1) {
        const std::size_t count = (s.filtered.end() + static_cast<std::size_t>(s.factor) - 1) / static_cast<std::size_t>(s.factor);
        while (s.decimated < count)
            s.decimateOne();
    }
    s.frames(true);
    return std::move(s.out);
}

// Frame f is centred on sample f * hop.
Frame PitchTracker::State::frame(std::size_t f)
{
    const std::size_t centre = f * hop;
    Frame frame;
    frame.time = static_cast<double>(centre) / rate;
    frame.change = spectralChange(centre);
    const std::optional<Period> period = yinPeriod(centre);
    if (!period)
        return frame;
    frame.aperiodicity = period->aperiodicity;
    double hz = rate / period->samples;
    const double shortHz = std::min(kHighestPitchHz * (1 - kHalfSemitone), rate / kFewSamples);
    const std::optional<double> fromSpectrum = toneFromSpectrum(spectrum, rate / static_cast<double>(changeSize), hz, shortHz);
    if (fromSpectrum)
        hz = *fromSpectrum;
    frame.pitch = 69 + 12 * std::log2(hz / 440.0);
    frame.voiced = frame.aperiodicity < kVoicedThreshold && (period->lag > minLag || fromSpectrum) && period->lag < maxLag
        && hz <= kHeardShare * rate;
    // The level over half a hop, so that the short dip between two
    // repeated notes shows, but over at least a whole period, so that
    // the wave's own swing does not.
    frame.level = levelAround(centre, frame.voiced ? std::max<std::size_t>(hop / 2, period->lag) : hop / 2);
    return frame;
}

// How far the spectrum around centre left the course of the two frames
// before: a complex-domain departure over the band where voices and
// whistles have their partials. Leaves the spectrum for the pitch.
double PitchTracker::State::spectralChange(std::size_t centre)
{
    const auto from = static_cast<std::ptrdiff_t>(centre) - static_cast<std::ptrdiff_t>(changeWindow / 2);
    for (std::size_t i = 0; i < changeWindow; ++i)
        c[i] = hann[i] * x.at(from + static_cast<std::ptrdiff_t>(i));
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
    return total > 0 ? departure / total : 0;
}

// YIN over the window around centre: std::nullopt when it is silent.
std::optional<Period> PitchTracker::State::yinPeriod(std::size_t centre)
{
    const auto start = static_cast<std::ptrdiff_t>(centre) - static_cast<std::ptrdiff_t>(window / 2);
    for (std::size_t i = 0; i < size; ++i) {
        a[i] = i < window ? x.at(start + static_cast<std::ptrdiff_t>(i)) : 0.0f;
        b[i] = i <= window + maxLag ? x.at(start + static_cast<std::ptrdiff_t>(i)) : 0.0f;
    }
    double e0 = 0;
    for (std::size_t i = 0; i < window; ++i)
        e0 += double(a[i]) * a[i];
    if (e0 < 1e-10)
        return std::nullopt;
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
    Period period{best, static_cast<double>(best), norm[best]};
    if (best > 1 && best + 1 <= maxLag + 1) {
        const double l = norm[best - 1];
        const double m = norm[best];
        const double r = norm[best + 1];
        const double curve = l - 2 * m + r;
        if (curve > 0)
            period.samples += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
    }
    return period;
}

// The level in dB of full scale over block samples around centre.
double PitchTracker::State::levelAround(std::size_t centre, std::size_t block) const
{
    const auto blockStart = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(centre) - static_cast<std::ptrdiff_t>(block / 2));
    double energy = 0;
    for (std::size_t i = 0; i < block; ++i) {
        const double v = x.at(blockStart + static_cast<std::ptrdiff_t>(i));
        energy += v * v;
    }
    return 10 * std::log10(energy / static_cast<double>(std::max<std::size_t>(1, block)) + 1e-12);
}

std::vector<Frame> trackPitch(std::span<const float> samples, double sampleRate)
{
    PitchTracker tracker(sampleRate);
    tracker.add(samples);
    return tracker.finish();
}

} // namespace tavrena::audioin

namespace tavrena {

double highestHeardHz(double sampleRate)
{
    return audioin::kHeardShare * sampleRate / audioin::factorFor(sampleRate);
}

} // namespace tavrena
