#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavrena/textfile.h"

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

// Equal temperament with a1 = 440 Hz: c1 is about 261.63 Hz, c3 about 1046.5 Hz.
double frequencyOf(int semitone) noexcept;

// Quarter notes a minute.
constexpr int kMinTempo = 25;
constexpr int kMaxTempo = 900;
constexpr int kDefaultTempo = 100;

// Decimal digits only, kMinTempo to kMaxTempo: "100" gives 100; "24", "901",
// "+100", "1e2", " 100" and "" give std::nullopt.
std::optional<int> parseTempo(std::string_view text) noexcept;

// Reads a melody strictly, chunk by chunk, by the converter's reading rule:
// the same lines (LineSplitter), each trimmed of bytes 0 to 32 at both ends
// and cut at every single space. Unlike the conversion, empty tokens (from
// doubled spaces or blank lines) are skipped, and every other token is either
// a Note or refused. Memory holds one line at most.
class MelodyScanner {
public:
    // Exceptions thrown here pass through feed() and finish() unchanged.
    class Handler {
    public:
        virtual void note(Note note) = 0;
        // line and column are 1-based; column is the byte position of the
        // token's first character in the line as read, before trimming.
        virtual void notANote(std::size_t line, std::size_t column, std::string_view token) = 0;

    protected:
        ~Handler() = default;
    };

    explicit MelodyScanner(Handler& handler) noexcept : handler_(handler) {}

    void feed(std::string_view chunk);
    // Reads the last line, the one no break ends. Call once, after the last feed().
    void finish();
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept { return splitter_.ended(); }

private:
    void scanLine(std::string_view line);

    Handler& handler_;
    LineSplitter splitter_;
    std::size_t line_ = 0;
};

} // namespace tavrena
