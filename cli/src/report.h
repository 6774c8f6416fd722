#pragma once

#include <new>
#include <string>
#include <string_view>

#include "tavrena/fdio.h"

namespace tavrena {

inline constexpr std::string_view kProgram = "tavrena-convert";

// Writes "tavrena-convert: MESSAGE" and a line break to fd, in one write
// when memory allows.
inline void complain(int fd, std::string_view message) noexcept
{
    try {
        say(fd, std::string(kProgram) + ": " + std::string(message) + "\n");
    } catch (const std::bad_alloc&) {
        say(fd, kProgram);
        say(fd, ": ");
        say(fd, message);
        say(fd, "\n");
    }
}

} // namespace tavrena
