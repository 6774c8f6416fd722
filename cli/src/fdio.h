#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

#include "tavrena/atomicfile.h"

namespace tavrena {

// Writes a message to a descriptor that may be gone (standard error closed):
// nowhere is left to report that, and the exit status still tells.
inline void say(int fd, std::string_view text)
{
    try {
        writeAll(fd, text);
    } catch (const FileError&) {
    }
}

// Reads up to size bytes, retrying when a signal interrupts; 0 at the end.
// Throws FileError "Stream read error".
inline std::size_t readSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw FileError("Stream read error");
    }
}

} // namespace tavrena
