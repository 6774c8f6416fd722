#pragma once

#include <string>
#include <string_view>

namespace tavrena {

// Bytes as a text box holds them, as readTextFile() reads a file: every
// break made CR LF, cut at the first zero byte (see LineSplitter).
// readText("a\nb\rc\n\rd") == "a\r\nb\r\nc\r\n\r\nd".
std::string readText(std::string_view bytes);

} // namespace tavrena
