#include "tavrena/melody.h"

#include <cmath>

namespace tavrena {

namespace {

bool isTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

std::optional<Note> parseNote(std::string_view token) noexcept
{
    std::size_t i = 0;
    auto next = [&]() noexcept { return i < token.size() ? token[i] : '\0'; };

    int duration = 0;
    if (token.starts_with("16") || token.starts_with("32")) {
        duration = (token[0] - '0') * 10 + (token[1] - '0');
        i = 2;
    } else if (const char c = next(); c == '1' || c == '2' || c == '4' || c == '8') {
        duration = c - '0';
        i = 1;
    } else {
        return std::nullopt;
    }
    const bool dotted = next() == '.';
    if (dotted)
        ++i;
    const auto length = static_cast<std::uint8_t>((dotted ? 96 : 64) / duration);

    if (next() == '-')
        return i + 1 == token.size() ? std::optional<Note>(Note{Note::kPause, length}) : std::nullopt;

    const bool sharp = next() == '#';
    if (sharp)
        ++i;
    if (token.size() != i + 2)
        return std::nullopt;
    char letter = token[i];
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    int semitone = 0;
    switch (letter) {
    case 'c': semitone = 0; break;
    case 'd': semitone = 2; break;
    case 'e': semitone = 4; break;
    case 'f': semitone = 5; break;
    case 'g': semitone = 7; break;
    case 'a': semitone = 9; break;
    case 'b': semitone = 11; break;
    default: return std::nullopt;
    }
    // The handset has no e sharp or b sharp.
    if (sharp && (letter == 'e' || letter == 'b'))
        return std::nullopt;
    const char octave = token[i + 1];
    if (octave < '1' || octave > '3')
        return std::nullopt;
    semitone += (octave - '1') * 12 + (sharp ? 1 : 0);
    return Note{static_cast<std::int8_t>(semitone), length};
}

double frequencyOf(int semitone) noexcept
{
    return 440.0 * std::exp2((semitone - 9) / 12.0);
}

std::optional<int> parseTempo(std::string_view text) noexcept
{
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kMinTempo || value > kMaxTempo)
        return std::nullopt;
    return value;
}

void MelodyScanner::feed(std::string_view chunk)
{
    splitter_.feed(chunk, [this](std::string_view line) { scanLine(line); });
}

void MelodyScanner::finish()
{
    // The last line is read even when empty, so line numbers stay those of the
    // text; an empty line holds no token anyway.
    scanLine(splitter_.finish());
}

void MelodyScanner::scanLine(std::string_view line)
{
    ++line_;
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin != end && isTrimmed(line[begin]))
        ++begin;
    while (end != begin && isTrimmed(line[end - 1]))
        --end;
    while (begin < end) {
        std::size_t stop = line.find(' ', begin);
        if (stop == std::string_view::npos || stop > end)
            stop = end;
        if (stop != begin) {
            const std::string_view token = line.substr(begin, stop - begin);
            if (const std::optional<Note> note = parseNote(token))
                handler_.note(*note);
            else
                handler_.notANote(line_, begin + 1, token);
        }
        begin = stop + 1;
    }
}

} // namespace tavrena
