#include "tavrena/soundfile.h"

#include "tavrena/fdio.h"
#include "tavrena/fileerror.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

} // namespace

struct SoundReader::State {
    Source source;
    std::FILE* spool = nullptr;
    std::unique_ptr<SNDFILE, Closer> file;
    SF_INFO info{};
    std::vector<float> block;

    ~State()
    {
        file.reset();
        if (spool != nullptr)
            std::fclose(spool);
    }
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
        SF_INFO info{};
        SNDFILE* tried = sf_open_virtual(&kIo, SFM_READ, &info, &peek);
        if (tried == nullptr && (probe.size() < kProbeBytes || sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT))
            throw NotSoundError(probe.empty() ? "it is empty" : reasonFor(sf_error(nullptr)));
        if (tried != nullptr)
            sf_close(tried);
    }

    if (seekable) {
        s.source = Source{nullptr, fd, here, static_cast<sf_count_t>(st.st_size - here), 0};
    } else {
        s.spool = std::tmpfile();
        if (s.spool == nullptr)
            throw FileError("Cannot create a temporary file");
        const int out = fileno(s.spool);
        std::string chunk = std::move(probe);
        sf_count_t total = 0;
        while (!chunk.empty()) {
            writeAll(out, chunk);
            total += static_cast<sf_count_t>(chunk.size());
            chunk = readUpTo(fd, kProbeBytes);
        }
        s.source = Source{nullptr, out, 0, total, 0};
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
            sum += s.block[static_cast<std::size_t>(f) * channels + c];
        out[static_cast<std::size_t>(f)] = std::clamp(sum / static_cast<float>(channels), -1.0f, 1.0f);
    }
    return static_cast<std::size_t>(frames);
}

SoundSamples readSound(int fd)
{
    SoundReader reader(fd);
    SoundSamples sound;
    sound.sampleRate = reader.sampleRate();
    // Room reserved is not yet memory used, so a header that promises too much costs nothing.
    sound.samples.reserve(std::min<std::size_t>(reader.expectedSamples(), std::size_t{1} << 28));
    std::vector<float> block(1 << 14);
    while (const std::size_t n = reader.read(block))
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return sound;
}

} // namespace tavrena
