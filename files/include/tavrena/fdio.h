#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "tavrena/fileerror.h"

namespace tavrena {

// Owns an open descriptor and closes it when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when close() reports an error (a write that failed late).
    bool close() noexcept;

private:
    int fd_ = -1;
};

// What openForReading() accepts besides regular files.
enum class OpenAs {
    // Pipes, terminals and devices too, as a command's INPUT may be.
    AnyButFolder,
    // Regular files only: a FIFO, a device or a socket is refused at once,
    // without waiting for a writer to appear.
    RegularFile,
};

// Opens path for reading. Throws FileError "Cannot open file PATH" when it
// cannot be opened or is not what `as` accepts (a folder never is).
Descriptor openForReading(const std::string& path, OpenAs as);

// Reads up to size bytes, retrying when a signal interrupts; 0 at the end.
// Throws FileError "Stream read error".
std::size_t readSome(int fd, char* buffer, std::size_t size);

// Reads up to size bytes, fewer only at the end, as readSome() does:
// the first bytes of a pipe, however they arrive.
std::size_t readUpTo(int fd, char* buffer, std::size_t size);

// Where the reading of a regular file stands, so that it can be read again
// from there; std::nullopt for a pipe, a terminal or a device, which cannot.
std::optional<off_t> rereadableFrom(int fd);

// Reads everything up to the end, as readSome() does.
std::string readToEnd(int fd);

// Writes all of bytes to fd, retrying short writes. Throws FileError
// "Stream write error" when the descriptor refuses them.
void writeAll(int fd, std::string_view bytes);

// A nameless file in memory holding bytes, read from its start: text made
// from a song or a recording then reads as any INPUT does. Throws FileError.
Descriptor fileHolding(std::string_view bytes);

// For a program's start, before it opens anything. Opens /dev/null on each
// of descriptors 0 to 2 that is closed: a file opened later would take that
// number, and messages or output meant for the standard stream would be
// written over it. Reading or writing the stream fails as it did while it
// was closed. Ignores SIGXFSZ, so that a file-size limit (ulimit -f)
// fails a write, which then reports "Stream write error" and cleans up,
// instead of ending the program half way through.
void protectFilesAtStart() noexcept;

// Writes a message to a descriptor that may be gone (standard error closed):
// nowhere is left to report that, and the exit status still tells.
void say(int fd, std::string_view text) noexcept;

} // namespace tavrena
