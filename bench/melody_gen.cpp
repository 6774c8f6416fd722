// Writes a generated melody of at most SIZE bytes (whole lines) to standard
// output, for timing the command line on files of any size.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "melody.h"

int main(int argc, char** argv)
{
    std::string_view lineBreak = "\n";
    const char* sizeArg = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--crlf")
            lineBreak = "\r\n";
        else
            sizeArg = argv[i];
    }
    char* end = nullptr;
    const unsigned long long size = sizeArg != nullptr ? std::strtoull(sizeArg, &end, 10) : 0;
    // The null test comes first because end is only set when there was a size to parse.
    if (sizeArg == nullptr || *end != '\0' || end == sizeArg) {
        std::fputs("usage: melody_gen SIZE_BYTES [--crlf]\n", stderr);
        return 2;
    }
    tavrena::bench::MelodyWriter writer;
    std::string block;
    std::string line;
    unsigned long long written = 0;
    for (;;) {
        line.clear();
        writer.appendLine(line, lineBreak);
        // The block goes out when it reaches 1 MiB or when the next line would pass size. After
        // the flush, written covers everything so far, so the second test tells the two cases
        // apart: a line that still fits starts the emptied block, otherwise the loop ends.
        if (written + block.size() + line.size() > size || block.size() >= (1u << 20)) {
            if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size())
                return 1;
            written += block.size();
            block.clear();
            if (written + line.size() > size)
                break;
        }
        block += line;
    }
    // Flushing here lets a failure to write buffered output reach the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
