#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/error.h"
#include "tavrena/outputtext.h"

namespace tavrena {

// A malformed note, e.g. "'e' is not a valid integer value".
class ConversionError : public Error {
public:
    using Error::Error;
};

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

// The number of lines a conversion reads: all of them, less one when the
// last is empty. So "" gives 0, "8c2" and "8c2\r\n" give 1, "8c2\r\n\r\n" 2.
std::size_t lineCount(const InputLines& lines);

// Translates one Nokia note token into one Siemens note line and appends it,
// with CR LF, to output. No validation: the token is read by position.
//   ("8#d2", "2") -> "Dis3(1/8)2\r\n"     ("4-", "3") -> "p  (1/4)3\r\n"
//   ("32e3", "6") -> "E 4(1/16)6\r\n"     ("16.#f2", "4") -> "Fis3(1/16)4\r\n"
// Throws ConversionError "'X' is not a valid integer value" when a token
// without "-" does not end in a digit X (X empty for an empty token), after
// having appended the upper-cased letter and "is" or " ".
void ntosconvert(std::string_view token, std::string_view number, OutputText& output);

// One conversion's way through its tokens: the running note number, counted
// on across lines. Converting through a NumberedConversion gives exactly what ntosconvert()
// gives token by token, numbered from first.
//
//   NumberedConversion scan;
//   scan.convertLine(" 8c2 4-\t", out);   // "C 3(1/8)1\r\np  (1/4)2\r\n"
//   scan.convertTokens("\t8d2", out);     // "D 3(1/8\t)3\r\n": nothing trimmed
//   scan.number();                        // "4"
class NumberedConversion {
public:
    explicit NumberedConversion(std::uint64_t first = 1);

    // The next token's number as decimal text.
    std::string number() const;

    // Trims the line (see trimmed()), then convertTokens(): an empty line is
    // one empty token, and fails.
    void convertLine(std::string_view line, OutputText& output);

    // Cuts text at every single space, as it is (two spaces make an empty
    // token, "" is one empty token), and translates each token in turn.
    // Stops at the first ConversionError, which passes through, the tokens
    // before it converted and numbered.
    void convertTokens(std::string_view text, OutputText& output);

private:
    void advance()
    {
        ++number_;
        if (char& last = digits_[digitCount_ - 1]; last != '9')
            ++last;
        else
            carry();
    }
    // The last digit was 9: carries through the nines, or writes one digit more.
    void carry();
    void renumber();

    std::uint64_t number_;
    // number_ in decimal, kept from token to token: most steps move only its
    // last digit.
    char digits_[std::numeric_limits<std::uint64_t>::digits10 + 1] = {};
    std::size_t digitCount_ = 0;
};

// Converts lines 0 to n-1, numbering from 1 across lines. Stops at the first
// ConversionError, which passes through unchanged.
void NtoPart(std::size_t n, const InputLines& lines, OutputText& output);

// The Convert command: empties output, then NtoPart(lineCount(lines)).
//   "8c2 8#d2 4-" -> "C 3(1/8)1\r\nDis3(1/8)2\r\np  (1/4)3\r\n"
void convert(const InputLines& lines, OutputText& output);

} // namespace tavrena
