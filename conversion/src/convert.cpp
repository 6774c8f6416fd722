#include "tavrena/convert.h"

#include <algorithm>
#include <array>
#include <string>

namespace tavrena {

namespace {

enum : unsigned char { kSpace = 1, kPause = 2, kSharp = 4, kDot = 8 };

constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> t{};
    t[' '] = kSpace;
    t['-'] = kPause;
    t['#'] = kSharp;
    t['.'] = kDot;
    return t;
}();

unsigned char classOf(char c) noexcept { return kClass[static_cast<unsigned char>(c)]; }

unsigned flagsOf(std::string_view token) noexcept
{
    unsigned flags = 0;
    for (char c : token)
        flags |= classOf(c);
    return flags;
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char* put(char* out, std::string_view s) noexcept
{
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// flags must be flagsOf(token); the scan works them out while it looks for
// the token's end, so they cost nothing extra there.
void translate(std::string_view token, unsigned flags, std::string_view number, OutputText& output)
{
    const std::size_t length = token.size();
    std::string_view duration;
    char* const start = output.reserve(length + number.size() + 16);
    char* out = start;
    if (flags & kPause) {
        duration = token.substr(0, length - 1);
        out = put(out, "p  (1/");
    } else {
        const std::size_t cut = 2 + ((flags & kSharp) ? 1 : 0) + ((flags & kDot) ? 1 : 0);
        if (length > cut)
            duration = token.substr(0, length - cut);
        // A one-character token is its own letter and octave.
        const std::string_view letter = length == 0 ? std::string_view() : token.substr(length >= 2 ? length - 2 : 0, 1);
        const std::string_view octave = length == 0 ? std::string_view() : token.substr(length - 1);
        if (!letter.empty())
            *out++ = upper(letter.front());
        out = put(out, (flags & kSharp) ? std::string_view("is") : std::string_view(" "));
        if (octave.empty() || octave.front() < '0' || octave.front() > '9') {
            output.commit(static_cast<std::size_t>(out - start));
            throw ConversionError("'" + std::string(octave) + "' is not a valid integer value");
        }
        if (octave.front() == '9') {
            out = put(out, "10");
        } else {
            *out++ = static_cast<char>(octave.front() + 1);
        }
        out = put(out, "(1/");
    }
    if (duration == "32") {
        out = put(out, "16)");
    } else {
        out = put(out, duration);
        *out++ = ')';
    }
    out = put(out, number);
    out = put(out, "\r\n");
    output.commit(static_cast<std::size_t>(out - start));
}

bool isTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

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

void NoteNumber::next() noexcept
{
    std::size_t i = sizeof digits_ - 1;
    while (digits_[i] == '9') {
        digits_[i] = '0';
        --i;
    }
    digits_[i] = digits_[i] == 0 ? '1' : static_cast<char>(digits_[i] + 1);
    first_ = std::min(first_, i);
}

void ntosconvert(std::string_view token, std::string_view number, OutputText& output)
{
    translate(token, flagsOf(token), number, output);
}

void convertLine(std::string_view line, NoteNumber& number, OutputText& output)
{
    const char* p = line.data();
    const char* end = p + line.size();
    while (p != end && isTrimmed(*p))
        ++p;
    while (end != p && isTrimmed(end[-1]))
        --end;
    // Every token, the last included, ends at a space or at the trimmed end;
    // an empty line is one empty token.
    for (;;) {
        const char* const tokenStart = p;
        unsigned flags = 0;
        while (p != end) {
            const unsigned char cls = classOf(*p);
            if (cls == kSpace)
                break;
            flags |= cls;
            ++p;
        }
        translate(std::string_view(tokenStart, static_cast<std::size_t>(p - tokenStart)), flags, number.text(), output);
        number.next();
        if (p == end)
            return;
        ++p;
    }
}

void NtoPart(std::size_t n, const InputLines& lines, OutputText& output)
{
    NoteNumber number;
    for (std::size_t i = 0; i < n; ++i)
        convertLine(lines.line(i), number, output);
}

void convert(const InputLines& lines, OutputText& output)
{
    output.clear();
    NtoPart(lineCount(lines), lines, output);
}

} // namespace tavrena
