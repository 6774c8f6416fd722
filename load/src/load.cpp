#include "tavrena/load.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tavrena/error.h"
#include "tavrena/fdio.h"
#include "tavrena/imelody.h"
#include "tavrena/melody.h"
#include "tavrena/midiin.h"
#include "tavrena/nokia.h"
#include "tavrena/ott.h"
#include "tavrena/siemens.h"
#include "tavrena/textfile.h"

namespace tavrena::load {

namespace {

constexpr char kTooLong[] = "Text exceeds memo capacity";
// Longer names are cut, so that the top bar keeps the count of notes.
constexpr std::size_t kShownNameBytes = 24;

std::string withinCapacity(std::string text)
{
    if (text.size() > kCapacity)
        throw Error(kTooLong);
    return text;
}

std::string boxText(const std::string& path)
{
    std::optional<std::string> text = readTextFile(path, kCapacity);
    if (!text)
        throw Error(kTooLong);
    return std::move(*text);
}

ComposerText readPlain(const std::string& path)
{
    return {boxText(path), std::nullopt, std::nullopt};
}

ComposerText readRtttl(const std::string& path)
{
    int tempo = 0;
    std::string tunes = nokiaTextFromRtttl(boxText(path), &tempo);
    return {withinCapacity(std::move(tunes)), tempo, std::nullopt};
}

ComposerText readMidi(const std::string& path)
{
    const std::string bytes = readToEnd(openForReading(path, OpenAs::RegularFile).get());
    const midiin::Song song = midiin::readSong(bytes);
    std::string tokens;
    for (const Note note : song.tune.notes) {
        if (!tokens.empty())
            tokens += ' ';
        appendNokiaToken(tokens, note);
    }
    ComposerText loaded{withinCapacity(tokens + "\r\n"), song.tune.tempo, std::nullopt};
    const std::vector<midiin::Voice> voices = midiin::listVoices(bytes);
    const auto chosen = std::find_if(voices.begin(), voices.end(), [](const midiin::Voice& v) { return v.chosen; });
    if (chosen != voices.end()) {
        const bool shared = std::count_if(voices.begin(), voices.end(), [&](const midiin::Voice& v) {
                                return v.track == chosen->track;
                            }) > 1;
        loaded.voice = Voice{chosen->track, chosen->channel, chosen->name, chosen->notes, shared};
    }
    return loaded;
}

ComposerText readImelody(const std::string& path)
{
    int tempo = ImelodyReader::kDefaultBeat;
    std::string text = nokiaTextFromImelody(boxText(path), &tempo);
    return {withinCapacity(std::move(text)), tempo, std::nullopt};
}

ComposerText readSiemens(const std::string& path)
{
    return {withinCapacity(nokiaTextFromSiemens(boxText(path))), std::nullopt, std::nullopt};
}

ComposerText readOttFile(const std::string& path)
{
    const OttTune ringtone = readOtt(readToEnd(openForReading(path, OpenAs::RegularFile).get()));
    return {withinCapacity(ringtone.tokens() + "\r\n"), ringtone.tempo, std::nullopt};
}

int ottTempo(int tempo)
{
    return kOttTempos[static_cast<std::size_t>(nearestOttTempo(tempo))];
}

constexpr std::array kKinds = {
    FileKind{"TEXT", "*.txt", readPlain, true},
    FileKind{"HTML", "*.html", readPlain, true},
    FileKind{"HTM", "*.htm", readPlain, true},
    FileKind{"RTTTL", "*.rtttl *.rtx *.txt", readRtttl, false},
    FileKind{"MIDI", "*.mid *.midi *.kar *.rmi", readMidi, false},
    FileKind{"iMelody", "*.imy", readImelody, true, imelodyFromSiemens},
    FileKind{"Smart Messaging ringtone", "*.ott", readOttFile, true, ottFromSiemens, ottTempo},
    FileKind{"Siemens lines", "*.txt", readSiemens, false},
};

} // namespace

std::span<const FileKind> fileKinds()
{
    return kKinds;
}

const FileKind& fileKind(std::string_view name)
{
    const auto kind = std::find_if(kKinds.begin(), kKinds.end(), [&](const FileKind& k) { return k.name == name; });
    return kind == kKinds.end() ? kKinds.front() : *kind;
}

std::string describe(const Voice& voice)
{
    std::string words = "Tune: track " + std::to_string(voice.track);
    if (voice.sharesTrack)
        words += ", channel " + std::to_string(voice.channel);
    if (!voice.name.empty()) {
        std::size_t shown = std::min(voice.name.size(), kShownNameBytes);
        // Never half of a UTF-8 character.
        while (shown < voice.name.size() && shown > 0 && (static_cast<unsigned char>(voice.name[shown]) & 0xC0) == 0x80)
            --shown;
        words += " \"" + voice.name.substr(0, shown) + (shown < voice.name.size() ? "...\"" : "\"");
    }
    words += ", " + std::to_string(voice.notes) + (voice.notes == 1 ? " note" : " notes");
    return words;
}

} // namespace tavrena::load
