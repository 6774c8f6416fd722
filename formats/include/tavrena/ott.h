#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/error.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

namespace tavrena {

// The Smart Messaging ringtone (.ott), the bits a phone gets over SMS, most
// significant first: a count of command parts, "ringing tone programming"
// (0x25, a filler bit), optionally "unicode" (0x22, a filler bit: the title
// in 16-bit characters), "sound" (0x1D) with the song; filler bits to the
// byte's end, and the command end, a zero byte.
//
// The song: its type (basic, 1), the title's length (0 to 15) and its
// characters (ISO-8859-1), the number of patterns, then each pattern: a
// header (0, the pattern's id A to D, a loop value, the number of its
// instructions; 0 instructions replays the pattern of that id defined last)
// and its instructions, each a 3-bit id and its fields:
//   note 1: value (0 a pause, 1 c to 12 b), duration (0 a whole note to 5 a
//           32nd), specifier (0 none, 1 dotted, 2 double-dotted, 3 two-thirds)
//   scale 2: 0 to 3, a = 440, 880, 1760 or 3520 Hz; 1 (880 Hz) until one is given
//   style 3: natural, continuous or staccato
//   tempo 4: an index into kOttTempos; 63 a minute when none is given
//   volume 5: 0 to 15
// So the composer's octaves 1 to 3 are scales 1 to 3 (a = 880 to 3520 Hz),
// and the notes of scale 0 lie below them.

// Beats a minute, the only tempos the format holds.
inline constexpr std::array<int, 32> kOttTempos = {25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,
                                                   90,  100, 112, 125, 140, 160, 180, 200, 225, 250, 285,
                                                   320, 355, 400, 450, 500, 565, 635, 715, 800, 900};

// The index in kOttTempos of the tempo nearest bpm, the slower on a tie:
// kOttTempos[nearestOttTempo(120)] == 125.
int nearestOttTempo(int bpm) noexcept;

// A file that cannot be read. what() is "byte N: MESSAGE", N counted from
// the file's first byte:
//   "byte 0: not a Smart Messaging ringtone"
//   "byte 9: the file ends inside the song"
class OttError : public Error {
public:
    OttError(std::uint64_t offset, const std::string& message);

    std::uint64_t offset() const noexcept { return offset_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::uint64_t offset_;
    std::string message_;
};

struct OttTune {
    // In UTF-8.
    std::string title;
    // Beats a minute: the first tempo instruction's; later ones are ignored.
    int tempo = kDefaultRingtoneTempo;
    std::vector<Note> notes;

    // The notes as one line of composer tokens: "4e1 8#c2 2.-".
    std::string tokens() const;
};

// Reads a whole ringtone strictly; transpose (-kMaxTranspose to kMaxTranspose)
// moves every note first. Loop values are ignored: each pattern is read once
// where it stands. Throws OttError at the first error: the file's end where
// more is needed, a command part, song type, pattern header, instruction or
// field the format reserves or Tavrena does not read, a double-dotted or
// two-thirds length, a note outside the composer's octaves once
// transposed, a pattern replayed before it is defined, a command end that is
// not zero or bytes after it.
OttTune readOtt(std::string_view bytes, int transpose = 0);

// The most bytes a ringtone can take, so that a longer file cannot be one:
// a count of parts, the programming and unicode parts, the sound part with a
// title of 15 characters and 255 patterns of 255 notes, and the command end.
inline constexpr std::uint64_t kMaxOttBytes = 1 + 1 + 1 + (7 + 3 + 4 + 15 * 16 + 8 + 255 * (17 + 255 * 12) + 7) / 8 + 1;

// Reads a ringtone as readOtt() does, as it arrives in chunks, and hands
// its title (in UTF-8), tempo and notes on as one tune at finish(). Throws
// OttError as readOtt() would for the whole input, but as soon as the input
// passes kMaxOttBytes, so that an endless input is not read for nothing:
// /dev/zero gives "byte 1: not a Smart Messaging ringtone".
class OttReader final : public MelodyReader {
public:
    explicit OttReader(MelodyHandler& handler, int transpose = 0);

    void feed(std::string_view chunk) override;
    void finish() override;
    bool ended() const noexcept override { return false; }

private:
    MelodyHandler& handler_;
    int transpose_;
    std::string bytes_;
};

// A tune's name as a ringtone's title holds it, in ISO-8859-1 bytes: the
// characters of text (UTF-8) that the set has, printable and no space, every
// run of others, spaces among them, one space; spaces at either end gone;
// the first 15 characters; "melody" when nothing is left.
//   ottName("Für Elise — Op. 59") == "F\xfcr Elise Op. 5"
std::string ottName(std::string_view text);

// Writes one ringtone: a basic song of patterns of at most 255 instructions
// (ids A, B, C, D, A ... in turn, loop value 0), the first beginning with the
// tempo and the natural style, and a scale instruction before each note
// whose scale is not the last one's. Everything is written at finish().
//   ("Ode", 125, notes of "4e1") gives
//   02 4A 3A 4D 3D 91 94 04 00 09 1C C4 95 40 00
class OttWriter {
public:
    static constexpr std::size_t kPatternInstructions = 255;
    static constexpr std::size_t kMaxPatterns = 255;

    // name passes through ottName(); tempo (kMinTempo to kMaxTempo, else
    // std::invalid_argument) is written as the nearest the format holds.
    OttWriter(ByteSink& sink, std::string_view name, int tempo);
    OttWriter(const OttWriter&) = delete;
    OttWriter& operator=(const OttWriter&) = delete;

    // Throws std::invalid_argument for a note no composer token makes, and
    // Error "The melody is too long for a Smart Messaging ringtone" past
    // kMaxPatterns patterns.
    void note(Note note);
    void finish();

    // Beats a minute as written.
    int tempo() const noexcept { return kOttTempos[static_cast<std::size_t>(tempoIndex_)]; }

private:
    // An instruction's bits, right-aligned, and how many they are.
    struct Instruction {
        std::uint16_t bits;
        std::uint8_t size;
    };
    void add(Instruction instruction);

    ByteSink& sink_;
    std::string name_;
    int tempoIndex_;
    int scale_ = -1;
    std::vector<Instruction> instructions_;
};

} // namespace tavrena
