/*
 * Turns a guess from the input's first bytes into advice on which --from to give, for a caller
 * that holds its format as a sniff::Kind.
 */
#include "otherkind.h"

namespace tavrena {

namespace {

// The --from that reads a kind.
std::string_view fromName(sniff::Kind kind)
{
    switch (kind) {
    case sniff::Kind::ComposerText:
        return "nokia";
    case sniff::Kind::SiemensLines:
        return "siemens";
    case sniff::Kind::Rtttl:
        return "rtttl";
    case sniff::Kind::Imelody:
        return "imelody";
    case sniff::Kind::Ott:
        return "ott";
    case sniff::Kind::Midi:
        return "midi";
    case sniff::Kind::Sound:
        return "audio";
    }
    return "";
}

} // namespace

std::optional<std::string> otherKind(std::string_view head, sniff::Kind picked)
{
    const std::optional<sniff::Kind> seen = sniff::looksLike(head);
    // No recognised kind, or the picked one itself, gives nothing, and the caller then keeps its
    // own error message.
    if (!seen || *seen == picked)
        return std::nullopt;
    return sniff::looksLikeNot(*seen, picked) + ": give '--from " + std::string(fromName(*seen)) + "'";
}

} // namespace tavrena
