#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrena {

// Cuts 8-bit text into lines as it arrives in chunks of any size, for every
// reader of melodies. A line ends at CR LF, a lone LF or a lone CR (so LF CR
// is two breaks); the text ends at its first zero byte, after which
// everything is ignored. The lines come out the same whatever the chunking,
// a CR ending one chunk and LF starting the next included.
//
// The splitter holds no line: it hands on each line in the pieces the chunks
// cut it into, as they arrive, so that a line of any length costs no memory.
//
//   LineSplitter s;
//   s.feedPieces("8c2 4", p);     // p("8c2 4", false)
//   s.feedPieces("-\r", p);       // p("-", true)
//   s.feedPieces("\n8d2", p);     // p("8d2", false): "\n" completed the break
//   s.finishPieces(p);            // nothing
class LineSplitter {
public:
    // Whether a UTF-8 byte-order mark (EF BB BF) at the very start of the
    // text is left out of its first line, as the strict readers want; a text
    // box takes the bytes as they are.
    enum class ByteOrderMark { Keep, Skip };

    explicit LineSplitter(ByteOrderMark mark = ByteOrderMark::Keep) noexcept : markSeen_(mark == ByteOrderMark::Keep ? 3 : 0)
    {
    }

    // onPiece(piece, ends): piece is the next part of the current line,
    // possibly empty when ends is true; ends says a break ends the line there.
    // The text after the last break comes in pieces that end nothing.
    template <class OnPiece>
    void feedPieces(std::string_view chunk, OnPiece&& onPiece);

    // Hands on what the text's end shows to be no byte-order mark after
    // all: "\xEF\xBB" alone is text. Call once, after the last feedPieces().
    template <class OnPiece>
    void finishPieces(OnPiece&& onPiece);

    // A zero byte has been seen.
    bool ended() const noexcept { return ended_; }

    // Where the current line starts, counted in bytes from the start of the
    // text (after a skipped byte-order mark). While onPiece() runs, the line
    // its piece belongs to.
    std::uint64_t lineStart() const noexcept { return lineStart_; }

private:
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";

    template <class OnPiece>
    std::size_t skipMark(std::string_view chunk, OnPiece& onPiece);
    template <class OnPiece>
    void noMark(OnPiece& onPiece);

    std::uint64_t fed_ = 0;
    std::uint64_t lineStart_ = 0;
    // The bytes of kMark matched so far, 3 once the start is past.
    std::size_t markSeen_;
    bool afterCR_ = false;
    bool ended_ = false;
};

// Reads as far as the start can show whether the text begins with a
// byte-order mark; returns the bytes of chunk taken.
template <class OnPiece>
std::size_t LineSplitter::skipMark(std::string_view chunk, OnPiece& onPiece)
{
    std::size_t i = 0;
    while (markSeen_ < kMark.size() && i < chunk.size()) {
        if (chunk[i] != kMark[markSeen_]) {
            noMark(onPiece);
            break;
        }
        ++i;
        if (++markSeen_ == kMark.size())
            lineStart_ = kMark.size();
    }
    return i;
}

// The bytes held as the start of a mark are text after all.
template <class OnPiece>
void LineSplitter::noMark(OnPiece& onPiece)
{
    const std::string_view held = kMark.substr(0, markSeen_);
    markSeen_ = kMark.size();
    if (!held.empty())
        onPiece(held, false);
}

template <class OnPiece>
void LineSplitter::finishPieces(OnPiece&& onPiece)
{
    if (markSeen_ < kMark.size())
        noMark(onPiece);
}

template <class OnPiece>
void LineSplitter::feedPieces(std::string_view chunk, OnPiece&& onPiece)
{
    const std::uint64_t base = fed_;
    fed_ += chunk.size();
    if (ended_)
        return;
    std::size_t i = markSeen_ < kMark.size() ? skipMark(chunk, onPiece) : 0;
    if (afterCR_ && i < chunk.size()) {
        afterCR_ = false;
        if (chunk[i] == '\n')
            lineStart_ = base + ++i;
    }
    // Where the next LF, CR and zero byte stand from i on, the chunk's size
    // when there is none: each is looked for again only once i has passed
    // it, so that every byte is looked at once for each.
    const auto next = [chunk](char c, std::size_t from) { return std::min(chunk.find(c, from), chunk.size()); };
    std::size_t lf = next('\n', i);
    std::size_t cr = next('\r', i);
    std::size_t zero = next('\0', i);
    while (i < chunk.size()) {
        lf = lf < i ? next('\n', i) : lf;
        cr = cr < i ? next('\r', i) : cr;
        zero = zero < i ? next('\0', i) : zero;
        const std::size_t stop = std::min({lf, cr, zero});
        if (stop == chunk.size()) {
            onPiece(chunk.substr(i), false);
            return;
        }
        if (chunk[stop] == '\0') {
            if (stop != i)
                onPiece(chunk.substr(i, stop - i), false);
            ended_ = true;
            return;
        }
        onPiece(chunk.substr(i, stop - i), true);
        i = stop + 1;
        if (chunk[stop] == '\r') {
            if (i == chunk.size())
                afterCR_ = true;
            else if (chunk[i] == '\n')
                ++i;
        }
        lineStart_ = base + i;
    }
}

} // namespace tavrena
