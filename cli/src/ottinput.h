#pragma once

#include <optional>

#include "tavrena/cli.h"
#include "tavrena/fdio.h"
#include "strict.h"

namespace tavrena {

// --from ott: reads the Smart Messaging ringtone of the request's input,
// transposed, and makes its notes, as composer text in text, the request's
// input, at the tempo given or the ringtone's. A file that cannot be read is
// reported as "NAME: byte N: MESSAGE" and gives exit status 1.
std::optional<int> readOttFirst(StrictRequest& request, const CliStreams& streams, Descriptor& text);

} // namespace tavrena
