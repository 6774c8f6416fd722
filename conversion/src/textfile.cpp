#include "tavrena/textfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

const char* LineSplitter::nextStop(const char* p, const char* end) noexcept
{
    // Almost every byte of a melody is above '\r'; one compare rejects it.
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

std::string readTextFile(const std::string& path)
{
    const std::string cannotOpen = "Cannot open file " + path;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw FileError(cannotOpen);
    std::string bytes;
    if (S_ISREG(st.st_mode))
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileError(cannotOpen);
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return readText(bytes);
}

} // namespace tavrena
