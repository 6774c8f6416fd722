/*
 * Wraps the system's calls on descriptors, with Descriptor closing what it owns. openForReading(),
 * the reading functions and writeAll() report failure as FileError; say() swallows it. readUpTo()
 * and readToEnd() repeat readSome(), which alone deals with interrupted reads and returns 0 only
 * at the end or for a zero size.
 */
#include "tavrena/fdio.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

Descriptor::~Descriptor()
{
    close();
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken over; without the self
        // check, assigning an object to itself would close the very file it should keep.
        close();
        fd_ = other.release();
    }
    return *this;
}

bool Descriptor::close() noexcept
{
    // Closing an empty Descriptor succeeds, so the destructor may follow an explicit close().
    // release() empties the object before the system call, so a number the system has since given
    // to another file is not closed by a second call.
    if (fd_ < 0)
        return true;
    // Linux releases the descriptor even when close() fails, so it is never retried.
    return ::close(release()) == 0;
}

Descriptor openForReading(const std::string& path, OpenAs as)
{
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is taken
    // off again once the file is known to be one that is accepted.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (as == OpenAs::RegularFile ? O_NONBLOCK : 0);
    Descriptor fd(::open(path.c_str(), flags));
    struct stat st {};
    bool accepted = fd.valid() && ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode);
    // F_SETFL ignores the access mode, so passing O_RDONLY alone just clears O_NONBLOCK.
    if (accepted && as == OpenAs::RegularFile)
        accepted = S_ISREG(st.st_mode) && ::fcntl(fd.get(), F_SETFL, O_RDONLY) == 0;
    if (!accepted)
        throw FileError("Cannot open file " + path);
    return fd;
}

std::size_t readSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw FileError("Stream read error");
    }
}

std::size_t readUpTo(int fd, char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const std::size_t more = readSome(fd, buffer + got, size - got);
        if (more == 0)
            break;
        got += more;
    }
    return got;
}

std::optional<off_t> rereadableFrom(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<off_t>(at);
}

std::string readToEnd(int fd)
{
    std::string bytes;
    char buffer[1 << 16];
    while (const std::size_t got = readSome(fd, buffer, sizeof buffer))
        bytes.append(buffer, got);
    return bytes;
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure, or the loop could spin forever. A short
        // one goes on: if 4 of 10 bytes are taken, the next call offers the remaining 6.
        if (put <= 0)
            throw FileError("Stream write error");
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

Descriptor fileHolding(std::string_view bytes)
{
    Descriptor file(::memfd_create("tavrena", MFD_CLOEXEC));
    if (!file.valid())
        throw FileError("Cannot create a temporary file");
    writeAll(file.get(), bytes);
    // Writing left the position behind the last byte, where a reader would find nothing.
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        throw FileError("Stream read error");
    return file;
}

// open() returns the lowest free number, so going up from 0 makes each /dev/null land on the
// closed descriptor itself; any other result ends the loop.
void protectFilesAtStart() noexcept
{
    // Open the wrong way round, so that reading or writing still fails as
    // on the closed stream.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd)
            break;
    std::signal(SIGXFSZ, SIG_IGN);
}

void say(int fd, std::string_view text) noexcept
{
    try {
        writeAll(fd, text);
    } catch (const FileError&) {
    }
}

} // namespace tavrena
