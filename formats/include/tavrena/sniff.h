#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a file's first bytes show it to be, so that a file read as the wrong
// type can be refused with the type it looks like, rather than with what the
// wrong reader makes of its first byte.
namespace tavrena::sniff {

enum class Kind { ComposerText, SiemensLines, Rtttl, Imelody, Ott, Flipper, NokiaKeys, Midi, Sound };

// looksLike() needs no more of a file than this.
inline constexpr std::size_t kHeadBytes = 64;

// The kind that the first bytes (a longer text's first kHeadBytes are
// enough) show plainly, if any:
//   "MThd", or "RIFF", a length and "RMID"               Midi
//   "RIFF", a length and "WAVE"; AIFF, FLAC, Ogg, MP3, AU   Sound
//   "BEGIN:IMELODY", in any case, after a byte-order mark and blanks   Imelody
//   a count of 1 to 3 command parts, then the ringtone programming command   Ott
//   "Filetype: Flipper Music Format", after comment lines    Flipper
//   a name, ":" and a d=, o= or b= setting, on the first line   Rtttl
//   a first word that is a composer token, "8#c2"        ComposerText
//   a first line that starts as a Siemens line, "Cis3(1/8)1"   SiemensLines
//   a first line "Tempo: N beats a minute", in any case       NokiaKeys
// so that looksLike("Ode:d=4,o=5,b=120:e") is Kind::Rtttl and
// looksLike("hello") is std::nullopt.
std::optional<Kind> looksLike(std::string_view head);

// A file read as one format that looks like another kind.
struct OtherKind {
    std::string words;       // "looks like a MIDI song, not an RTTTL ringtone"
    std::string_view format; // what reads it, by its name in the table of formats (tavrena/formattable.h): "midi"
};

// When head looks like a kind that the format named `picked` does not read:
//   otherKind("MThd\0\0\0\6", "rtttl") gives {"looks like a MIDI song, not an RTTTL ringtone", "midi"}
//   otherKind("MThd\0\0\0\6", "midi") and otherKind("hello", "rtttl") give std::nullopt
std::optional<OtherKind> otherKind(std::string_view head, std::string_view picked);

} // namespace tavrena::sniff
