#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <string>

#include "tavrena/formats.h"
#include "tavrena/formats/piece.h"
#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/outputtext.h"
#include "tavrena/sink.h"

namespace tavrena {

// Reads the note lines the conversion writes, back into notes, as they arrive
// in chunks of any size. A line is LETTER ("A" to "G", or "H" for b), "is" or
// a space, the octave, "(1/" DURATION [.] ")" and the running number; a pause
// is "p  (1/" DURATION [.] ")" and the number:
//
//   "Cis3(1/8)1"  -> Note{13, 8}          "p  (1/4.)7" -> Note{Note::kPause, 24}
//   "H 2(1/16)3"  -> Note{11, 4}          "Eis2(1/4)2" -> f1, Note{5, 16}
//
// The octave is the composer's plus one, so it must be 2 to 4. DURATION is 1,
// 2, 4, 8, 16 or 32; letters and "is" may be of either case; spaces and tabs
// around a line are allowed and blank lines skipped. The running numbers are
// not checked. Lines are cut by LineSplitter, a byte-order mark at the start
// skipped. Memory stays the same whatever the length of a line.
class SiemensReader final : public MelodyReader {
public:
    explicit SiemensReader(MelodyHandler& handler) noexcept : handler_(handler) {}

    void feed(std::string_view chunk) override;
    // Reads the last line, the one no break ends. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

    // While a handler call runs: the line being read, the column where its
    // text starts, and the text without the blanks around it (of a line that
    // spans chunks, what the reader keeps: a long line's start). So a caller
    // can refuse a note for reasons of its own, where it stands.
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }
    std::string_view text() const noexcept { return text_; }

private:
    void piece(std::string_view bytes, bool ends);
    void line(std::string_view text);

    MelodyHandler& handler_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    std::string_view text_;
    // The line so far when it spans chunks.
    detail::Piece carry_;
};

// Writes notes as the conversion's note lines, numbered from 1: the bytes
// are exactly those the conversion writes for the notes' composer tokens.
//   Note{13, 8} gives "Cis3(1/8)1\r\n", then Note{Note::kPause, 24} "p  (1/4.)2\r\n"
// and Note{4, 2} (32e1) "E 2(1/16)3\r\n": a note loses its dot, and 32nds are
// written as 16ths but for a dotted pause.
class SiemensWriter {
public:
    explicit SiemensWriter(ByteSink& sink) noexcept : out_(sink) {}
    SiemensWriter(const SiemensWriter&) = delete;
    SiemensWriter& operator=(const SiemensWriter&) = delete;

    // Throws std::invalid_argument for a note no composer token makes.
    void note(Note note);
    void finish();

private:
    BufferedSink out_;
    std::uint64_t number_ = 1;
    std::string token_;
    OutputText line_;
};

} // namespace tavrena
