#include "storedlines.h"

namespace tavrena {

StoredLines::StoredLines(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        starts_.push_back(at + 2);
}

std::string_view StoredLines::line(std::size_t i) const
{
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 2 : text_.size();
    return text_.substr(begin, end - begin);
}

} // namespace tavrena
