#pragma once

#include <cstring>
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
class LineSplitter {
public:
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& onLine);

    // The last line, the one no break ends; empty when the text ended with a
    // break or was empty.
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

// Reads a whole file by readText(). Throws FileError "Cannot open file PATH",
// or TextTooLong as soon as the text passes capacity bytes, so that a huge
// file is never held whole.
std::string readTextFile(const std::string& path, std::size_t capacity = std::string::npos);

template <class OnLine>
void LineSplitter::feed(std::string_view chunk, OnLine&& onLine)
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
            carry_.append(p, end);
            return;
        }
        if (*stop == '\0') {
            carry_.append(p, stop);
            ended_ = true;
            return;
        }
        if (carry_.empty()) {
            onLine(std::string_view(p, static_cast<std::size_t>(stop - p)));
        } else {
            carry_.append(p, stop);
            onLine(std::string_view(carry_));
            carry_.clear();
        }
        p = stop + 1;
        if (*stop == '\r') {
            if (p == end)
                afterCR_ = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

} // namespace tavrena
