#pragma once

#include <optional>

#include "tavrena/cli.h"
#include "tavrena/tune.h"
#include "strict.h"

namespace tavrena {

// --from ott: reads the Smart Messaging ringtone of the request's input,
// transposed, and hands its notes on as tune, in place of the request's
// input, at the tempo given or the ringtone's. A file that cannot be read is
// reported as "NAME: byte N: MESSAGE" and gives exit status 1.
std::optional<int> readOttFirst(StrictRequest& request, const CliStreams& streams, Tune& tune);

} // namespace tavrena
