#pragma once

#include <string>

#include "tavrena/cli.h"
#include "tavrena/rtttl.h"

namespace tavrena {

// --from rtttl --check PLAYER: reads the input from in up to its end or its
// first zero byte, a line at a time, and writes to the output stream as it
// goes, a line each, where player would play the ringtones otherwise than
// they read, as "NAME:LINE:COL: MESSAGE" (checkRtttl()).
// Returns 0 when it finds nothing, 1 when it finds something. Throws
// FileError for the input and the output.
int checkForPlayer(int in, const std::string& inputName, RtttlPlayer player, const CliStreams& streams);

} // namespace tavrena
