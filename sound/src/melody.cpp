/*
 * Turns melody text into notes and checks them against the audible range. The scanner cuts the
 * chunks it is fed into tokens, and token() sends each to parseNote() and then to one of three
 * handler calls. A token cut off by a chunk's end waits in kept_ until a later feed() or finish()
 * completes it, so finish() must follow the last chunk. Positions count from the start of the
 * whole text, not of a chunk.
 */
#include "tavrena/melody.h"

#include <algorithm>
#include <cmath>

#include "tavrena/trim.h"

namespace tavrena {

std::optional<Note> parseNote(std::string_view token) noexcept
{
    std::size_t i = 0;
    // Past the end this gives a zero byte, which matches nothing tested for below, so short tokens
    // need no length checks.
    auto next = [&]() noexcept { return i < token.size() ? token[i] : '\0'; };

    int duration = 0;
    // Two digits are tried first, or "16c1" would be taken as duration 1 followed by a stray 6.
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
    // Each duration divides both 64 and 96 exactly, so nothing is rounded: "16." gives 96 / 16 =
    // 6.
    const auto length = static_cast<std::uint8_t>((dotted ? 96 : 64) / duration);

    if (next() == '-')
        return i + 1 == token.size() ? std::optional<Note>(Note{Note::kPause, length}) : std::nullopt;

    const bool sharp = next() == '#';
    if (sharp)
        ++i;
    // Exactly a letter and an octave must be left, which also keeps both reads below within the
    // token.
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
    return 880.0 * std::exp2((semitone - 9) / 12.0);
}

namespace {

// The value of a run of decimal digits, leading zeros allowed, if no greater
// than most; nothing for an empty run or any other character.
std::optional<int> decimalUpTo(std::string_view text, int most) noexcept
{
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long run of digits is refused before value can overflow.
        if (value > most)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int> parseTempo(std::string_view text) noexcept
{
    const std::optional<int> value = decimalUpTo(text, kMaxTempo);
    if (!value || *value < kMinTempo)
        return std::nullopt;
    return value;
}

std::optional<int> parseTranspose(std::string_view text) noexcept
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    const std::optional<int> value = decimalUpTo(text, kMaxTranspose);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

bool isAudible(int semitone, int transpose, std::uint32_t sampleRate) noexcept
{
    const double hertz = frequencyOf(semitone + transpose);
    return hertz >= kLowestAudible && hertz < sampleRate / 2.0;
}

namespace {

// Bytes that separate tokens: the blanks a line is trimmed of, and the
// no-break space.
bool separates(char c) noexcept
{
    // Where char is signed, byte 0xA0 is negative and would never equal 0xA0 without the cast.
    return isBlank(c) || static_cast<unsigned char>(c) == 0xA0;
}

} // namespace

// Pitch rises with the semitone, so the audible notes form one unbroken range and two bounds
// describe it. At 22,050 samples a second, a transpose of 18 leaves 0 to 34. If no note is audible
// the range stays empty, 0 to -1, and every note is out of range.
MelodyScanner::MelodyScanner(Handler& handler, int transpose, std::uint32_t sampleRate) noexcept
    : handler_(handler), lowest_(0), highest_(-1)
{
    for (int semitone = 0; semitone < 36; ++semitone) {
        if (!isAudible(semitone, transpose, sampleRate))
            continue;
        if (highest_ < lowest_)
            lowest_ = semitone;
        highest_ = semitone;
    }
}

void MelodyScanner::token(std::string_view text)
{
    const std::size_t column = static_cast<std::size_t>(tokenStart_ - lineStart_) + 1;
    // A token longer than the text kept of it is refused unparsed, since its beginning alone
    // proves nothing.
    const std::optional<Note> note = tokenLength_ == text.size() ? parseNote(text) : std::nullopt;
    if (!note)
        handler_.notANote(line_, column, text);
    else if (!note->isPause() && (note->semitone < lowest_ || note->semitone > highest_))
        handler_.outOfRange(line_, column, text);
    else
        handler_.note(*note);
}

void MelodyScanner::feed(std::string_view chunk)
{
    const char* const begin = chunk.data();
    const char* const end = begin + chunk.size();
    const char* p = begin;
    const std::uint64_t base = fed_;
    fed_ += chunk.size();
    if (ended_)
        return;
    if (inToken_) {
        const char* stop = p;
        while (stop != end && !separates(*stop))
            ++stop;
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(tokenLength_, kKeptTokenBytes));
        // Only what still fits is copied, while the length counts everything: 60 bytes kept and 10
        // more copy 4 and give a length of 70.
        const std::size_t more = std::min(static_cast<std::size_t>(stop - p), kKeptTokenBytes - kept);
        std::copy_n(p, more, kept_.begin() + static_cast<std::ptrdiff_t>(kept));
        tokenLength_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
        // No separator yet, so the token may go on in the next chunk.
        if (p == end)
            return;
        inToken_ = false;
        token(std::string_view(kept_.data(), kept + more));
    }
    while (p != end) {
        const char c = *p;
        if (!separates(c)) {
            afterCR_ = false;
            const char* stop = p + 1;
            while (stop != end && !separates(*stop))
                ++stop;
            tokenStart_ = base + static_cast<std::uint64_t>(p - begin);
            tokenLength_ = static_cast<std::uint64_t>(stop - p);
            const std::size_t kept = std::min(static_cast<std::size_t>(stop - p), kKeptTokenBytes);
            if (stop == end) {
                std::copy_n(p, kept, kept_.begin());
                inToken_ = true;
                return;
            }
            token(std::string_view(p, kept));
            p = stop;
            continue;
        }
        const std::uint64_t next = base + static_cast<std::uint64_t>(p - begin) + 1;
        // Zero is itself a separator, so a token right before it has already been reported.
        if (c == '\0') {
            ended_ = true;
            return;
        }
        if (c == '\n' || c == '\r') {
            // The LF of a CR LF adds no line but still moves lineStart_, so column 1 is the byte
            // after it. afterCR_ is a member because the pair may be split between chunks.
            if (!(c == '\n' && afterCR_))
                ++line_;
            lineStart_ = next;
        }
        afterCR_ = c == '\r';
        ++p;
    }
}

void MelodyScanner::finish()
{
    if (!inToken_)
        return;
    inToken_ = false;
    token(std::string_view(kept_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(tokenLength_, kKeptTokenBytes))));
}

} // namespace tavrena
