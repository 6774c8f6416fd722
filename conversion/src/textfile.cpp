/*
 * Gathers text into one string with CR LF after each complete line, from bytes in memory or from a
 * file read in chunks. Both readers hand their bytes to a LineSplitter, whose callback appends
 * complete lines; the unfinished last line stays with the splitter until finish() gives it, and
 * goes in without a break. The file reader measures the text plus that pending line after each
 * chunk, so an oversized file stops early.
 */
#include "tavrena/textfile.h"

#include <bit>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrena {

const char* LineSplitter::nextStop(const char* p, const char* end) noexcept
{
    // Almost every byte of a melody is above '\r': sixteen at a time are
    // rejected with a few instructions, and only a block holding a low byte
    // is looked at byte by byte.
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The unsigned minimum with 13 equals the byte only for bytes 0 to 13, so bytes above 127
        // do not count as low. In a block starting "ab\tc\n" the lowest bits set are 2 and 4: the
        // tab fails the test below and its bit is cleared, then the line feed at 4 is returned.
        unsigned lows = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, low), bytes)));
        for (; lows != 0; lows &= lows - 1) {
            const char* const at = p + std::countr_zero(lows);
            if (*at == '\n' || *at == '\r' || *at == '\0')
                return at;
        }
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        const char c = *p;
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == '\0'))
            return p;
    }
    return end;
}

std::string readText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 16);
    LineSplitter splitter;
    splitter.feed(bytes, [&](std::string_view line) {
        text.append(line);
        text.append("\r\n");
    });
    text.append(splitter.finish());
    return text;
}

namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 18;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string readTextFile(const std::string& path, std::size_t capacity)
{
    const std::string cannotOpen = "Cannot open file " + path;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw FileError(cannotOpen);
    std::string text;
    // Only a regular file's size foretells the length of its text; the 4096 leaves some room for
    // added CRs.
    if (S_ISREG(st.st_mode))
        text.reserve(std::min(static_cast<std::size_t>(st.st_size) + 4096, capacity));
    LineSplitter splitter;
    const auto checkLength = [&] {
        // Exactly capacity bytes still pass: with a capacity of 10, "abcd\r\n" and 4 pending bytes
        // fit, while 5 pending bytes throw.
        if (text.size() + splitter.finish().size() > capacity)
            throw TextTooLong();
    };
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
    while (!splitter.ended()) {
        const ssize_t got = ::read(fd.get(), buffer.get(), kReadBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileError(cannotOpen);
        if (got == 0)
            break;
        splitter.feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)), [&](std::string_view line) {
            text.append(line);
            text.append("\r\n");
        });
        checkLength();
    }
    checkLength();
    text.append(splitter.finish());
    return text;
}

} // namespace tavrena
