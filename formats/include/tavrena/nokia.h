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

// Reads a melody of composer tokens strictly, chunk by chunk, its lines cut
// by LineSplitter (a byte-order mark at the start skipped). Within a line,
// notes are separated by runs of the bytes separates() names: blank bytes
// (0 to 32) and no-break spaces (0xA0); every other run of bytes is a token,
// and each token is either a Note (parseNote()) or refused as
// "not a note: \"TOKEN\"" at the line and column of its first byte. Memory
// holds no line: only the first kKeptTokenBytes of a token that spans two
// chunks. Whether a note can be sounded, transposed, is for the code that
// sounds it. A composer text is one melody: no tuneStart() or tuneEnd().
//
//   "8a1\xa0 8e2\t4-" is three notes; "8c2 8x2" is 8c2, then "8x2" refused
//   at line 1, column 5.
class NokiaReader final : public MelodyReader {
public:
    // No note is longer, so a token cut to this length is still refused.
    static constexpr std::size_t kKeptTokenBytes = 64;

    explicit NokiaReader(MelodyHandler& handler) noexcept : handler_(handler) {}

    void feed(std::string_view chunk) override;
    // Reads the token the text ends with. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

    // While a handler call runs: where the token starts, counted in bytes
    // from the start of the text, and its whole length.
    std::uint64_t tokenOffset() const noexcept { return tokenStart_; }
    std::uint64_t tokenLength() const noexcept { return tokenLength_; }
    // The same call's line, column and token (its first kKeptTokenBytes).
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return tokenColumn_; }
    std::string_view text() const noexcept { return token_; }

private:
    void piece(std::string_view bytes, bool ends);
    void endToken();

    MelodyHandler& handler_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};
    std::size_t line_ = 1;
    // The bytes of the line read so far.
    std::size_t column_ = 0;
    // The token being read: where it starts, its length, and its first
    // kKeptTokenBytes bytes.
    std::size_t tokenColumn_ = 0;
    std::uint64_t tokenStart_ = 0;
    std::uint64_t tokenLength_ = 0;
    std::string token_;
};

// The notes of a melody held in memory, read by NokiaReader a slice at a
// time. Meant for a text already known to hold only notes: a token that is
// not one is passed over.
class TextNotes final : public NoteSource, public PlacedNoteSource {
public:
    explicit TextNotes(std::string_view text) noexcept : text_(text) { keep_.scanner = &scanner_; }
    TextNotes(const TextNotes&) = delete;
    TextNotes& operator=(const TextNotes&) = delete;

    std::optional<Note> next() override;
    std::optional<PlacedNote> nextPlaced() override;

private:
    struct Keep final : MelodyHandler {
        void note(Note n) override { notes.push_back({n, scanner->tokenOffset(), scanner->tokenLength()}); }
        void error(std::size_t, std::size_t, std::string_view) override {}
        const NokiaReader* scanner = nullptr;
        std::vector<PlacedNote> notes;
    };

    std::string_view text_;
    Keep keep_;
    NokiaReader scanner_{keep_};
    std::size_t taken_ = 0;
    bool finished_ = false;
};

// The notes and pauses of a text, as NokiaReader reads them: a token that is
// not one is not counted.
//   countNotes("8c2 4-\r\n8x2") == 2
std::size_t countNotes(std::string_view text);

// Writes composer tokens a line at a time: the tokens of a line separated by
// single spaces, each line ended with CR LF.
class NokiaWriter {
public:
    explicit NokiaWriter(ByteSink& sink) noexcept : out_(sink) {}
    NokiaWriter(const NokiaWriter&) = delete;
    NokiaWriter& operator=(const NokiaWriter&) = delete;

    // Throws std::invalid_argument for a note no token makes.
    void note(Note note);
    void endLine();
    // Passes on what is buffered; a line not yet ended stays open.
    void finish();

private:
    BufferedSink out_;
    bool lineStarted_ = false;
};

} // namespace tavrena
