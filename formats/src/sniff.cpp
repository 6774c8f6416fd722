/*
 * Guesses what kind of file some first bytes come from, and words a message when that differs from
 * the format picked. looksLike() tries the binary signatures on the untouched bytes, then skips a
 * byte order mark and blanks and tries the text formats, mostly on the first line alone. The first
 * match wins, and composer text comes last because one word that parses as a note is enough for
 * it. otherKind() looks the result up in kEntries, which ties each kind to its wording and its
 * format name.
 */
#include "tavrena/sniff.h"

#include <algorithm>
#include <iterator>

#include "tavrena/formats/piece.h"
#include "tavrena/melody.h"
#include "tavrena/trim.h"

namespace tavrena::sniff {

namespace {

bool startsWithAnyCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (detail::lower(text[i]) != detail::lower(prefix[i]))
            return false;
    return true;
}

// A RIFF file's form, the four bytes after its length.
bool riff(std::string_view head, std::string_view form)
{
    return head.starts_with("RIFF") && head.size() >= 12 && head.substr(8, 4) == form;
}

bool sound(std::string_view head)
{
    // The forms that share a container, RIFF and FORM, need 12 bytes to be told apart; the others
    // are known by their first bytes. An MP3 frame starts with eleven set bits: 0xFF, then a byte
    // such as 0xFB, where 0xFB & 0xE0 is 0xE0.
    return riff(head, "WAVE") || head.starts_with("RIFX") || head.starts_with("RF64") ||
           (head.starts_with("FORM") && head.size() >= 12 && (head.substr(8, 4) == "AIFF" || head.substr(8, 4) == "AIFC")) ||
           head.starts_with("fLaC") || head.starts_with("OggS") || head.starts_with(".snd") || head.starts_with("ID3") ||
           (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
            (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0); // an MP3 frame
}

// The first line's name, ":" and a setting's key and "=".
bool rtttl(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && isSpaceOrTab(rest.front()))
        rest.remove_prefix(1);
    // Only the first setting is looked at: "tune:d=4,o=5" passes on its "d" and "=". "Tempo: 125
    // beats a minute" has a colon too, but fails here on the "1".
    if (rest.empty() || std::string_view("dob").find(detail::lower(rest.front())) == std::string_view::npos)
        return false;
    rest.remove_prefix(1);
    while (!rest.empty() && isSpaceOrTab(rest.front()))
        rest.remove_prefix(1);
    return rest.starts_with('=');
}

// The first line of key presses as they are written: "Tempo: 125 beats a minute".
bool nokiaKeys(std::string_view line)
{
    if (!startsWithAnyCase(line, "tempo:"))
        return false;
    std::string_view rest = line.substr(6);
    while (!rest.empty() && isSpaceOrTab(rest.front()))
        rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && detail::isDigit(rest[digits]))
        ++digits;
    return digits > 0 && startsWithAnyCase(rest.substr(digits), " beats a minute");
}

// A Siemens note or pause up to its length's "(1/".
bool siemens(std::string_view line)
{
    const char letter = detail::lower(line.empty() ? '\0' : line.front());
    // The five bytes after the letter have room for two bytes and "(1/", as in "p  (1/4)2".
    if (letter == 'p')
        return line.substr(1, 5).find("(1/") != std::string_view::npos;
    if (letter < 'a' || letter > 'h')
        return false;
    std::size_t at = 1;
    // The sharp or blank may be missing here, so "C3(1/4)1" is recognized although SiemensReader
    // reports it as an error.
    if (startsWithAnyCase(line.substr(at), "is") || line.substr(at).starts_with(' '))
        at += line[at] == ' ' ? 1 : 2;
    return at < line.size() && detail::isDigit(line[at]) && line.substr(at + 1).starts_with("(1/");
}

struct Entry {
    Kind kind;
    std::string_view words;
    std::string_view format;
};

// otherKind() compares format with the name picked, and words completes "looks like ...". Each
// kind that looksLike() can return needs a row.
constexpr Entry kEntries[] = {
    {Kind::ComposerText, "composer text", "nokia"},
    {Kind::SiemensLines, "Siemens lines", "siemens"},
    {Kind::Rtttl, "an RTTTL ringtone", "rtttl"},
    {Kind::Imelody, "an iMelody melody", "imelody"},
    {Kind::Ott, "a Smart Messaging ringtone", "ott"},
    {Kind::Flipper, "a Flipper music file", "fmf"},
    {Kind::NokiaKeys, "Nokia key presses", "nokia-keys"},
    {Kind::Midi, "a MIDI song", "midi"},
    {Kind::Sound, "a recording", "audio"},
};

const Entry& entryOf(Kind kind)
{
    // The result is dereferenced unchecked, so a kind without a row would read past the table.
    return *std::find_if(std::begin(kEntries), std::end(kEntries), [&](const Entry& e) { return e.kind == kind; });
}

} // namespace

std::optional<Kind> looksLike(std::string_view head)
{
    head = head.substr(0, kHeadBytes);
    if (head.starts_with("MThd") || riff(head, "RMID"))
        return Kind::Midi;
    if (sound(head))
        return Kind::Sound;
    if (head.size() >= 2 && head[0] >= 1 && head[0] <= 3 && static_cast<unsigned char>(head[1]) == 0x4A)
        return Kind::Ott;
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    while (!head.empty() && isBlank(head.front()))
        head.remove_prefix(1);
    if (startsWithAnyCase(head, "BEGIN:IMELODY"))
        return Kind::Imelody;
    // A Flipper music file may start with comments.
    std::string_view flipper = head;
    // Works on a copy, so that the later tests still see the text from its start. Each round drops
    // at least the "#", and a comment whose line break is not within the head ends the loop.
    while (flipper.starts_with('#') && flipper.find_first_of("\r\n") != std::string_view::npos) {
        flipper.remove_prefix(flipper.find_first_of("\r\n"));
        while (!flipper.empty() && isBlank(flipper.front()))
            flipper.remove_prefix(1);
    }
    if (flipper.starts_with("Filetype: Flipper Music Format"))
        return Kind::Flipper;
    // Without a line break find_first_of gives npos, and the line is all that is left of the head.
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    if (rtttl(line))
        return Kind::Rtttl;
    if (siemens(line))
        return Kind::SiemensLines;
    if (nokiaKeys(line))
        return Kind::NokiaKeys;
    std::size_t word = 0;
    while (word < line.size() && !isBlank(line[word]))
        ++word;
    // The first word decides alone: "8c1 4d1" is judged by "8c1". An empty line has no word and is
    // not parsed.
    if (word > 0 && parseNote(line.substr(0, word)))
        return Kind::ComposerText;
    return std::nullopt;
}

std::optional<OtherKind> otherKind(std::string_view head, std::string_view picked)
{
    const std::optional<Kind> kind = looksLike(head);
    // No result means either that nothing was recognized or that the bytes fit the format picked;
    // callers cannot tell the two apart.
    if (!kind)
        return std::nullopt;
    const Entry& seen = entryOf(*kind);
    if (seen.format == picked)
        return std::nullopt;
    std::string said = "looks like " + std::string(seen.words);
    // With "rtttl" picked and a MIDI head the text is "looks like a MIDI song, not an RTTTL
    // ringtone". A picked name that is not in the table leaves out the second half.
    for (const Entry& entry : kEntries) {
        if (entry.format == picked)
            said += ", not " + std::string(entry.words);
    }
    return OtherKind{std::move(said), seen.format};
}

} // namespace tavrena::sniff
