#pragma once

#include <string_view>

#include "tavrena/trim.h"

// The pieces of a ringtone's notes that the reader and the players' check
// read alike; not for other code.
namespace tavrena::detail {

// The composer's c1 is c in this octave.
constexpr int kComposerC1Octave = 5;

// Blanks are ignored inside notes and settings as around them, and a
// no-break space (0xA0, which text copied from web pages carries) is one.
constexpr bool isRtttlBlank(char c) noexcept
{
    return isSpaceOrTab(c) || isNoBreakSpace(c);
}

// Digits without their leading zeros, but for the last digit.
constexpr std::string_view withoutLeadingZeros(std::string_view digits) noexcept
{
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    return digits;
}

// 1 2 4 8 16 32, leading zeros allowed; 0 for anything else.
constexpr int durationFrom(std::string_view digits) noexcept
{
    digits = withoutLeadingZeros(digits);
    if (digits.size() > 2)
        return 0;
    int value = 0;
    for (const char d : digits)
        value = value * 10 + (d - '0');
    return value >= 1 && value <= 32 && (value & (value - 1)) == 0 ? value : 0;
}

} // namespace tavrena::detail
