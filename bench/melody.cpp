/*
 * Generates repeatable melody text from a small seeded generator. Every choice in a line is drawn
 * through next(), which advances one shared state, so adding, removing or reordering a draw
 * changes all the text after it. makeMelody() starts from the default seed and joins lines until
 * the next one would not fit.
 */
#include "melody.h"

#include <array>

namespace tavrena::bench {

namespace {

// Weighted so that quarters and eighths dominate, as they do in real tunes.
constexpr std::array<std::string_view, 16> kDurations = {
    "4", "4", "4", "4", "8", "8", "8", "8", "16", "16", "16", "2", "2", "32", "32", "1"};
constexpr std::string_view kLetters = "cdefgab";

} // namespace

// Returns 0 to below - 1; below must not be zero, because it is the divisor.
std::uint32_t MelodyWriter::next(std::uint32_t below)
{
    // splitmix64: fast, and the same sequence on every platform.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z % below);
}

void MelodyWriter::appendLine(std::string& out, std::string_view lineBreak)
{
    const std::uint32_t tokens = 55 + next(11);
    for (std::uint32_t i = 0; i < tokens; ++i) {
        if (i > 0)
            out += ' ';
        out += kDurations[next(kDurations.size())];
        const bool dotted = next(10) == 0;
        // One token in eight is a pause, such as "4.-", which takes neither letter nor octave.
        if (next(8) == 0) {
            if (dotted)
                out += '.';
            out += '-';
            continue;
        }
        if (dotted)
            out += '.';
        const char letter = kLetters[next(kLetters.size())];
        // E and B are never sharpened.
        if (letter != 'e' && letter != 'b' && next(4) == 0)
            out += '#';
        out += letter;
        out += static_cast<char>('1' + next(3));
    }
    out += lineBreak;
}

std::string makeMelody(std::size_t maxBytes, std::string_view lineBreak)
{
    MelodyWriter writer;
    std::string melody;
    std::string line;
    for (;;) {
        line.clear();
        writer.appendLine(line, lineBreak);
        // The line that does not fit is dropped whole, so a small maxBytes gives an empty string.
        if (melody.size() + line.size() > maxBytes)
            return melody;
        melody += line;
    }
}

} // namespace tavrena::bench
