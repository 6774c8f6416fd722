#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tavrena/convert.h"

namespace tavrena {

// The lines of a text whose line breaks are all CR LF (see readText()).
// "8c2\r\n8d2" has the lines "8c2" and "8d2"; "" has the one line "".
class StoredLines : public InputLines {
public:
    explicit StoredLines(std::string_view text);
    std::size_t count() const override { return starts_.size(); }
    std::string_view line(std::size_t i) const override;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

} // namespace tavrena
