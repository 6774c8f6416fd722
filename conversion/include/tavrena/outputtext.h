#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavrena {

// The converted melody as it grows: 8-bit text with CR LF line breaks.
//
// Every append lands at once and stays, so a conversion that fails half way
// leaves exactly what it wrote before the failure.
class OutputText {
public:
    OutputText() = default;
    OutputText(const OutputText&) = delete;
    OutputText& operator=(const OutputText&) = delete;

    void clear() noexcept { size_ = 0; }

    void append(std::string_view piece)
    {
        // An empty view may hold no pointer at all, which memcpy must not get.
        if (piece.empty())
            return;
        std::memcpy(reserve(piece.size()), piece.data(), piece.size());
        commit(piece.size());
    }

    void endLine() { append("\r\n"); }

    std::string_view text() const noexcept { return {data_.get(), size_}; }

    // Room for n more bytes at the end; write some of them, then commit()
    // the number written. Lets the hot loop build a line without a call per piece.
    char* reserve(std::size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }

    void commit(std::size_t written) noexcept { size_ += written; }

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace tavrena
