#pragma once

#include <string_view>

namespace tavrena {

// The bytes a line is trimmed of: 0 to 32, the space and every control
// character below it. Bytes above 127 are never blank.
constexpr bool isBlank(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The blanks of ringtone and Siemens text, where every other byte below 32
// is text like any other: the space and the tab.
constexpr bool isSpaceOrTab(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// The no-break space in Latin-1 (0xA0), which melodies copied from web pages
// carry between their notes.
constexpr bool isNoBreakSpace(char c) noexcept
{
    return static_cast<unsigned char>(c) == 0xA0;
}

// The bytes that separate the notes of a melody read strictly: the blank
// bytes, and the no-break space.
constexpr bool separates(char c) noexcept
{
    return isBlank(c) || isNoBreakSpace(c);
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
