#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/formats.h"
#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

namespace tavrena {

// Reads an iMelody object strictly, as it arrives in chunks of any size:
//
//   BEGIN:IMELODY
//   VERSION:1.2
//   FORMAT:CLASS1.0
//   NAME:Ode                         optional, as are COMPOSER, COPYRIGHT,
//   BEAT:120                         BEAT (25 to 900, else 120), STYLE (S0 to
//   MELODY:*4e2e2f2g2r3(*5c1.@2)     S2) and VOLUME (V0 to V15, V+, V-)
//   END:IMELODY
//
// BEGIN comes first and END last; VERSION (1.0 or 1.2) and FORMAT (CLASS1.0
// or CLASS2.0) are required before MELODY, which comes after every other
// field. Field names and these values may be of either case; a field named
// X-... is ignored, any other unknown field refused, and so is a field given
// twice. A line that starts with a space or a tab continues the line before
// it (a folded line), so a melody may span many lines; blank lines are
// skipped. Lines are cut by LineSplitter, a byte-order mark at the start skipped.
//
// The melody is a run of
//   notes    [*OCTAVE] ["#" | "&"] LETTER DURATION ["." | ":" | ";"]
//   rests    "r" DURATION ["." | ":" | ";"]
//   octaves  "*" OCTAVE on its own, which sets the octave of the notes after it
//   commands ledon ledoff vibeon vibeoff backon backoff V0..V15 V+ V-, ignored
//   repeats  "(" ... "@" COUNT ["V+" | "V-"] ")", not nested
// OCTAVE is 0 to 8, *4 until another is given; LETTER is c d e f g a b, "#"
// goes on c d f g a and "&" on d e g a b; DURATION is 0 (a whole note) to
// 5 (a 32nd), "." dots it. Blanks between the parts are allowed. Octave *4
// holds a = 880 Hz, so the composer's octave n is *(n + 3): "*5#c3" is
// Note{13, 8}. A repeat gives its notes COUNT times; COUNT 0, "for ever", once.
//
// Errors, each reported at the line and column where the bad part starts:
// a part that is none of these, a double-dotted (":") or two-thirds (";")
// length, which the composer has no way to write, a note outside the
// composer's octaves 1 to 3 once transposed, a repeat left open, nested or
// closed without one, repeats that would give more than kMaxRepeated notes,
// and the fields above out of place, missing or malformed.
class ImelodyReader final : public MelodyReader {
public:
    static constexpr int kDefaultBeat = 120;
    static constexpr std::size_t kMaxRepeated = std::size_t{1} << 20;
    // Of a field's value, this much is kept: more than any value but NAME's
    // needs, of which the start is kept.
    static constexpr std::size_t kKeptValueBytes = 256;

    // transpose moves every note by that many semitones, -kMaxTranspose to
    // kMaxTranspose (std::invalid_argument otherwise).
    explicit ImelodyReader(MelodyHandler& handler, int transpose = 0);

    void feed(std::string_view chunk) override;
    // Reads the last line, the one no break ends, and checks that the object
    // ended. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

private:
    // Where the object has got to.
    enum class Stage : std::uint8_t { Begin, Fields, Melody, End, After };
    // What the line being read is, folded lines included: nothing yet, a
    // field's name, its value, or the melody.
    enum class Logical : std::uint8_t { None, Key, Value, Melody };
    struct Repeat {
        std::size_t line;
        std::size_t column;
        std::vector<Note> notes;
        bool tooLong = false;
    };

    void piece(std::string_view bytes, bool ends);
    void byte(char c);
    void endKey();
    void endLogical();
    void field();
    void fieldError(std::string_view message);
    void melodyByte(char c);
    void endPart();
    void part(std::string_view text);
    void badPart();
    void give(Note note);
    void closeRepeat(std::string_view text);
    void endMelody();

    MelodyHandler& handler_;
    int transpose_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};

    std::size_t line_ = 1;
    // The bytes of the line read so far.
    std::size_t column_ = 0;
    bool continuing_ = false;
    Stage stage_ = Stage::Begin;
    Logical logical_ = Logical::None;
    // The field being read: where it starts, its first bytes, and the
    // bytes of its name and ":" among them.
    std::size_t fieldLine_ = 0;
    std::size_t fieldColumn_ = 0;
    std::string field_;
    std::size_t keyBytes_ = 0;
    // The fields seen, a bit each.
    unsigned seen_ = 0;
    std::string name_;
    int beat_ = kDefaultBeat;

    // The part of the melody being read and where it starts; bad_ when it
    // makes no part, and is read on to where such a run ends.
    std::string part_;
    std::size_t partLine_ = 0;
    std::size_t partColumn_ = 0;
    bool bad_ = false;
    // The count of a repeat whose digits run past the part kept.
    std::optional<std::uint64_t> cutCount_;
    int octave_ = 4;
    // The repeat open, at most one.
    std::vector<Repeat> repeat_;
    std::uint64_t repeated_ = 0;
};

// A tune's name as iMelody's NAME holds it: well-formed UTF-8 without
// control characters, every run of other bytes one space, spaces at either
// end gone, cut to kMaxImelodyNameBytes at a character's end so that the
// line stays within 75 bytes; "melody" when nothing is left.
//   imelodyName("Für\tElise\x01") == "Für Elise"
inline constexpr std::size_t kMaxImelodyNameBytes = 64;
std::string imelodyName(std::string_view text);

// Writes one iMelody object, version 1.2, CLASS1.0, STYLE S0, with CR LF
// line breaks; the melody's lines are folded before 75 bytes, between notes.
// A note outside octave *4 carries its octave, and so does the first note
// of *4 after one, so that phones that take the octave for one note and
// phones that keep it read the same notes:
//   ("Ode", 120, notes of "4e1 8#c2 2.- 4d1") gives
//   "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\nBEAT:120\r\n"
//   "STYLE:S0\r\nMELODY:e2*5#c3r1.*4d2\r\nEND:IMELODY\r\n"
class ImelodyWriter {
public:
    static constexpr std::size_t kLineBytes = 75;

    // name passes through imelodyName(); tempo is kMinTempo to kMaxTempo
    // (std::invalid_argument otherwise).
    ImelodyWriter(ByteSink& sink, std::string_view name, int tempo);
    ImelodyWriter(const ImelodyWriter&) = delete;
    ImelodyWriter& operator=(const ImelodyWriter&) = delete;

    // Throws std::invalid_argument for a note no composer token makes.
    void note(Note note);
    void finish();

    // Quarter notes a minute as written.
    int tempo() const noexcept { return tempo_; }

private:
    BufferedSink out_;
    int tempo_;
    std::size_t lineBytes_ = 0;
    int octave_ = 4;
};

} // namespace tavrena
