#pragma once

#include <cstddef>
#include <string>

#include "tavrena/formats.h"
#include "tavrena/temporaryfile.h"

namespace tavrena {

// Feeds reader all that is left in fd, then finishes it: first the input's
// first sniff::kHeadBytes, read whole into head (they show what kind of
// input it is), then readBuffer bytes at a time until the end or until the
// reader has ended. Every byte fed is also written to copy unless it is
// null. Throws FileError, and what the reader's handler throws.
void feedFrom(int fd, MelodyReader& reader, std::size_t readBuffer, std::string& head, TemporaryFile* copy);

} // namespace tavrena
