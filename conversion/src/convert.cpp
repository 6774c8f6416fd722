#include "tavrena/convert.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "tavrena/trim.h"

namespace tavrena {

namespace {

char upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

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

// The most bytes of a line the small array holds, a duration of absurd
// length aside: "Dis10(1/", a duration, ")", the running number and CR LF.
constexpr std::size_t kLineBytes = 64;

[[noreturn]] void notAnInteger(std::string_view token)
{
    throw ConversionError("'" + std::string(token.substr(token.empty() ? 0 : token.size() - 1)) +
                          "' is not a valid integer value");
}

// ntosconvert() with the token's marks already seen.
void translate(std::string_view token, Marks marks, std::string_view number, OutputText& output)
{
    const std::size_t length = token.size();
    // The sharp and the dot each take one byte off the duration, wherever they are.
    const std::size_t cut = marks.pause ? 1 : 2 + (marks.sharp ? 1 : 0) + (marks.dot ? 1 : 0);
    std::string_view duration = token.substr(0, length > cut ? length - cut : 0);
    if (duration == "32")
        duration = "16";

    // The line is made in a small array and appended whole. Only a duration
    // or a number of absurd length does not fit: the rest of the line then
    // goes to the output piece by piece.
    char line[kLineBytes];
    char* at = line;
    const auto put = [&at](std::string_view bytes) { at = std::copy(bytes.begin(), bytes.end(), at); };
    const auto appendLine = [&] {
        output.append({line, static_cast<std::size_t>(at - line)});
        at = line;
    };
    if (marks.pause) {
        put("p  (1/");
    } else {
        // The letter is the byte before the octave; a one-byte token is both.
        if (length > 0)
            *at++ = upper(token[length >= 2 ? length - 2 : 0]);
        put(marks.sharp ? "is" : " ");
        const char octave = length > 0 ? token[length - 1] : '\0';
        if (octave < '0' || octave > '9') {
            appendLine();
            notAnInteger(token);
        }
        // The octave plus one, 1 to 10.
        if (octave == '9')
            put("10");
        else
            *at++ = static_cast<char>(octave + 1);
        put("(1/");
    }
    if (static_cast<std::size_t>(at - line) + duration.size() + number.size() + 3 > kLineBytes) {
        appendLine();
        output.append(duration);
        output.append(")");
        output.append(number);
        output.endLine();
        return;
    }
    put(duration);
    *at++ = ')';
    put(number);
    put("\r\n");
    appendLine();
}

} // namespace

void ntosconvert(std::string_view token, std::string_view number, OutputText& output)
{
    translate(token, marksOf(token), number, output);
}

NumberedConversion::NumberedConversion(std::uint64_t first) : number_(first)
{
    renumber();
}

std::string NumberedConversion::number() const
{
    return std::string(digits_, digitCount_);
}

void NumberedConversion::carry()
{
    std::size_t i = digitCount_;
    while (i > 0 && digits_[i - 1] == '9')
        digits_[--i] = '0';
    if (i > 0)
        ++digits_[i - 1];
    else
        renumber();
}

void NumberedConversion::renumber()
{
    digitCount_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, number_).ptr - digits_);
}

void NumberedConversion::convertLine(std::string_view line, OutputText& output)
{
    convertTokens(trimmed(line), output);
}

void NumberedConversion::convertTokens(std::string_view text, OutputText& output)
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
    NumberedConversion scan;
    for (std::size_t i = 0; i < n; ++i)
        scan.convertLine(lines.line(i), output);
}

void convert(const InputLines& lines, OutputText& output)
{
    output.clear();
    NtoPart(lineCount(lines), lines, output);
}

} // namespace tavrena
