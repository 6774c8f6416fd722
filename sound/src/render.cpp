#include "tavrena/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tavrena {

namespace {

// Points in a period table. Reading it by linear interpolation leaves errors
// more than 80 dB below the tone, far under what the band-limiting removes.
constexpr std::size_t kPeriodPoints = 2048;

std::int16_t toSample(double value) noexcept
{
    return static_cast<std::int16_t>(value < 0 ? value - 0.5 : value + 0.5);
}

} // namespace

double frequencyOf(int semitone) noexcept
{
    return 880.0 * std::exp2((semitone - 9) / 12.0);
}

bool isAudible(int semitone, int transpose, std::uint32_t sampleRate) noexcept
{
    const double hertz = frequencyOf(semitone + transpose);
    return hertz >= kLowestAudible && hertz < sampleRate / 2.0;
}

std::uint64_t samplesAt(std::uint64_t sixtyFourths, int tempo) noexcept
{
    // A 64th lasts 240 / 64 / tempo seconds, i.e. 82687.5 / tempo samples;
    // the halves are kept exact by counting in half samples.
    const auto t = static_cast<std::uint64_t>(tempo);
    return (sixtyFourths * (std::uint64_t{kSampleRate} * 240 * 2 / 64) + t) / (2 * t);
}

MelodySound::MelodySound(NoteSource& notes, int tempo, int transpose)
    : notes_(notes), tempo_(tempo), transpose_(transpose)
{
    if (!isTranspose(transpose))
        throw std::out_of_range("transposition beyond two octaves");
}

// One period of the square wave at this pitch: the sum of its odd harmonics
// (4/pi) sin(k x) / k for every k whose frequency is below half the sample
// rate, with the first point repeated at the end for the interpolation.
const float* MelodySound::period(int pitch)
{
    std::vector<float>& table = periods_[static_cast<std::size_t>(pitch + kMaxTranspose)];
    if (table.empty()) {
        const double hertz = frequencyOf(pitch);
        table.resize(kPeriodPoints + 1);
        for (std::size_t i = 0; i < kPeriodPoints; ++i) {
            const double x = 2 * std::numbers::pi * static_cast<double>(i) / kPeriodPoints;
            double sum = 0;
            for (int k = 1; k * hertz < kSampleRate / 2.0; k += 2)
                sum += std::sin(k * x) / k;
            table[i] = static_cast<float>(4 / std::numbers::pi * sum);
        }
        table[kPeriodPoints] = table[0];
    }
    return table.data();
}

void MelodySound::tempo(int tempo) noexcept
{
    base_ = end_;
    sixtyFourths_ = 0;
    tempo_ = tempo;
}

void MelodySound::start(Note note)
{
    sixtyFourths_ += note.sixtyFourths;
    const std::uint64_t end = base_ + samplesAt(sixtyFourths_, tempo_);
    count_ = end - end_;
    end_ = end;
    at_ = 0;
    fade_ = std::min(kFadeSamples, count_ / 2);
    if (note.isPause()) {
        table_ = nullptr;
        return;
    }
    const int pitch = note.semitone + transpose_;
    table_ = period(pitch);
    cyclesPerSample_ = frequencyOf(pitch) / kSampleRate;
}

void MelodySound::tone(std::span<std::int16_t> out)
{
    for (std::int16_t& sample : out) {
        // The phase from the sample's own index, not a running sum, so
        // rounding never builds up over a long note.
        const double cycles = static_cast<double>(at_) * cyclesPerSample_;
        const double point = (cycles - static_cast<double>(static_cast<std::uint64_t>(cycles))) * kPeriodPoints;
        const auto i = std::min(static_cast<std::size_t>(point), kPeriodPoints - 1);
        const double value = table_[i] + (table_[i + 1] - table_[i]) * (point - static_cast<double>(i));
        double gain = 1.0;
        if (at_ < fade_)
            gain = (static_cast<double>(at_) + 0.5) / static_cast<double>(fade_);
        else if (count_ - at_ <= fade_)
            gain = (static_cast<double>(count_ - at_) - 0.5) / static_cast<double>(fade_);
        sample = toSample(value * kLevel * gain);
        ++at_;
    }
}

std::size_t MelodySound::read(std::span<std::int16_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        if (at_ == count_) {
            const std::optional<Note> note = notes_.next();
            if (!note)
                break;
            start(*note);
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count_ - at_, out.size() - done));
        const std::span<std::int16_t> part = out.subspan(done, n);
        if (table_ != nullptr) {
            tone(part);
        } else {
            std::fill(part.begin(), part.end(), std::int16_t{0});
            at_ += n;
        }
        done += n;
    }
    return done;
}

MelodyRenderer::MelodyRenderer(ByteSink& sink, int tempo, std::uint64_t totalSixtyFourths, int transpose)
    : MelodyRenderer(sink, tempo, TotalSamples{samplesAt(totalSixtyFourths, tempo)}, transpose)
{
}

MelodyRenderer::MelodyRenderer(ByteSink& sink, int tempo, TotalSamples total, int transpose)
    : writer_(sink, total.count), sound_(next_, tempo, transpose)
{
}

void MelodyRenderer::play(Note note)
{
    next_.note = note;
    for (;;) {
        const std::size_t n = sound_.read(block_);
        writer_.write(std::span<const std::int16_t>(block_.data(), n));
        if (n < block_.size())
            return;
    }
}

} // namespace tavrena
