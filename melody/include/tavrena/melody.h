#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrena {

// The composer's notes run from c1, semitone 0, to b3.
constexpr int kHighestSemitone = 35;
constexpr int kSemitones = kHighestSemitone + 1;

// One note of a melody: a pitch or a pause, and its length. A pause is its
// own kind, so a transposition may move a pitch anywhere without it ever
// passing for a pause.
struct Note {
    struct Pause {};
    static constexpr Pause kPause{};

    // A pause of no length.
    constexpr Note() noexcept = default;
    constexpr Note(std::int8_t pitch, std::uint8_t length) noexcept : semitone(pitch), sixtyFourths(length), pause(false)
    {
    }
    constexpr Note(Pause, std::uint8_t length) noexcept : sixtyFourths(length) {}

    bool isPause() const noexcept { return pause; }
    friend bool operator==(Note, Note) = default;

    // Semitones above c1 (a1 is 9, b3 is kHighestSemitone; a transposed
    // note may lie outside); 0 for a pause.
    std::int8_t semitone = 0;
    // The length in 64ths of a whole note: "32" is 2, "4." is 24, "1." is 96.
    std::uint8_t sixtyFourths = 0;
    bool pause = true;
};

// The notes of a melody, handed out one at a time.
class NoteSource {
public:
    // std::nullopt when there is no note to play now.
    virtual std::optional<Note> next() = 0;

protected:
    ~NoteSource() = default;
};

// A note and the bytes of its token in the text it was read from.
struct PlacedNote {
    Note note;
    std::uint64_t offset;
    std::uint64_t length;
};

// The notes of a melody read from a text, each with its place, handed out
// one at a time.
class PlacedNoteSource {
public:
    // The next note with its place; std::nullopt after the last.
    virtual std::optional<PlacedNote> nextPlaced() = 0;

protected:
    ~PlacedNoteSource() = default;
};

// A note's length as a duration (1 to 32) and a dot.
struct Length {
    int duration;
    bool dotted;
};

// duration is 1, 2, 4, 8, 16 or 32: a shift, not a division.
constexpr std::uint8_t sixtyFourthsOf(int duration, bool dotted) noexcept
{
    return static_cast<std::uint8_t>((dotted ? 96 : 64) >> std::countr_zero(static_cast<unsigned>(duration)));
}

// std::nullopt for a length no duration and dot make, e.g. 5.
constexpr std::optional<Length> lengthOf(std::uint8_t sixtyFourths) noexcept
{
    const bool dotted = sixtyFourths % 3 == 0;
    const unsigned plain = dotted ? sixtyFourths / 3u * 2 : sixtyFourths;
    if (plain < 2 || plain > 64 || (plain & (plain - 1)) != 0)
        return std::nullopt;
    // plain is a power of two: a shift, not a division.
    return Length{64 >> std::countr_zero(plain), dotted};
}

// "c", "c#" ... "b": a pitch class spelled with sharps only.
constexpr std::string_view kPitchNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// A composer token: a note "DURATION [.] [#] LETTER OCTAVE" or a pause
// "DURATION [.] -", DURATION one of 1 2 4 8 16 32, LETTER one of c d e f g a
// b in either case, OCTAVE 1 to 3, and "#" only on c d f g a.
//   parseNote("8#c2") == Note{13, 8}      parseNote("4.-") == Note{Note::kPause, 24}
//   parseNote("16.A1") == Note{9, 6}
//   parseNote("8c#2"), parseNote("8#e1"), parseNote("8c4"), parseNote("3c1"),
//   parseNote("8c2\t"), parseNote("") are all std::nullopt.
std::optional<Note> parseNote(std::string_view token) noexcept;

// Appends the note's composer token, the one parseNote() reads back:
//   Note{13, 8} gives "8#c2", Note{Note::kPause, 24} "4.-", Note{4, 6} "16.e1".
// Throws std::invalid_argument for a note no token makes (a pitch outside
// 0 to kHighestSemitone, a length that is no duration with or without a dot).
void appendNokiaToken(std::string& out, Note note);
std::string nokiaToken(Note note);

// Whether a composer token makes the note, as appendNokiaToken() asks;
// checkComposerNote() throws std::invalid_argument "a note no composer token
// makes" for one that none makes.
bool isComposerNote(Note note) noexcept;
void checkComposerNote(Note note);

// The notes as one line of composer tokens, separated by single spaces:
//   tokenLine({Note{4, 16}, Note{13, 8}, Note{Note::kPause, 48}}) == "4e1 8#c2 2.-"
// Throws as appendNokiaToken() does.
std::string tokenLine(std::span<const Note> notes);

// The MIDI note number of the composer's c1 (a1 = 880 Hz is note 81).
constexpr int kMidiNoteOfC1 = 72;

// A whole number in decimal digits only, leading zeros allowed, from lowest
// to highest (both at least 0), for the numbers options and settings take:
//   parseDecimal("007", 1, 16) == 7     parseDecimal("0", 1, 16), ("17", 1, 16),
//   ("+7", 1, 16), (" 7", 1, 16) and ("", 1, 16) are std::nullopt.
std::optional<int> parseDecimal(std::string_view text, int lowest, int highest) noexcept;

// Quarter notes a minute.
constexpr int kMinTempo = 25;
constexpr int kMaxTempo = 900;
constexpr int kDefaultTempo = 100;
// A ringtone's tempo (RTTTL, Smart Messaging) when it gives none.
constexpr int kDefaultRingtoneTempo = 63;

constexpr bool isTempo(long bpm) noexcept { return bpm >= kMinTempo && bpm <= kMaxTempo; }
// Throws std::invalid_argument "tempo outside 25 to 900" unless isTempo(bpm).
void checkTempo(int bpm);
// The nearest tempo within kMinTempo to kMaxTempo: clampedTempo(1000) == 900.
constexpr int clampedTempo(long bpm) noexcept
{
    return static_cast<int>(bpm < kMinTempo ? kMinTempo : bpm > kMaxTempo ? kMaxTempo : bpm);
}

// Decimal digits only, kMinTempo to kMaxTempo, leading zeros allowed: "100",
// "0100" and "000100" give 100, "025" gives 25; "24", "901", "+100", "1e2",
// " 100" and "" give std::nullopt.
std::optional<int> parseTempo(std::string_view text) noexcept;

// Semitones every note is shifted by, up or down.
constexpr int kMaxTranspose = 24;

// An optional sign, then decimal digits, -kMaxTranspose to kMaxTranspose:
// "12", "+12", "-7", "-0" and "007" are read; "25", "-25", "", "-", "1.5",
// " 3" and "3 " give std::nullopt.
std::optional<int> parseTranspose(std::string_view text) noexcept;

constexpr bool isTranspose(int semitones) noexcept { return semitones >= -kMaxTranspose && semitones <= kMaxTranspose; }
// Throws std::invalid_argument "transposition outside -24 to 24 semitones"
// unless isTranspose(semitones).
void checkTranspose(int semitones);

} // namespace tavrena
