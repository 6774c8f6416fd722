#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tavrena/convert.h"
#include "tavrena/outputtext.h"
#include "tavrena/lines.h"

namespace tavrena {

// A conversion error with the 1-based number of the line it arose on.
class LineConversionError : public ConversionError {
public:
    LineConversionError(std::size_t line, const std::string& message) : ConversionError(message), line_(line) {}
    std::size_t line() const noexcept { return line_; }

private:
    std::size_t line_;
};

// Converts a text of any length as its bytes arrive: the stored lines, cut as
// LineSplitter cuts them and counted by the line-count rule, numbered from 1
// across lines, give exactly the bytes convert() gives for the whole text.
// Tokens are converted as soon as they are whole, so memory is bounded by the
// longest token, not the longest line: nothing else of a line is held but
// its blank bytes at the end of what has arrived, which the line's end may
// trim.
//
//   StreamConversion s;
//   s.feed("8c2 4", out);   // "C 3(1/8)1\r\n"
//   s.feed("-\r\n", out);   // "p  (1/4)2\r\n"
//   s.finish(out);          // nothing: an empty last line is not a line
class StreamConversion {
public:
    // Appends to output what chunk completes. On a malformed note, output
    // ends with its partial line and LineConversionError is thrown; the
    // object is then spent.
    void feed(std::string_view chunk, OutputText& output);
    // Converts the last line, the one no break ends, unless it is empty.
    void finish(OutputText& output);
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept { return splitter_.ended(); }

private:
    void piece(std::string_view bytes, bool ends, OutputText& output);
    void holdBlanks(std::string_view blanks);
    void endLine(OutputText& output);

    NumberedConversion scan_;
    LineSplitter splitter_;
    // The current line's bytes not converted yet: the start of a token and
    // the blank bytes after it, leading blank bytes never.
    std::string held_;
    // Spaces among the blank bytes at the end of held_; after two, the
    // conversion fails at the empty or blank token between them if anything
    // follows, so the rest need not be held.
    int heldSpaces_ = 0;
    bool lineStarted_ = false; // a byte above 32 has come
    bool lineHasBytes_ = false;
    std::size_t line_ = 1;
};

// Reads with read(buffer, size), which returns the number of bytes read, 0
// at the end, converts through a StreamConversion and hands the output to
// write() as it grows. On a malformed note, write() has had the output up to
// and including the failing note's partial line, and LineConversionError is
// thrown. Whatever read() or write() throws passes through.
void convertStream(const std::function<std::size_t(char*, std::size_t)>& read,
                   const std::function<void(std::string_view)>& write, std::size_t readBytes = std::size_t{1} << 16);

} // namespace tavrena
