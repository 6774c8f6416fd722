#include "tavrena/textfile.h"

#include <algorithm>
#include <sys/stat.h>

#include "tavrena/fdio.h"
#include "tavrena/lines.h"

namespace tavrena {

namespace {

// Adds the pieces of lines to text, each break as CR LF.
class BoxText {
public:
    explicit BoxText(std::string& text) : text_(text) {}
    void operator()(std::string_view piece, bool ends)
    {
        text_.append(piece);
        if (ends)
            text_.append("\r\n");
    }

private:
    std::string& text_;
};

} // namespace

std::optional<std::string> readTextFile(const std::string& path, std::size_t capacity)
{
    const Descriptor fd = openForReading(path, OpenAs::RegularFile);
    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0)
        text.reserve(std::min(static_cast<std::size_t>(st.st_size) + 4096, capacity));
    LineSplitter splitter;
    std::string buffer(std::size_t{1} << 18, '\0');
    while (!splitter.ended()) {
        std::size_t got = 0;
        try {
            got = readSome(fd.get(), buffer.data(), buffer.size());
        } catch (const FileError&) {
            // A file that opens but cannot be read is, to whoever loads it,
            // one that cannot be opened.
            throw FileError("Cannot open file " + path);
        }
        if (got == 0)
            break;
        splitter.feedPieces(std::string_view(buffer.data(), got), BoxText(text));
        if (text.size() > capacity)
            return std::nullopt;
    }
    return text;
}

} // namespace tavrena
