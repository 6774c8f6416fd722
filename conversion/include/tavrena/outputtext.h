#pragma once

#include <string>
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

    void clear() noexcept { text_.clear(); }
    void append(std::string_view piece) { text_.append(piece); }
    void endLine() { text_.append("\r\n"); }
    std::string_view text() const noexcept { return text_; }

private:
    std::string text_;
};

} // namespace tavrena
