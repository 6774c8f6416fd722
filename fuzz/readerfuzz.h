#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The text in two chunks, cut at cut, then its end.
template <class Reader>
void feedCut(Reader& reader, std::string_view text, std::size_t cut)
{
    reader.feed(text.substr(0, cut));
    reader.feed(text.substr(cut));
    reader.finish();
}

} // namespace fuzz
