#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrena {

// Reads a whole regular file as a text box holds it: every break made CR
// LF, the text cut at the first zero byte (see LineSplitter); so a file of
// "a\nb\rc\n\rd" gives "a\r\nb\r\nc\r\n\r\nd". Throws FileError "Cannot open
// file PATH" (a FIFO, a device or a socket is refused at once, unread).
// Gives std::nullopt as soon as the text passes capacity bytes, so that a
// huge file is never held whole.
std::optional<std::string> readTextFile(const std::string& path, std::size_t capacity = std::string::npos);

} // namespace tavrena
