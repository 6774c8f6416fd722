#include "tavrena/nokia.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "tavrena/formats.h"
#include "tavrena/rtttl.h"
#include "length.h"

namespace tavrena {

namespace {

// A composer token: "16.#c1", the longest, takes 6 bytes.
struct Token {
    std::array<char, 6> text{};
    std::uint8_t size = 0;

    std::string_view view() const noexcept { return std::string_view(text.data(), size); }
};

// The token of every note, made once: writing a long melody is mostly
// looking them up.
class Tokens {
public:
    static constexpr int kMaxSixtyFourths = 96;

    constexpr Tokens()
    {
        for (int length = 0; length <= kMaxSixtyFourths; ++length) {
            const std::optional<Length> made = lengthOf(static_cast<std::uint8_t>(length));
            if (!made)
                continue;
            for (int semitone = Note::kPause; semitone < 36; ++semitone) {
                Token& token = table_[length][semitone + 1];
                const auto put = [&token](char c) { token.text[token.size++] = c; };
                if (made->duration >= 10)
                    put(static_cast<char>('0' + made->duration / 10));
                put(static_cast<char>('0' + made->duration % 10));
                if (made->dotted)
                    put('.');
                if (semitone == Note::kPause) {
                    put('-');
                    continue;
                }
                const char* name = kPitchNames[semitone % 12];
                if (name[1] == '#')
                    put('#');
                put(name[0]);
                put(static_cast<char>('1' + semitone / 12));
            }
        }
    }

    // nullptr for a note no token makes.
    constexpr const Token* find(Note note) const noexcept
    {
        if (note.sixtyFourths > kMaxSixtyFourths || note.semitone < Note::kPause || note.semitone > 35)
            return nullptr;
        const Token& token = table_[note.sixtyFourths][note.semitone + 1];
        return token.size == 0 ? nullptr : &token;
    }

private:
    std::array<std::array<Token, 37>, kMaxSixtyFourths + 1> table_{};
};

constexpr Tokens kTokens;

const Token& tokenOf(Note note)
{
    const Token* token = kTokens.find(note);
    if (token == nullptr)
        throw std::invalid_argument("not a note of the composer's");
    return *token;
}

} // namespace

std::string nokiaToken(Note note)
{
    return std::string(tokenOf(note).view());
}

NokiaWriter::NokiaWriter(ByteSink& sink)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kFlushBytes + kSlack))
{
}

void NokiaWriter::note(Note note)
{
    const Token& token = tokenOf(note);
    char* at = buffer_.get() + used_;
    *at = ' ';
    at += lineStarted_;
    // The whole array, whatever the token's size: a copy of fixed size is
    // a single move.
    std::memcpy(at, token.text.data(), token.text.size());
    used_ += (lineStarted_ ? 1 : 0) + token.size;
    lineStarted_ = true;
    if (used_ >= kFlushBytes)
        finish();
}

void NokiaWriter::endLine()
{
    std::memcpy(buffer_.get() + used_, "\r\n", 2);
    used_ += 2;
    lineStarted_ = false;
    if (used_ >= kFlushBytes)
        finish();
}

void NokiaWriter::finish()
{
    sink_.write(std::string_view(buffer_.get(), used_));
    used_ = 0;
}

namespace {

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// Composer lines, one a tune, stopping at the first error.
struct NokiaLines final : MelodyHandler {
    explicit NokiaLines(ByteSink& sink) : writer(sink) {}
    void note(Note n) override { writer.note(n); }
    void tuneEnd() override { writer.endLine(); }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        throw FormatError(line, column, message);
    }

    NokiaWriter writer;
};

} // namespace

std::string nokiaTextFromRtttl(std::string_view rtttl)
{
    StringSink sink;
    NokiaLines lines(sink);
    RtttlReader reader(lines);
    reader.feed(rtttl);
    reader.finish();
    lines.writer.finish();
    return std::move(sink.text);
}

} // namespace tavrena
