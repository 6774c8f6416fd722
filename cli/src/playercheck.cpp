#include "playercheck.h"

#include <vector>

#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/rtttlcheck.h"

namespace tavrena {

int checkForPlayer(int in, const std::string& inputName, RtttlPlayer player, const CliStreams& streams)
{
    const std::vector<RtttlFinding> findings = checkRtttl(readToEnd(in), player);
    std::string text;
    for (const RtttlFinding& finding : findings)
        text += placeOf(inputName, finding.line, finding.column) + finding.message + "\n";
    writeAll(streams.out, text);
    return findings.empty() ? 0 : 1;
}

} // namespace tavrena
