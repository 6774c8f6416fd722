#include "ottinput.h"

#include <string>
#include <utility>

#include "tavrena/fdio.h"
#include "tavrena/ott.h"
#include "report.h"

namespace tavrena {

std::optional<int> readOttFirst(StrictRequest& request, const CliStreams& streams, Tune& tune)
{
    const std::string bytes = readToEnd(request.in);
    try {
        OttTune ringtone = readOtt(bytes, std::exchange(request.transpose, 0));
        tune.notes = std::move(ringtone.notes);
        tune.tempo = ringtone.tempo;
    } catch (const OttError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    request.tempo = request.tempo.value_or(tune.tempo);
    request.tune = &tune;
    return std::nullopt;
}

} // namespace tavrena
