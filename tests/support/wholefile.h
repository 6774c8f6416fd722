#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrena/formattable.h"
#include "tavrena/melody.h"

// Whole files turned into others at once, as the window's Load and Save
// turn them, through the table of formats.
namespace tavrena::test {

// Ringtone text as composer text, one line a tune, each ended with CR LF, as
// the input box takes it: "Ode:d=4,o=5,b=120:e,e,f,2g." gives
// "4e1 4e1 4f1 2.g1\r\n". Throws FormatError at the first error. firstTempo,
// when given, receives the first tune's tempo, or 63 without a tune.
inline std::string nokiaTextFromRtttl(std::string_view rtttl, int* firstTempo = nullptr)
{
    std::optional<int> tempo;
    std::string lines = composerText(*formatNamed("rtttl"), rtttl, &tempo);
    if (firstTempo != nullptr)
        *firstTempo = tempo.value_or(kDefaultRingtoneTempo);
    return lines;
}

// iMelody text as one line of composer text; tempo, when given, receives
// the BEAT.
inline std::string nokiaTextFromImelody(std::string_view text, int* tempo = nullptr)
{
    std::optional<int> beat;
    std::string lines = composerText(*formatNamed("imelody"), text, &beat);
    if (tempo != nullptr && beat)
        *tempo = *beat;
    return lines;
}

// A Smart Messaging ringtone as one line of composer text. Throws OttError.
inline std::string nokiaTextFromOtt(std::string_view bytes)
{
    return composerText(*formatNamed("ott"), bytes);
}

// Siemens note lines as the file Save writes, named name at tempo.
inline std::string imelodyFromSiemens(std::string_view siemens, std::string_view name, int tempo)
{
    return fromSiemensLines(*formatNamed("imelody"), siemens, name, tempo);
}

inline std::string ottFromSiemens(std::string_view siemens, std::string_view name, int tempo)
{
    return fromSiemensLines(*formatNamed("ott"), siemens, name, tempo);
}

} // namespace tavrena::test
