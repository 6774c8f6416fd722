#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavrena/wav.h"

namespace tavrena {

// One token of a melody read strictly: a note "DURATION [.] [#] LETTER OCTAVE"
// or a pause "DURATION [.] -", DURATION one of 1 2 4 8 16 32, LETTER one of
// c d e f g a b in either case, OCTAVE 1 to 3, and "#" only on c d f g a.
// It takes two bytes, so a melody that cannot be read twice is kept in
// memory at two bytes a note.
struct Note {
    static constexpr std::int8_t kPause = -1;

    // Semitones above c1 (a1 is 9, b3 is 35), or kPause.
    std::int8_t semitone = kPause;
    // The length in 64ths of a whole note: "32" is 2, "4." is 24, "1." is 96.
    std::uint8_t sixtyFourths = 0;

    bool isPause() const noexcept { return semitone == kPause; }
    friend bool operator==(Note, Note) = default;
};

//   parseNote("8#c2") == Note{13, 8}      parseNote("4.-") == Note{Note::kPause, 24}
//   parseNote("16.A1") == Note{9, 6}
//   parseNote("8c#2"), parseNote("8#e1"), parseNote("8c4"), parseNote("3c1"),
//   parseNote("8c2\t"), parseNote("") are all std::nullopt.
std::optional<Note> parseNote(std::string_view token) noexcept;

// The pitch a handset sounds: equal temperament with a1 = 880 Hz, so c1 is
// about 523.25 Hz, c3 about 2093 Hz and b3 about 3951 Hz. The semitone may
// lie outside the notes' 0 to 35 once transposed: frequencyOf(-12) is c1 an
// octave down, about 261.63 Hz.
double frequencyOf(int semitone) noexcept;

// Quarter notes a minute.
constexpr int kMinTempo = 25;
constexpr int kMaxTempo = 900;
constexpr int kDefaultTempo = 100;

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

// Below this a note is not heard as a tone.
constexpr double kLowestAudible = 20.0;

// Whether the note, shifted by transpose semitones, lies from kLowestAudible
// up to below half the sample rate, the highest tone the samples can hold.
// At 22,050 samples a second every note is, untransposed; b3 shifted up by 18
// semitones (about 11.2 kHz) is not.
bool isAudible(int semitone, int transpose, std::uint32_t sampleRate) noexcept;

// Reads a melody strictly, chunk by chunk. Lines end at CR LF, a lone LF or a
// lone CR (so LF CR is two breaks), and the text ends at its first zero byte.
// Within a line, notes are separated by runs of blank bytes (0 to 32: spaces,
// tabs and the other control characters) and of no-break spaces (byte 0xA0,
// which melodies copied from web pages carry); every other run of bytes is a
// token, and each token is either a Note or refused. Memory holds no line:
// only the first kKeptTokenBytes of a token that spans two chunks.
//
//   "8a1\xa0 8e2\t4-" is three notes; "8c2 8x2" is 8c2, then "8x2" refused
//   at line 1, column 5.
class MelodyScanner {
public:
    // No note is longer, so a token cut to this length is still refused.
    static constexpr std::size_t kKeptTokenBytes = 64;

    // Exceptions thrown here pass through feed() and finish() unchanged.
    class Handler {
    public:
        virtual void note(Note note) = 0;
        // line and column are 1-based; column is the byte position of the
        // token's first byte in the line as read. token holds the token's
        // first kKeptTokenBytes bytes at most; tokenLength() gives its length.
        virtual void notANote(std::size_t line, std::size_t column, std::string_view token) = 0;
        // A note that the transposition puts out of isAudible()'s range.
        // Unless overridden, it is refused like any token that is not a note.
        virtual void outOfRange(std::size_t line, std::size_t column, std::string_view token)
        {
            notANote(line, column, token);
        }

    protected:
        ~Handler() = default;
    };

    // transpose and sampleRate only decide which notes are out of range.
    explicit MelodyScanner(Handler& handler, int transpose = 0, std::uint32_t sampleRate = kSampleRate) noexcept;

    void feed(std::string_view chunk);
    // Reads the token the text ends with. Call once, after the last feed().
    void finish();
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept { return ended_; }

    // While a Handler call runs: where the token starts, counted in bytes
    // from the start of the text, and its whole length.
    std::uint64_t tokenOffset() const noexcept { return tokenStart_; }
    std::uint64_t tokenLength() const noexcept { return tokenLength_; }

private:
    void token(std::string_view text);

    Handler& handler_;
    int lowest_;
    int highest_;
    // Bytes fed before the current chunk.
    std::uint64_t fed_ = 0;
    std::uint64_t lineStart_ = 0;
    std::size_t line_ = 1;
    bool afterCR_ = false;
    bool ended_ = false;
    // A token the last chunk ended in the middle of.
    bool inToken_ = false;
    std::uint64_t tokenStart_ = 0;
    std::uint64_t tokenLength_ = 0;
    std::array<char, kKeptTokenBytes> kept_;
};

} // namespace tavrena
