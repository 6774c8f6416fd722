#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavrena/error.h"
#include "tavrena/melody.h"
#include "tavrena/quote.h"
#include "tavrena/tune.h"

namespace tavrena {

// What a melody reader finds, in the order of the text. Exceptions thrown here
// pass through the reader's feed() and finish() unchanged, so a handler that
// has seen enough errors may stop the reading by throwing.
class MelodyHandler {
public:
    // A tune begins, at tempo quarter notes a minute. Only texts that hold
    // tunes (RTTTL) call it and tuneEnd(); a Siemens text is one melody.
    virtual void tuneStart(std::string_view name, int tempo)
    {
        (void)name;
        (void)tempo;
    }
    virtual void note(Note note) = 0;
    virtual void tuneEnd() {}
    // A bad part of the text: line and column are 1-based, column being the
    // byte position in its line where the bad note or part starts.
    //   error(2, 7, "not a note: \"8x5\"")
    virtual void error(std::size_t line, std::size_t column, std::string_view message) = 0;

protected:
    ~MelodyHandler() = default;
};

// A format's reader: it takes the text or file in chunks of any size, as
// they arrive, and hands what it finds to its MelodyHandler.
//   reader.feed("8c1 4"); reader.feed("-"); reader.finish();  // 8c1, then 4-
class MelodyReader {
public:
    virtual ~MelodyReader() = default;
    virtual void feed(std::string_view chunk) = 0;
    // Reads what the last chunk left open. Call once, after the last feed().
    virtual void finish() = 0;
    // The text has ended (a zero byte, say): nothing more needs reading.
    virtual bool ended() const noexcept = 0;
};

// Hands a tune already in memory (found in a song or a recording) to
// handler as a reader of a file of that one tune would: tuneStart() with
// its name and tempo, its notes, tuneEnd().
void replay(const Tune& tune, MelodyHandler& handler);

// A format's writer: it takes a reader's findings as they come, and
// finish() writes what is left once the whole melody has been read. A
// writer gets only what was read without an error: error() throws it as a
// FormatError, so that a reading into a writer stops at its first error.
class MelodyWriter : public MelodyHandler {
public:
    virtual ~MelodyWriter() = default;
    void error(std::size_t line, std::size_t column, std::string_view message) override;
    virtual void finish() = 0;
};

// How every message about a place in a text begins: the text's name, the
// line and the column (1-based, the column a byte position in the line),
// each followed by ":", then a space. An empty name is left out, and so is a
// column of 0, for a message about a whole line:
//   placeOf("-", 2, 7) == "-:2:7: "   placeOf("", 2, 7) == "2:7: "   placeOf("song.txt", 3) == "song.txt:3: "
std::string placeOf(std::string_view name, std::size_t line, std::size_t column = 0);

// A reading error as one exception, for callers that stop at the first:
// what() is "LINE:COL: MESSAGE", e.g. "2:7: not a note: \"8x5\"".
class FormatError : public Error {
public:
    FormatError(std::size_t line, std::size_t column, std::string_view message);
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }

private:
    std::size_t line_;
    std::size_t column_;
};

} // namespace tavrena
