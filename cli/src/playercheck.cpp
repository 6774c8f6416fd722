#include "playercheck.h"

#include <cstring>
#include <vector>

#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/rtttlcheck.h"

namespace tavrena {

namespace {

// The text ends at its first zero byte, as for every reading, so an endless
// source of them (/dev/zero) is read no further than there.
std::string readUpToZeroByte(int in)
{
    std::string text;
    char buffer[1 << 16];
    while (const std::size_t got = readSome(in, buffer, sizeof buffer)) {
        if (const void* zero = std::memchr(buffer, '\0', got)) {
            text.append(buffer, static_cast<std::size_t>(static_cast<const char*>(zero) - buffer));
            break;
        }
        text.append(buffer, got);
    }
    return text;
}

} // namespace

int checkForPlayer(int in, const std::string& inputName, RtttlPlayer player, const CliStreams& streams)
{
    const std::vector<RtttlFinding> findings = checkRtttl(readUpToZeroByte(in), player);
    std::string text;
    for (const RtttlFinding& finding : findings)
        text += placeOf(inputName, finding.line, finding.column) + finding.message + "\n";
    writeAll(streams.out, text);
    return findings.empty() ? 0 : 1;
}

} // namespace tavrena
