#include "wholetext.h"

#include "tavrena/lines.h"

namespace tavrena {

std::string readText(std::string_view bytes)
{
    std::string text;
    LineSplitter splitter;
    splitter.feedPieces(bytes, [&text](std::string_view piece, bool ends) {
        text.append(piece);
        if (ends)
            text.append("\r\n");
    });
    return text;
}

} // namespace tavrena
