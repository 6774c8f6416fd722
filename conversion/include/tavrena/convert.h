#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tavrena/error.h"
#include "tavrena/outputtext.h"

namespace tavrena {

// The lines a conversion reads: the window gives the input box's lines as
// shown, the command line a file's stored lines. Each line is 8-bit text
// without its line break; a view stays valid while the object lives.
class InputLines {
public:
    virtual ~InputLines() = default;
    // Every line, an empty last one included.
    virtual std::size_t count() const = 0;
    virtual std::string_view line(std::size_t i) const = 0;
};

// The lines of a text whose line breaks are all CR LF (see readText()).
// "8c2\r\n8d2" has the lines "8c2" and "8d2"; "" has the one line "".
class StoredLines : public InputLines {
public:
    explicit StoredLines(std::string_view text);
    std::size_t count() const override { return starts_.size(); }
    std::string_view line(std::size_t i) const override;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// The number of lines a conversion reads: all of them, less one when the
// last is empty. So "" gives 0, "8c2" and "8c2\r\n" give 1, "8c2\r\n\r\n" 2.
std::size_t lineCount(const InputLines& lines);

class Scan;

// The running note number as decimal text: starts at "1", counts up without
// ever formatting an integer.
class NoteNumber {
public:
    NoteNumber() = default;
    // Starts at first (1 or more) instead.
    explicit NoteNumber(std::uint64_t first);

    std::string_view text() const noexcept { return {digits_, length_}; }
    void next() noexcept;

private:
    friend void convertLine(std::string_view, Scan&, OutputText&);
    // The digits are followed by CR LF, so a note line's tail is one copy.
    char digits_[32] = {'1', '\r', '\n'};
    std::size_t length_ = 1;
};

// What a scan carries from line to line: the running number, and the lines
// already made for short tokens. A melody repeats a few dozen distinct
// tokens, so most of them cost a table lookup instead of a translation.
class Scan {
public:
    Scan();
    NoteNumber number;

    // A line without its number for a token of 1 to 7 bytes; key holds the
    // token's bytes and its length, so no token has the key 0. Each key has
    // two slots in a table of 2^kMadeBits and sits in one of them.
    struct Made {
        std::uint64_t key = 0;
        std::size_t length = 0;
        char line[16] = {};
    };
    static constexpr int kMadeBits = 12;

private:
    friend void convertLine(std::string_view, Scan&, OutputText&);
    std::unique_ptr<Made[]> made_;
};

// Translates one Nokia note token into one Siemens note line and appends it,
// with CR LF, to output. No validation: the token is read by position.
//   ("8#d2", "2") -> "Dis3(1/8)2\r\n"     ("4-", "3") -> "p  (1/4)3\r\n"
//   ("32e3", "6") -> "E 4(1/16)6\r\n"     ("16.#f2", "4") -> "Fis3(1/16)4\r\n"
// Throws ConversionError "'X' is not a valid integer value" when a token
// without "-" does not end in a digit X (X empty for an empty token), after
// having appended the upper-cased letter and "is" or " ".
void ntosconvert(std::string_view token, std::string_view number, OutputText& output);

// Converts one line: trims bytes 0..32 from both ends, cuts the rest at every
// single space (two spaces make an empty token, an empty line one empty
// token) and translates each token with scan's running number, which it
// counts on. The same as ntosconvert() on each token, only faster.
void convertLine(std::string_view line, Scan& scan, OutputText& output);

// How many tokens convertLine() makes of a line: one more than the spaces
// left after trimming. tokenCount(" 8c2  4- ") == 3.
std::size_t tokenCount(std::string_view line) noexcept;

// Converts lines 0 to n-1, numbering from 1 across lines. Stops at the first
// ConversionError, which passes through unchanged.
void NtoPart(std::size_t n, const InputLines& lines, OutputText& output);

// The Convert command: empties output, then NtoPart(lineCount(lines)).
//   "8c2 8#d2 4-" -> "C 3(1/8)1\r\nDis3(1/8)2\r\np  (1/4)3\r\n"
void convert(const InputLines& lines, OutputText& output);

} // namespace tavrena
