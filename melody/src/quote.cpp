/*
 * Makes arbitrary bytes showable on one line by copying the printable ones and escaping the rest,
 * byte by byte or, in UTF-8, a whole character at a time.
 */
#include "tavrena/quote.h"

#include "tavrena/utf8.h"

namespace tavrena {

namespace {

// The length of the UTF-8 character that starts text, if it is a whole and
// well-formed one beyond ASCII and no control character (C1, U+0080 to
// U+009F); else 0.
std::size_t printableCharacter(std::string_view text) noexcept
{
    const Utf8 u = utf8At(text);
    // A failed decode leaves the character at 0, so it falls under the same limit as ASCII and the
    // C1 controls.
    return u.character < 0xA0 ? 0 : u.length;
}

} // namespace

std::string escaped(std::string_view shown, TextBytes bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < shown.size();) {
        const char c = shown[i];
        const auto byte = static_cast<unsigned char>(c);
        // Tested before the printable range, which would otherwise let both through unescaped.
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
            // The whole character is copied and skipped at once, so its later bytes are never
            // judged alone and escaped.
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
    // The cut counts bytes before escaping, so the result can be longer than 40, and a UTF-8
    // character split by the cut shows as \xHH.
    text += escaped(piece.substr(0, kShown), bytes);
    text += '"';
    if (piece.size() > kShown)
        text += "...";
    return text;
}

} // namespace tavrena
