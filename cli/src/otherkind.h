#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrena/error.h"
#include "tavrena/sniff.h"

namespace tavrena {

// When the input's first bytes (sniff::kHeadBytes of them) show a kind
// other than the one --from picked, what the command line says of it:
//   "looks like a MIDI song, not an RTTTL ringtone: give '--from midi'"
std::optional<std::string> otherKind(std::string_view head, sniff::Kind picked);

// An input of another kind than --from says, refused at its start with
// otherKind()'s words as what().
struct OtherKindError : Error {
    using Error::Error;
};

} // namespace tavrena
