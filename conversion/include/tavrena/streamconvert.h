#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tavrena/error.h"

namespace tavrena {

// A conversion error with the 1-based number of the line it arose on.
class LineConversionError : public ConversionError {
public:
    LineConversionError(std::size_t line, const std::string& message) : ConversionError(message), line_(line) {}
    std::size_t line() const noexcept { return line_; }

private:
    std::size_t line_;
};

struct StreamOptions {
    // Threads that convert besides the calling one, which converts while it
    // waits for the oldest block; 0 takes one per processor but one.
    unsigned workers = 0;
    // About how many input bytes a thread converts at a time.
    std::size_t blockBytes = std::size_t{64} << 10;
    // How many bytes read() is asked for at a time.
    std::size_t readBytes = std::size_t{1} << 16;
};

// Converts a text of any length as it is read: the stored lines, cut as
// LineSplitter cuts them and counted by the line-count rule, numbered from 1
// across lines, give exactly the bytes convert() gives for the whole text.
// Blocks of whole lines are converted side by side on worker threads and the
// calling thread, each starting from the note number the lines before it end
// on; write() gets the output in order, from the calling thread, and memory
// stays bounded by a few blocks.
//
// read(buffer, size) returns the number of bytes read, 0 at the end.
// On a malformed note, write() has had the output up to and including the
// failing note's partial line, and LineConversionError is thrown. Whatever
// read() or write() throws passes through after the threads have stopped.
void convertStream(const std::function<std::size_t(char*, std::size_t)>& read,
                   const std::function<void(std::string_view)>& write, const StreamOptions& options = {});

} // namespace tavrena
