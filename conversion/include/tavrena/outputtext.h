#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace tavrena {

// The converted melody as it grows: 8-bit text with CR LF line breaks.
//
// Every append lands at once and stays, so a conversion that fails half way
// leaves exactly what it wrote before the failure. The plain object keeps the
// whole text (the window shows it); a streaming subclass overrides drain() to
// pass the bytes on whenever the pending ones pass a threshold, which keeps
// memory flat for inputs of any size.
class OutputText {
public:
    OutputText() = default;
    virtual ~OutputText() = default;
    OutputText(const OutputText&) = delete;
    OutputText& operator=(const OutputText&) = delete;

    void clear() noexcept { size_ = 0; }

    void append(std::string_view piece)
    {
        std::memcpy(reserve(piece.size()), piece.data(), piece.size());
        commit(piece.size());
    }

    void endLine() { append("\r\n"); }

    // The bytes held and not yet drained.
    std::string_view text() const noexcept { return {data_.get(), size_}; }

    // Room for n more bytes at the end; write some of them, then commit()
    // the number written. Lets the hot loop build a line without a call per piece.
    char* reserve(std::size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }

    void commit(std::size_t written)
    {
        size_ += written;
        if (size_ >= drainAt_)
            flush();
    }

    // Hands every pending byte to drain() now.
    void flush();

protected:
    explicit OutputText(std::size_t drainAt) : drainAt_(drainAt) {}

    // Receives pending bytes in order; they are dropped from text() afterwards.
    // The plain object never calls it.
    virtual void drain(std::string_view pending);

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t drainAt_ = std::numeric_limits<std::size_t>::max();
};

} // namespace tavrena
