/*
 * Pumps a descriptor into a push reader, with head as the first chunk; it is filled before the
 * first feed, so a handler called from inside that feed can already judge the input's kind.
 */
#include "feed.h"

#include <memory>
#include <string_view>

#include "tavrena/fdio.h"
#include "tavrena/sniff.h"

namespace tavrena {

void feedFrom(int fd, MelodyReader& reader, std::size_t readBuffer, std::string& head, TemporaryFile* copy)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(readBuffer);
    head.resize(sniff::kHeadBytes);
    head.resize(readUpTo(fd, head.data(), head.size()));
    if (copy != nullptr)
        copy->write(head);
    reader.feed(head);
    // A reader that ends within head stops the loop before another read.
    while (!reader.ended()) {
        const std::size_t got = readSome(fd, buffer.get(), readBuffer);
        if (got == 0)
            break;
        const std::string_view chunk(buffer.get(), got);
        if (copy != nullptr)
            copy->write(chunk);
        reader.feed(chunk);
    }
    reader.finish();
}

} // namespace tavrena
