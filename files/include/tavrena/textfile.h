#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavrena/error.h"

namespace tavrena {

// Cuts 8-bit text into lines as it arrives in chunks of any size. A line ends
// at CR LF, a lone LF or a lone CR (so LF CR is two breaks); the text ends at
// its first zero byte, after which everything is ignored. The lines come out
// the same whatever the chunking, a CR ending one chunk and LF starting the
// next included.
//
//   LineSplitter s;
//   s.feed("8c2\r", f);   // f("8c2")
//   s.feed("\n4-", f);    // nothing: "\n" completes the break
//   s.finish();           // "4-", the text after the last break
//
// feedPieces() holds nothing: it hands on each line in the pieces the chunks
// cut it into, as they arrive, so that a line of any length costs no memory.
//
//   s.feedPieces("8c2 4", p);   // p("8c2 4", false)
//   s.feedPieces("-\n8d2", p);  // p("-", true), p("8d2", false)
class LineSplitter {
public:
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& onLine);

    // onPiece(piece, ends): piece is the next part of the current line,
    // possibly empty when ends is true; ends says a break ends the line there.
    // The text after the last break comes in pieces that end nothing.
    template <class OnPiece>
    void feedPieces(std::string_view chunk, OnPiece&& onPiece);

    // The last line, the one no break ends, as feed() has held it; empty
    // when the text ended with a break or was empty.
    std::string_view finish() const noexcept { return carry_; }

    // A zero byte has been seen.
    bool ended() const noexcept { return ended_; }

private:
    static const char* nextStop(const char* p, const char* end) noexcept;

    std::string carry_;
    bool afterCR_ = false;
    bool ended_ = false;
};

// A text as a text box holds it: every break made CR LF, cut at the first
// zero byte. readText("a\nb\rc\n\rd") == "a\r\nb\r\nc\r\n\r\nd".
std::string readText(std::string_view bytes);

// A text longer than the box that was to hold it.
class TextTooLong : public Error {
public:
    TextTooLong() : Error("Text exceeds memo capacity") {}
};

// Reads a whole regular file by readText(). Throws FileError "Cannot open
// file PATH" (a FIFO, a device or a socket is refused at once, unread),
// or TextTooLong as soon as the text passes capacity bytes, so that a huge
// file is never held whole.
std::string readTextFile(const std::string& path, std::size_t capacity = std::string::npos);

template <class OnPiece>
void LineSplitter::feedPieces(std::string_view chunk, OnPiece&& onPiece)
{
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (ended_ || p == end)
        return;
    if (afterCR_) {
        afterCR_ = false;
        if (*p == '\n')
            ++p;
    }
    while (p != end) {
        const char* stop = nextStop(p, end);
        if (stop == end) {
            onPiece(std::string_view(p, static_cast<std::size_t>(end - p)), false);
            return;
        }
        if (*stop == '\0') {
            if (stop != p)
                onPiece(std::string_view(p, static_cast<std::size_t>(stop - p)), false);
            ended_ = true;
            return;
        }
        onPiece(std::string_view(p, static_cast<std::size_t>(stop - p)), true);
        p = stop + 1;
        if (*stop == '\r') {
            if (p == end)
                afterCR_ = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

template <class OnLine>
void LineSplitter::feed(std::string_view chunk, OnLine&& onLine)
{
    feedPieces(chunk, [&](std::string_view piece, bool ends) {
        if (!ends) {
            carry_.append(piece);
        } else if (carry_.empty()) {
            onLine(piece);
        } else {
            carry_.append(piece);
            onLine(std::string_view(carry_));
            carry_.clear();
        }
    });
}

} // namespace tavrena
