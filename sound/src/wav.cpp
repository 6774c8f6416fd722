/*
 * Streams 16-bit mono PCM as a WAV whose header goes out first, so the sample count must be known
 * beforehand: the constructor writes the header, write() refuses to pass the announced count and
 * finish() refuses to fall short of it.
 */
#include "tavrena/wav.h"

namespace tavrena {

namespace {

// Low byte first by shifting, as WAV wants it whatever the host's byte order.
void put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

std::string wavHeader(std::uint64_t sampleCount, std::uint32_t sampleRate)
{
    constexpr std::uint16_t kChannels = 1;
    constexpr std::uint16_t kBytesPerSample = 2;
    const auto dataBytes = static_cast<std::uint32_t>(sampleCount * kBytesPerSample);
    std::string header = "RIFF";
    // The RIFF size leaves out the tag and itself: 44 header bytes less 8 are 36, plus the data.
    put32(header, 36 + dataBytes);
    header += "WAVEfmt ";
    put32(header, 16);
    put16(header, 1);
    put16(header, kChannels);
    put32(header, sampleRate);
    put32(header, sampleRate * kChannels * kBytesPerSample);
    put16(header, kChannels * kBytesPerSample);
    put16(header, 8 * kBytesPerSample);
    header += "data";
    put32(header, dataBytes);
    return header;
}

WavWriter::WavWriter(ByteSink& sink, std::uint64_t sampleCount, std::uint32_t sampleRate)
    : out_(sink), announced_(sampleCount)
{
    if (sampleCount > kMaxWavSamples)
        throw Error("The melody is too long for a WAV file");
    out_ += wavHeader(sampleCount, sampleRate);
    out_.flush();
    out_.pending().reserve(BufferedSink::kBlockBytes);
}

void WavWriter::write(std::span<const std::int16_t> samples)
{
    // Subtracting cannot wrap, as written_ never passes announced_, while adding the two sizes
    // could.
    if (samples.size() > announced_ - written_)
        throw Error("More samples than the WAV header announced");
    written_ += samples.size();
    for (const std::int16_t sample : samples) {
        put16(out_.pending(), static_cast<std::uint16_t>(sample));
        out_.flushWhenFull();
    }
}

void WavWriter::finish()
{
    if (written_ != announced_)
        throw Error("Fewer samples than the WAV header announced");
    if (!out_.pending().empty())
        out_.flush();
}

} // namespace tavrena
