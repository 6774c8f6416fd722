#include "tavrena/quote.h"

namespace tavrena {

namespace {

// The length of the UTF-8 character that starts text, if it is a whole and
// well-formed one and no control character (C1, U+0080 to U+009F); else 0.
std::size_t printableCharacter(std::string_view text) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2)
            low = 0xA0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string escaped(std::string_view shown, TextBytes bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < shown.size();) {
        const char c = shown[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else if (bytes == TextBytes::Latin1 && byte >= 0xA0) {
            text += c;
        } else if (const std::size_t length = byte < 0x80 || bytes == TextBytes::Latin1
                                                  ? 0
                                                  : printableCharacter(shown.substr(i))) {
            text += shown.substr(i, length);
            i += length;
            continue;
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
        ++i;
    }
    return text;
}

std::string quoted(std::string_view piece, TextBytes bytes)
{
    constexpr std::size_t kShown = 40;
    std::string text = "\"";
    text += escaped(piece.substr(0, kShown), bytes);
    text += '"';
    if (piece.size() > kShown)
        text += "...";
    return text;
}

} // namespace tavrena
