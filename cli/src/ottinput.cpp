#include "ottinput.h"

#include <string>
#include <utility>

#include "tavrena/ott.h"
#include "report.h"

namespace tavrena {

std::optional<int> readOttFirst(StrictRequest& request, const CliStreams& streams, Descriptor& text)
{
    const std::string bytes = readToEnd(request.in);
    try {
        const OttTune tune = readOtt(bytes, std::exchange(request.transpose, 0));
        text = fileHolding(tune.tokens() + "\n");
        request.tempo = request.tempo.value_or(tune.tempo);
    } catch (const OttError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    request.in = text.get();
    return std::nullopt;
}

} // namespace tavrena
