#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrena {

// The converted melody as it grows: 8-bit text with CR LF line breaks.
//
// Every append lands at once and stays, so a conversion that fails half way
// leaves exactly what it wrote before the failure.
//
// A writer that knows at most how many bytes it will add can write them in
// place: room(n) gives space for n bytes after the text, wrote(k) keeps the
// first k of them.
//   char* at = output.room(3);
//   at[0] = 'C'; at[1] = ' ';
//   output.wrote(2);            // text() ends "C "
class OutputText {
public:
    OutputText() = default;
    OutputText(const OutputText&) = delete;
    OutputText& operator=(const OutputText&) = delete;

    void clear() noexcept { size_ = 0; }
    void append(std::string_view piece)
    {
        std::copy(piece.begin(), piece.end(), room(piece.size()));
        size_ += piece.size();
    }
    void endLine() { append("\r\n"); }
    std::string_view text() const noexcept { return {text_.data(), size_}; }

    // Space for n bytes after the text, valid until the next call but
    // wrote(); its bytes are not part of the text until wrote() says so.
    char* room(std::size_t n)
    {
        if (text_.size() - size_ < n)
            grow(n);
        return text_.data() + size_;
    }
    // Keeps the first n bytes of the last room() as text.
    void wrote(std::size_t n) noexcept { size_ += n; }

private:
    void grow(std::size_t n) { text_.resize(std::max(2 * text_.size(), size_ + n)); }

    // The text is its first size_ bytes; the rest is room.
    std::string text_;
    std::size_t size_ = 0;
};

} // namespace tavrena
