/*
 * Decodes the whole ringtone up front and alters the request so that later steps replay tune.
 */
#include "ottinput.h"

#include <string>
#include <utility>

#include "tavrena/fdio.h"
#include "tavrena/ott.h"
#include "otherkind.h"
#include "report.h"

namespace tavrena {

std::optional<int> readOttFirst(StrictRequest& request, const CliStreams& streams, Tune& tune)
{
    const std::string bytes = readToEnd(request.in);
    try {
        // Transposing happens here, so the request's value drops to 0; left in place, it could
        // shift the notes again later.
        OttTune ringtone = readOtt(bytes, std::exchange(request.transpose, 0));
        tune.notes = std::move(ringtone.notes);
        tune.tempo = ringtone.tempo;
    } catch (const OttError& error) {
        const std::optional<std::string> other =
            error.offset() < sniff::kHeadBytes ? otherKind(bytes, sniff::Kind::Ott) : std::nullopt;
        complain(streams.err, request.inputName + ": " + other.value_or(error.what()));
        return 1;
    }
    request.tempo = request.tempo.value_or(tune.tempo);
    // Only the address is kept, so tune must outlive the request's use.
    request.tune = &tune;
    return std::nullopt;
}

} // namespace tavrena
