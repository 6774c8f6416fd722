#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrena/error.h"
#include "tavrena/sniff.h"

namespace tavrena {

// When the input's first bytes (sniff::kHeadBytes of them) show a kind that
// the format named `from` does not read, what the command line says of it:
//   "looks like a MIDI song, not an RTTTL ringtone: give '--from midi'"
inline std::optional<std::string> otherKind(std::string_view head, std::string_view from)
{
    const std::optional<sniff::OtherKind> other = sniff::otherKind(head, from);
    if (!other)
        return std::nullopt;
    return other->words + ": give '--from " + std::string(other->format) + "'";
}

// An input of another kind than --from says, refused at its start with
// otherKind()'s words as what().
struct OtherKindError : Error {
    using Error::Error;
};

} // namespace tavrena
