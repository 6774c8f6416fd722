#include "tavrena/convert.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "tavrena/trim.h"

namespace tavrena {

namespace {

// Arithmetic, so that no branch hangs on the letter.
char upper(char c) noexcept
{
    return static_cast<char>(c - ((c >= 'a') & (c <= 'z')) * ('a' - 'A'));
}

} // namespace

StoredLines::StoredLines(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        starts_.push_back(at + 2);
}

std::string_view StoredLines::line(std::size_t i) const
{
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 2 : text_.size();
    return text_.substr(begin, end - begin);
}

std::size_t lineCount(const InputLines& lines)
{
    const std::size_t n = lines.count();
    return n > 0 && lines.line(n - 1).empty() ? n - 1 : n;
}

namespace {

// The marks a token holds besides its digits and letter, wherever they stand.
struct Marks {
    bool pause = false;
    bool sharp = false;
    bool dot = false;

    // Bitwise, so that no branch hangs on what the melody holds.
    void see(char c) noexcept
    {
        pause |= c == '-';
        sharp |= c == '#';
        dot |= c == '.';
    }
};

Marks marksOf(std::string_view token) noexcept
{
    Marks marks;
    for (const char c : token)
        marks.see(c);
    return marks;
}

// The bytes of a running number's array: the digits of any 64-bit number.
constexpr std::size_t kDigitsSize = std::numeric_limits<std::uint64_t>::digits10 + 1;

// The most bytes a note line takes besides its duration and its number:
// "Dis10(1/", ")" and CR LF.
constexpr std::size_t kLineRoom = 8 + 1 + 2;

template <std::size_t N>
char* put(char* at, const char (&bytes)[N]) noexcept
{
    std::memcpy(at, bytes, N - 1);
    return at + N - 1;
}

[[noreturn]] void notAnInteger(std::string_view token)
{
    throw ConversionError("'" + std::string(token.substr(token.empty() ? 0 : token.size() - 1)) +
                          "' is not a valid integer value");
}

// ntosconvert() with the token's marks already seen. kDigitsSize bytes can
// be read at number.data() when the number is no longer than that.
inline void translate(std::string_view token, Marks marks, std::string_view number, OutputText& output)
{
    const std::size_t length = token.size();
    // The sharp and the dot each take one byte off the duration, wherever they are.
    const std::size_t cut = marks.pause ? 1 : 2 + (marks.sharp ? 1 : 0) + (marks.dot ? 1 : 0);
    std::string_view duration = token.substr(0, length > cut ? length - cut : 0);
    if (duration == "32")
        duration = "16";

    // The line is written in place, in pieces of fixed size where it can:
    // the bytes past a short piece are written over by the next.
    char* const line =
        output.room(kLineRoom + std::max<std::size_t>(duration.size(), 2) + std::max(number.size(), kDigitsSize));
    char* at = line;
    if (marks.pause) {
        at = put(at, "p  (1/");
    } else {
        // The letter is the byte before the octave; a one-byte token is both.
        if (length > 0)
            *at++ = upper(token[length >= 2 ? length - 2 : 0]);
        // "is" or " ": both written, as much kept as the sharp asks.
        at[0] = marks.sharp ? 'i' : ' ';
        at[1] = 's';
        at += marks.sharp ? 2 : 1;
        const char octave = length > 0 ? token[length - 1] : '\0';
        if (octave < '0' || octave > '9') {
            output.wrote(static_cast<std::size_t>(at - line));
            notAnInteger(token);
        }
        // The octave plus one, 1 to 10.
        at[0] = octave == '9' ? '1' : static_cast<char>(octave + 1);
        at[1] = '0';
        at += octave == '9' ? 2 : 1;
        at = put(at, "(1/");
    }
    // A duration of one or two bytes (nearly all) is copied as two: a token
    // with a duration has at least two bytes.
    if (duration.size() <= 2 && length >= 2)
        std::memcpy(at, duration.data(), 2);
    else
        std::copy(duration.begin(), duration.end(), at);
    at += duration.size();
    *at++ = ')';
    if (number.size() <= kDigitsSize)
        std::memcpy(at, number.data(), kDigitsSize);
    else
        std::copy(number.begin(), number.end(), at);
    at += number.size();
    at = put(at, "\r\n");
    output.wrote(static_cast<std::size_t>(at - line));
}

} // namespace

void ntosconvert(std::string_view token, std::string_view number, OutputText& output)
{
    // The number where its array's size can be read.
    char digits[kDigitsSize] = {};
    if (number.size() <= kDigitsSize)
        number = {digits, static_cast<std::size_t>(std::copy(number.begin(), number.end(), digits) - digits)};
    translate(token, marksOf(token), number, output);
}

Scan::Scan(std::uint64_t first) : number_(first)
{
    renumber();
}

std::string Scan::number() const
{
    return std::string(digits_, digitCount_);
}

void Scan::carry()
{
    std::size_t i = digitCount_;
    while (i > 0 && digits_[i - 1] == '9')
        digits_[--i] = '0';
    if (i > 0)
        ++digits_[i - 1];
    else
        renumber();
}

void Scan::renumber()
{
    digitCount_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, number_).ptr - digits_);
}

void Scan::convertLine(std::string_view line, OutputText& output)
{
    convertTokens(trimmed(line), output);
}

void Scan::convertTokens(std::string_view text, OutputText& output)
{
    for (;;) {
        const std::size_t space = std::min(text.find(' '), text.size());
        const std::string_view token = text.substr(0, space);
        translate(token, marksOf(token), {digits_, digitCount_}, output);
        advance();
        if (space == text.size())
            break;
        text.remove_prefix(space + 1);
    }
}

void NtoPart(std::size_t n, const InputLines& lines, OutputText& output)
{
    Scan scan;
    for (std::size_t i = 0; i < n; ++i)
        scan.convertLine(lines.line(i), output);
}

void convert(const InputLines& lines, OutputText& output)
{
    output.clear();
    NtoPart(lineCount(lines), lines, output);
}

} // namespace tavrena
