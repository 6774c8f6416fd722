#include "tavrena/wav.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrena {

namespace {

char* put16(char* out, std::uint16_t v) noexcept
{
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>(v >> 8);
    return out + 2;
}

char* put32(char* out, std::uint32_t v) noexcept
{
    return put16(put16(out, static_cast<std::uint16_t>(v & 0xFFFF)), static_cast<std::uint16_t>(v >> 16));
}

char* putTag(char* out, const char (&tag)[5]) noexcept
{
    std::memcpy(out, tag, 4);
    return out + 4;
}

} // namespace

std::array<char, 44> wavHeader(std::uint64_t sampleCount, std::uint32_t sampleRate) noexcept
{
    constexpr std::uint16_t kChannels = 1;
    constexpr std::uint16_t kBytesPerSample = 2;
    const auto dataBytes = static_cast<std::uint32_t>(sampleCount * kBytesPerSample);
    std::array<char, 44> header{};
    char* out = header.data();
    out = putTag(out, "RIFF");
    out = put32(out, 36 + dataBytes);
    out = putTag(out, "WAVE");
    out = putTag(out, "fmt ");
    out = put32(out, 16);
    out = put16(out, 1);
    out = put16(out, kChannels);
    out = put32(out, sampleRate);
    out = put32(out, sampleRate * kChannels * kBytesPerSample);
    out = put16(out, kChannels * kBytesPerSample);
    out = put16(out, 8 * kBytesPerSample);
    out = putTag(out, "data");
    put32(out, dataBytes);
    return header;
}

WavWriter::WavWriter(ByteSink& sink, std::uint64_t sampleCount, std::uint32_t sampleRate)
    : sink_(sink), announced_(sampleCount)
{
    if (sampleCount > kMaxWavSamples)
        throw Error("The melody is too long for a WAV file");
    const std::array<char, 44> header = wavHeader(sampleCount, sampleRate);
    sink_.write(std::string_view(header.data(), header.size()));
    block_ = std::make_unique_for_overwrite<char[]>(kBlockBytes);
}

void WavWriter::write(std::span<const std::int16_t> samples)
{
    if (samples.size() > announced_ - written_)
        throw Error("More samples than the WAV header announced");
    written_ += samples.size();
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), (kBlockBytes - used_) / 2);
        char* out = block_.get() + used_;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples.data(), 2 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                out = put16(out, static_cast<std::uint16_t>(samples[i]));
        }
        used_ += 2 * n;
        samples = samples.subspan(n);
        if (used_ == kBlockBytes)
            flush();
    }
}

void WavWriter::flush()
{
    sink_.write(std::string_view(block_.get(), used_));
    used_ = 0;
}

void WavWriter::finish()
{
    if (written_ != announced_)
        throw Error("Fewer samples than the WAV header announced");
    if (used_ != 0)
        flush();
}

} // namespace tavrena
