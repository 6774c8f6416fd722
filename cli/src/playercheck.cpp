/*
 * Streams the input through one RtttlChecker and drains its findings after each chunk, so they are
 * written while input still arrives.
 */
#include "playercheck.h"

#include <vector>

#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/rtttlcheck.h"

namespace tavrena {

int checkForPlayer(int in, const std::string& inputName, RtttlPlayer player, const CliStreams& streams)
{
    RtttlChecker checker(player);
    bool found = false;
    const auto list = [&] {
        std::string text;
        for (const RtttlFinding& finding : checker.take())
            text += placeOf(inputName, finding.line, finding.column) + finding.message + "\n";
        // Once set it stays set: a later chunk without findings must not turn the result back to
        // 0.
        found = found || !text.empty();
        writeAll(streams.out, text);
    };
    char buffer[1 << 16];
    while (!checker.ended()) {
        const std::size_t got = readSome(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        checker.feed(std::string_view(buffer, got));
        list();
    }
    checker.finish();
    // Findings that only finish() brings out are taken here.
    list();
    return found ? 1 : 0;
}

} // namespace tavrena
