#include "tavrena/soundfile.h"

#include "tavrena/fdio.h"
#include "tavrena/fileerror.h"
#include "tavrena/temporaryfile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tavrena {

namespace {

constexpr std::size_t kProbeBytes = std::size_t{1} << 16;

// Points standard error at /dev/null while it lives: the MP3 decoder
// writes warnings of its own there.
class QuietErrors {
public:
    QuietErrors()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietErrors()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    int saved_ = -1;
};

// libsndfile's view of bytes: a block in memory, or a descriptor that
// seeks, from where it stood.
struct Source {
    const std::string* bytes = nullptr;
    int fd = -1;
    sf_count_t base = 0;
    sf_count_t size = 0;
    sf_count_t at = 0;
};

sf_count_t sourceLength(void* data)
{
    return static_cast<Source*>(data)->size;
}

sf_count_t sourceSeek(sf_count_t offset, int whence, void* data)
{
    auto* s = static_cast<Source*>(data);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to += s->at;
    else if (whence == SEEK_END)
        to += s->size;
    s->at = std::clamp<sf_count_t>(to, 0, s->size);
    return s->at;
}

sf_count_t sourceRead(void* out, sf_count_t count, void* data)
{
    auto* s = static_cast<Source*>(data);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, s->size - s->at);
    if (s->bytes != nullptr) {
        std::memcpy(out, s->bytes->data() + s->at, static_cast<std::size_t>(n));
        s->at += n;
        return n;
    }
    sf_count_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(s->fd, static_cast<char*>(out) + done, static_cast<std::size_t>(n - done),
                                    static_cast<off_t>(s->base + s->at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    s->at += done;
    return done;
}

sf_count_t sourceWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t sourceTell(void* data)
{
    return static_cast<Source*>(data)->at;
}

SF_VIRTUAL_IO kIo{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};

// libsndfile's reasons speak of files and pipes whatever went wrong; these say what it means here.
std::string reasonFor(int error)
{
    switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "its first bytes are no sound format known";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "the sound is in an encoding that cannot be decoded";
    default:
        return "the sound data is damaged or cut short";
    }
}

// Reads up to size bytes, fewer only at the end.
std::string readUpTo(int fd, std::size_t size)
{
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = readSome(fd, out.data() + done, size - done);
        if (got == 0)
            break;
        done += got;
    }
    out.resize(done);
    return out;
}

struct Closer {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

// A sample not finite is silence, whatever its sign, rather than a click
// at full scale.
float finiteOrSilence(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The layout of a plain WAV's samples, read from its header.
struct WavLayout {
    std::size_t dataStart = 0;   // where the samples begin in the bytes
    std::optional<std::uint64_t> dataBytes; // none when the writer could not know (0 or 0xFFFFFFFF)
    int channels = 0;
    int bytesPerSample = 0;
    bool isFloat = false;
    int sampleRate = 0;
};

// A WAV whose samples are plain integers or floats, found with all its
// header in the first bytes: such a stream reads from a pipe as it comes,
// with no copy. std::nullopt for any other (compressed samples, RF64, a
// header longer than the bytes), which libsndfile reads from a copy.
std::optional<WavLayout> plainWav(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    constexpr int kPcm = 1;
    constexpr int kFloat = 3;
    constexpr int kExtensible = 0xFFFE;
    // The rest of an extensible format's subformat: the standard base GUID.
    constexpr std::string_view kBaseGuid("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    std::optional<WavLayout> found;
    WavLayout layout;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            layout.dataStart = body;
            if (size != 0 && size != 0xFFFFFFFF)
                layout.dataBytes = size;
            found = layout;
            break;
        }
        if (id == "fmt ") {
            if (size < 16 || body + size > bytes.size())
                return std::nullopt;
            int tag = static_cast<int>(littleEndian(bytes, body, 2));
            if (tag == kExtensible) {
                if (size < 40 || bytes.substr(body + 26, 14) != kBaseGuid)
                    return std::nullopt;
                tag = static_cast<int>(littleEndian(bytes, body + 24, 2));
            }
            layout.channels = static_cast<int>(littleEndian(bytes, body + 2, 2));
            layout.sampleRate = static_cast<int>(std::min<std::uint32_t>(littleEndian(bytes, body + 4, 4), 0x7FFFFFFF));
            const auto blockAlign = static_cast<int>(littleEndian(bytes, body + 12, 2));
            const auto bits = static_cast<int>(littleEndian(bytes, body + 14, 2));
            layout.isFloat = tag == kFloat;
            layout.bytesPerSample = bits / 8;
            const bool plain = (tag == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                || (tag == kFloat && (bits == 32 || bits == 64));
            if (!plain || layout.channels < 1 || blockAlign != layout.channels * layout.bytesPerSample)
                return std::nullopt;
            haveFormat = true;
        }
        at = body + size + (size & 1);
    }
    return found;
}

// One sample of a plain WAV, as libsndfile scales it: integers over 2 to
// the power of their bits less one, 8-bit ones unsigned.
float wavSample(const WavLayout& layout, const char* at)
{
    const std::string_view bytes(at, static_cast<std::size_t>(layout.bytesPerSample));
    if (layout.isFloat) {
        if (layout.bytesPerSample == 4) {
            float value;
            const std::uint32_t bits = littleEndian(bytes, 0, 4);
            std::memcpy(&value, &bits, 4);
            return value;
        }
        const std::uint64_t bits = littleEndian(bytes, 0, 4) | std::uint64_t{littleEndian(bytes, 4, 4)} << 32;
        double value;
        std::memcpy(&value, &bits, 8);
        return static_cast<float>(value);
    }
    const int bits = 8 * layout.bytesPerSample;
    const std::uint32_t raw = littleEndian(bytes, 0, bytes.size());
    if (bits == 8)
        return static_cast<float>(static_cast<int>(raw) - 128) / 128.0f;
    // Sign-extended from its top bit.
    const std::int64_t value = static_cast<std::int64_t>(std::uint64_t{raw} << (64 - bits)) >> (64 - bits);
    return static_cast<float>(static_cast<double>(value) / static_cast<double>(std::int64_t{1} << (bits - 1)));
}

// A plain WAV read as it comes from a descriptor that cannot seek.
class WavStream {
public:
    WavStream(int fd, const WavLayout& layout, std::string&& probe)
        : fd_(fd), layout_(layout), pending_(std::move(probe)), at_(layout.dataStart), left_(layout.dataBytes)
    {
    }

    // Up to out.size() frames, each mixed down; 0 at the end.
    std::size_t read(std::span<float> out)
    {
        const auto frameBytes = static_cast<std::size_t>(layout_.channels * layout_.bytesPerSample);
        std::size_t want = out.size() * frameBytes;
        if (left_)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *left_ / frameBytes * frameBytes));
        while (pending_.size() - at_ < want) {
            pending_.erase(0, at_);
            at_ = 0;
            const std::size_t had = pending_.size();
            pending_.resize(std::max(want, kProbeBytes));
            const std::size_t got = readSome(fd_, pending_.data() + had, pending_.size() - had);
            pending_.resize(had + got);
            if (got == 0)
                break;
        }
        const std::size_t frames = std::min(want, pending_.size() - at_) / frameBytes;
        const auto perSample = static_cast<std::size_t>(layout_.bytesPerSample);
        for (std::size_t f = 0; f < frames; ++f) {
            const char* frame = pending_.data() + at_ + f * frameBytes;
            float sum = 0;
            for (std::size_t c = 0; c < static_cast<std::size_t>(layout_.channels); ++c)
                sum += finiteOrSilence(wavSample(layout_, frame + c * perSample));
            out[f] = std::clamp(sum / static_cast<float>(layout_.channels), -1.0f, 1.0f);
        }
        at_ += frames * frameBytes;
        if (left_)
            *left_ -= frames * frameBytes;
        return frames;
    }

private:
    int fd_;
    WavLayout layout_;
    std::string pending_; // bytes come, of which those from at_ are not yet read
    std::size_t at_;
    std::optional<std::uint64_t> left_;
};

} // namespace

struct SoundReader::State {
    Source source;
    std::optional<TemporaryFile> spool;
    std::unique_ptr<SNDFILE, Closer> file;
    std::optional<WavStream> wav;
    SF_INFO info{};
    std::vector<float> block;
};

SoundReader::SoundReader(int fd) : state_(std::make_unique<State>())
{
    State& s = *state_;
    struct stat st{};
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const bool seekable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && here >= 0;

    // The first bytes show whether it is sound at all, before the rest is read.
    std::string probe;
    if (seekable) {
        probe.resize(static_cast<std::size_t>(std::min<off_t>(st.st_size - here, kProbeBytes)));
        Source peek{nullptr, fd, here, static_cast<sf_count_t>(probe.size()), 0};
        probe.resize(static_cast<std::size_t>(sourceRead(probe.data(), static_cast<sf_count_t>(probe.size()), &peek)));
    } else {
        probe = readUpTo(fd, kProbeBytes);
    }
    {
        const QuietErrors quiet;
        Source peek{&probe, -1, 0, static_cast<sf_count_t>(probe.size()), 0};
        SNDFILE* tried = sf_open_virtual(&kIo, SFM_READ, &s.info, &peek);
        if (tried == nullptr && (probe.size() < kProbeBytes || sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT))
            throw NotSoundError(probe.empty() ? "it is empty" : reasonFor(sf_error(nullptr)));
        if (tried != nullptr)
            sf_close(tried);
    }

    if (seekable) {
        s.source = Source{nullptr, fd, here, static_cast<sf_count_t>(st.st_size - here), 0};
    } else if (const std::optional<WavLayout> layout = plainWav(probe); layout && layout->sampleRate > 0) {
        // libsndfile would seek to the end of the data and back.
        s.info = SF_INFO{};
        s.info.samplerate = layout->sampleRate;
        s.info.channels = layout->channels;
        if (layout->dataBytes)
            s.info.frames = static_cast<sf_count_t>(*layout->dataBytes / static_cast<std::uint64_t>(layout->channels * layout->bytesPerSample));
        s.wav.emplace(fd, *layout, std::move(probe));
        return;
    } else {
        s.spool.emplace();
        std::string chunk = std::move(probe);
        sf_count_t total = 0;
        while (!chunk.empty()) {
            s.spool->write(chunk);
            total += static_cast<sf_count_t>(chunk.size());
            chunk = readUpTo(fd, kProbeBytes);
        }
        s.source = Source{nullptr, s.spool->fd(), 0, total, 0};
    }

    const QuietErrors quiet;
    s.file.reset(sf_open_virtual(&kIo, SFM_READ, &s.info, &s.source));
    if (!s.file)
        throw NotSoundError(reasonFor(sf_error(nullptr)));
    if (s.info.channels < 1 || s.info.samplerate < 1)
        throw NotSoundError("it gives no channels or no sample rate");
}

SoundReader::~SoundReader() = default;

double SoundReader::sampleRate() const noexcept
{
    return state_->info.samplerate;
}

std::size_t SoundReader::expectedSamples() const noexcept
{
    return state_->info.frames > 0 ? static_cast<std::size_t>(state_->info.frames) : 0;
}

std::size_t SoundReader::read(std::span<float> out)
{
    State& s = *state_;
    if (s.wav)
        return s.wav->read(out);
    const auto channels = static_cast<std::size_t>(s.info.channels);
    s.block.resize(out.size() * channels);
    sf_count_t frames = 0;
    {
        const QuietErrors quiet;
        frames = sf_readf_float(s.file.get(), s.block.data(), static_cast<sf_count_t>(out.size()));
    }
    if (frames <= 0)
        return 0;
    for (sf_count_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += finiteOrSilence(s.block[static_cast<std::size_t>(f) * channels + c]);
        out[static_cast<std::size_t>(f)] = std::clamp(sum / static_cast<float>(channels), -1.0f, 1.0f);
    }
    return static_cast<std::size_t>(frames);
}

} // namespace tavrena
