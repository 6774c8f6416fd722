#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tavrena/error.h"
#include "tavrena/sink.h"

namespace tavrena {

constexpr std::uint32_t kSampleRate = 22050;

// The most samples a WAV file holds: its sizes are 32-bit, the RIFF size
// counting 36 header bytes besides the data. About 27 hours at kSampleRate.
constexpr std::uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

// The 44-byte header of a RIFF/WAVE file of sampleCount samples, PCM 16-bit
// mono, all fields little-endian. sampleCount must not exceed kMaxWavSamples.
std::string wavHeader(std::uint64_t sampleCount, std::uint32_t sampleRate = kSampleRate);

// Writes a WAV file front to back: the header, announcing the number of
// samples, then the samples in blocks as they come. Nothing is rewritten
// afterwards, so the sink may be a pipe, and memory holds one block.
class WavWriter {
public:
    // Writes the header at once. Throws Error "The melody is too long for a
    // WAV file" beyond kMaxWavSamples.
    WavWriter(ByteSink& sink, std::uint64_t sampleCount, std::uint32_t sampleRate = kSampleRate);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Throws Error when the samples would pass the announced count.
    void write(std::span<const std::int16_t> samples);

    // Passes on the buffered samples. Throws Error unless exactly the
    // announced number has been written, as when the input changed between
    // the pass that measured it and the one that plays it.
    void finish();

private:
    BufferedSink out_;
    std::uint64_t announced_;
    std::uint64_t written_ = 0;
};

} // namespace tavrena
