#include "tavrena/textfile.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <sys/stat.h>

#include "tavrena/fdio.h"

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

std::string readTextFile(const std::string& path, std::size_t capacity)
{
    const Descriptor fd = openForReading(path, OpenAs::RegularFile);
    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0)
        text.reserve(std::min(static_cast<std::size_t>(st.st_size) + 4096, capacity));
    LineSplitter splitter;
    const auto checkLength = [&] {
        if (text.size() + splitter.finish().size() > capacity)
            throw TextTooLong();
    };
    constexpr std::size_t kReadBytes = std::size_t{1} << 18;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
    while (!splitter.ended()) {
        std::size_t got = 0;
        try {
            got = readSome(fd.get(), buffer.get(), kReadBytes);
        } catch (const FileError&) {
            // A file that opens but cannot be read is, to whoever loads it,
            // one that cannot be opened.
            throw FileError("Cannot open file " + path);
        }
        if (got == 0)
            break;
        splitter.feed(std::string_view(buffer.get(), got), [&](std::string_view line) {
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
