#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

// What the fuzz targets of the text readers share: a check that aborts, a
// sink into a string, and the checks that every reader's findings pass.
namespace fuzz {

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct StringSink final : tavrena::ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// At least as many lines as the text has: one more than its LFs and CRs.
inline std::size_t linesOf(std::string_view text)
{
    std::size_t lines = 1;
    for (const char c : text)
        lines += c == '\n' || c == '\r';
    return lines;
}

// A note the composer writes.
inline void requireComposerNote(tavrena::Note n)
{
    require(n.isPause() || (n.semitone >= 0 && n.semitone <= tavrena::kHighestSemitone), "a note out of range");
    require(tavrena::lengthOf(n.sixtyFourths).has_value(), "a length the composer has not");
}

// An error with a message, at a place inside a text of that many lines.
inline void requireInside(std::size_t line, std::size_t column, std::string_view message, std::size_t lines)
{
    require(line >= 1 && line <= lines && column >= 1, "an error outside the text");
    require(!message.empty(), "an empty message");
}

// What a reader found, as each target's handler counts it: the errors, each
// at a place inside the text. A target adds what it keeps of the notes.
struct Findings : tavrena::MelodyHandler {
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        requireInside(line, column, message, lines);
        ++errors;
    }

    std::size_t lines = 1;
    std::size_t errors = 0;
};

// The fuzzer's bytes as a text and where to cut it: the first byte says
// where, the rest is the text; nothing without a first byte.
struct CutText {
    std::string_view text;
    std::size_t cut;
};

inline std::optional<CutText> cutText(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    return CutText{text, data[0] % (text.size() + 1)};
}

// The text read by a Reader into a fresh Found, in two chunks cut at cut,
// then its end.
template <class Reader, class Found>
Found readAll(std::string_view text, std::size_t cut)
{
    Found found;
    found.lines = linesOf(text);
    Reader reader(found);
    reader.feed(text.substr(0, cut));
    reader.feed(text.substr(cut));
    reader.finish();
    return found;
}

} // namespace fuzz
