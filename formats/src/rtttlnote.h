#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "noteletters.h"
#include "tavrena/formats/piece.h"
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

// A note as written, without blanks: [DURATION] LETTER [#] [.] [OCTAVE] [.],
// or with the dot right after the duration, as composer text puts it
// ("16.e5").
struct WrittenNote {
    // The duration given, or the default.
    int duration;
    // Semitones above c of the letter, -1 for a pause.
    int letter;
    char letterByte;
    bool sharp;
    bool dotBeforeOctave;
    bool dotAfterOctave;
    // The octave digit given, -1 for none.
    int octave;
    bool dotAfterDuration = false;

    bool dotted() const noexcept { return dotAfterDuration || dotBeforeOctave || dotAfterOctave; }
};

// The note s writes, or nullopt when it is none: a duration that is not
// 1 to 32, no letter, a sharp on a pause, an octave of two digits, or bytes
// left over.
inline std::optional<WrittenNote> writtenNote(std::string_view s, int defaultDuration) noexcept
{
    TokenCursor at{s};
    WrittenNote note{defaultDuration, 0, 0, false, false, false, -1};
    const std::string_view d = at.digits();
    if (!d.empty() && (note.duration = durationFrom(d)) == 0)
        return std::nullopt;
    note.dotAfterDuration = !d.empty() && at.next() == '.';
    at.i += note.dotAfterDuration;
    note.letterByte = at.next();
    note.letter = letterSemitone(note.letterByte);
    if (note.letter == -2)
        return std::nullopt;
    ++at.i;
    note.sharp = at.next() == '#';
    if (note.sharp && note.letter == -1)
        return std::nullopt;
    at.i += note.sharp;
    note.dotBeforeOctave = !note.dotAfterDuration && at.next() == '.';
    at.i += note.dotBeforeOctave;
    if (const std::string_view o = withoutLeadingZeros(at.digits()); o.size() > 1)
        return std::nullopt;
    else if (o.size() == 1)
        note.octave = o[0] - '0';
    note.dotAfterOctave = !note.dotAfterDuration && !note.dotBeforeOctave && at.next() == '.';
    at.i += note.dotAfterOctave;
    if (at.i != s.size())
        return std::nullopt;
    return note;
}

} // namespace tavrena::detail
