#pragma once

#include <string_view>

namespace tavrena {

// The bytes a line is trimmed of: 0 to 32, the space and every control
// character below it. Bytes above 127 are never blank.
constexpr bool isBlank(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The line without its leading and trailing blank bytes; the same bytes
// inside it stay. trimmed(" \t8c2 4-\x01 ") == "8c2 4-".
constexpr std::string_view trimmed(std::string_view line) noexcept
{
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

} // namespace tavrena
