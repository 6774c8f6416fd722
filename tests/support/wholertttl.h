#pragma once

#include <span>
#include <string_view>

#include "tavrena/rtttl.h"

namespace tavrena {

// A whole tune at once, for notes already in memory.
void writeRtttl(ByteSink& sink, std::string_view name, int tempo, std::span<const Note> notes,
                const RtttlWriterOptions& options = {});

} // namespace tavrena
