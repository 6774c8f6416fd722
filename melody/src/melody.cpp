/*
 * Turns composer tokens into Note values and back, and checks the numbers that go with a melody.
 * The length helpers in the header serve both directions, so a token written from a note parses
 * back to the same pitch and length. The parsers answer bad text with std::nullopt, whereas the
 * checks and the token writers throw std::invalid_argument. No state is kept between calls.
 */
#include "tavrena/melody.h"

#include <charconv>
#include <stdexcept>

namespace tavrena {

std::optional<Note> parseNote(std::string_view token) noexcept
{
    std::size_t i = 0;
    // Past the end this gives a zero byte, which matches none of the characters tested below, so a
    // short token needs no separate bounds checks.
    auto next = [&]() noexcept { return i < token.size() ? token[i] : '\0'; };

    int duration = 0;
    // The two-digit durations must be tried first: "16c1" would otherwise read as duration 1 and
    // fail on the "6".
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
    const std::uint8_t length = sixtyFourthsOf(duration, dotted);

    if (next() == '-')
        return i + 1 == token.size() ? std::optional<Note>(Note{Note::kPause, length}) : std::nullopt;

    const bool sharp = next() == '#';
    if (sharp)
        ++i;
    // Exactly a letter and an octave must be left, which rejects trailing bytes and makes both
    // reads below valid.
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
    // "8#c2" gives 0 + 12 + 1 = 13; the highest, "b3", gives 11 + 24 = 35.
    semitone += (octave - '1') * 12 + (sharp ? 1 : 0);
    return Note{static_cast<std::int8_t>(semitone), length};
}

bool isComposerNote(Note note) noexcept
{
    return lengthOf(note.sixtyFourths) && (note.isPause() || (note.semitone >= 0 && note.semitone <= kHighestSemitone));
}

void checkComposerNote(Note note)
{
    if (!isComposerNote(note))
        throw std::invalid_argument("a note no composer token makes");
}

std::string tokenLine(std::span<const Note> notes)
{
    std::string line;
    for (const Note note : notes) {
        if (!line.empty())
            line += ' ';
        appendNokiaToken(line, note);
    }
    return line;
}

void checkTempo(int bpm)
{
    if (!isTempo(bpm))
        throw std::invalid_argument("tempo outside " + std::to_string(kMinTempo) + " to " + std::to_string(kMaxTempo));
}

void checkTranspose(int semitones)
{
    if (!isTranspose(semitones))
        throw std::invalid_argument("transposition outside " + std::to_string(-kMaxTranspose) + " to " +
                                    std::to_string(kMaxTranspose) + " semitones");
}

void appendNokiaToken(std::string& out, Note note)
{
    // Checked before out is touched; from here length holds a value and a pitch lies in 0 to 35.
    checkComposerNote(note);
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    // "16.#c1", the longest token, takes 6 bytes.
    char token[6];
    char* end = std::to_chars(token, token + 2, length->duration).ptr;
    if (length->dotted)
        *end++ = '.';
    if (note.isPause()) {
        *end++ = '-';
    } else {
        // The table puts the sharp after the letter, a token before it: semitone 13 finds "c#"
        // and, with 13 / 12 = 1, becomes "#c2".
        const std::string_view name = kPitchNames[note.semitone % 12];
        if (name.size() == 2)
            *end++ = '#';
        *end++ = name[0];
        *end++ = static_cast<char>('1' + note.semitone / 12);
    }
    out.append(token, end);
}

std::string nokiaToken(Note note)
{
    std::string token;
    appendNokiaToken(token, note);
    return token;
}

std::optional<int> parseDecimal(std::string_view text, int lowest, int highest) noexcept
{
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after every digit stops a long number early, so value cannot overflow as long as
        // highest * 10 + 9 fits an int.
        if (value > highest)
            return std::nullopt;
    }
    if (value < lowest)
        return std::nullopt;
    return value;
}

std::optional<int> parseTempo(std::string_view text) noexcept
{
    return parseDecimal(text, kMinTempo, kMaxTempo);
}

std::optional<int> parseTranspose(std::string_view text) noexcept
{
    // parseDecimal() takes no sign, so one is removed here; a second, as in "+-3", fails there.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    const std::optional<int> value = parseDecimal(text, 0, kMaxTranspose);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

} // namespace tavrena
