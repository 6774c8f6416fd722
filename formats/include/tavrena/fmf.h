#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrena/formats.h"
#include "tavrena/formats/piece.h"
#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/rtttl.h"
#include "tavrena/sink.h"

namespace tavrena {

// Reads a Flipper Zero music file strictly, as it arrives in chunks of any
// size:
//
//   Filetype: Flipper Music Format
//   Version: 0
//   BPM: 120                      quarter notes a minute, kMinTempo to kMaxTempo
//   Duration: 4                   the length of a note that gives none, 1 to 128
//   Octave: 5                     the octave of a note that gives none, 0 to 16
//   Notes: 8C6, P, 16E5., 4A#5
//
// the lines in that order, each "KEY: VALUE" with blanks allowed around
// both; blank lines and lines whose first byte that is not a blank is "#"
// (comments) may come anywhere, and nothing else after Notes. A note is
//   [LENGTH] LETTER ["#" | "_"] [OCTAVE] [DOTS]
// without blanks, LENGTH 1 to 128, LETTER A to G or P for a pause in either
// case, "#" and "_" both sharps, which raise any letter but P a semitone
// ("E#5" is F5, "B#5" C6), OCTAVE 0 to 16, 0 or none taking Octave, DOTS
// any number of "." (each makes the note half again as long as it then
// was). Dots right after LENGTH are read too ("16.E5"), as people write them.
// Notes are separated by commas, blanks around them ignored; an empty
// Notes holds no notes. Lines are cut by LineSplitter, a byte-order mark at
// the start skipped.
//
// Octave 4 holds middle C, so the composer's octave n is n + 4: "C5" is
// c1, "8A#6" is Note{22, 8}. The Notes line is one tune, at BPM.
//
// Errors, each at the line and column where the bad part starts: a header
// line missing, out of order or malformed (after which the rest is not
// read), a part that is not a note, an empty note between commas, and what
// the composer has no way to write: a length other than 1, 2, 4, 8, 16 or
// 32, more than one dot, a note outside the composer's octaves 1 to 3 once
// transposed. The end of a file without its Notes line is an error there.
// Memory holds a few short pieces: the Notes line may be of any length.
class FmfReader final : public MelodyReader {
public:
    static constexpr int kMaxLength = 128;
    static constexpr int kMaxOctave = 16;
    // Of a header line, this much is kept: more than any header needs.
    static constexpr std::size_t kKeptLineBytes = 256;

    // transpose moves every note by that many semitones, -kMaxTranspose to
    // kMaxTranspose (std::invalid_argument otherwise).
    explicit FmfReader(MelodyHandler& handler, int transpose = 0);

    void feed(std::string_view chunk) override;
    // Reads the last line, the one no break ends, and checks that the file
    // had its Notes. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

private:
    // The lines, in the order they come; Skip after a bad header line.
    enum class Stage : std::uint8_t { Filetype, Version, Bpm, Duration, Octave, Notes, After, Skip };

    void piece(std::string_view bytes, bool ends);
    void headerByte(char c);
    void endLine();
    void field();
    void headerError(std::size_t column, std::string message);
    void noteItem(std::size_t commaColumn, bool last);
    void note(std::string_view item);

    MelodyHandler& handler_;
    int transpose_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};

    std::size_t line_ = 1;
    std::size_t column_ = 0;
    Stage stage_ = Stage::Filetype;
    // The line read so far, kKeptLineBytes of it at most, and where its first
    // byte that is not a blank stands (0 before it).
    std::string text_;
    std::size_t textColumn_ = 0;
    bool inNotes_ = false;
    // The note being read and the column of its first byte, blanks
    // included; the column of the comma before it, 0 for none.
    detail::Piece item_;
    std::size_t itemStart_ = 0;
    std::size_t comma_ = 0;

    int tempo_ = kDefaultTempo;
    int duration_ = 4;
    int octave_ = 5;
};

// Writes one Flipper music file, LF line breaks, its notes on one line
// separated by ", ": a note leaves out Duration and Octave, which are the
// duration and octave whose leaving out saves the most bytes, and its dot
// comes last. ("Ode", 120, notes of "4e1 4e1 8#c2 2.- 4.g1") gives
//   "Filetype: Flipper Music Format\nVersion: 0\nBPM: 120\nDuration: 4\n"
//   "Octave: 5\nNotes: E, E, 8C#6, 2P., G.\n"
// Reading it back gives the same notes.
class FmfWriter final : public MelodyWriter {
public:
    // defaults must have counted the notes; tempo is kMinTempo to kMaxTempo
    // (std::invalid_argument otherwise).
    FmfWriter(ByteSink& sink, int tempo, const RtttlDefaults& defaults);
    FmfWriter(const FmfWriter&) = delete;
    FmfWriter& operator=(const FmfWriter&) = delete;

    // Throws std::invalid_argument for a note no composer token makes.
    void note(Note note) override;
    void finish() override;

private:
    BufferedSink out_;
    int duration_;
    int octave_;
    bool first_ = true;
};

} // namespace tavrena
