#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrena {

// The character that starts text in UTF-8, and its length in bytes; length
// 0 when the bytes there are no well-formed character (a stray byte, an
// overlong or cut sequence, a surrogate).
struct Utf8 {
    char32_t character = 0;
    std::size_t length = 0;
};

inline Utf8 utf8At(std::string_view text) noexcept
{
    if (text.empty())
        return {};
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return {};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        c = c << 6 | (byte(i) & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {};
    return {c, length};
}

inline void appendUtf8(std::string& out, char32_t c)
{
    const auto add = [&out](unsigned value) { out += static_cast<char>(value); };
    if (c < 0x80) {
        add(c);
    } else if (c < 0x800) {
        add(0xC0 | c >> 6);
        add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        add(0xE0 | c >> 12);
        add(0x80 | (c >> 6 & 0x3F));
        add(0x80 | (c & 0x3F));
    } else {
        add(0xF0 | c >> 18);
        add(0x80 | (c >> 12 & 0x3F));
        add(0x80 | (c >> 6 & 0x3F));
        add(0x80 | (c & 0x3F));
    }
}

} // namespace tavrena
