#include "tavrena/load.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "tavrena/error.h"
#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/formattable.h"
#include "tavrena/melody.h"
#include "tavrena/midiin.h"
#include "tavrena/ott.h"
#include "tavrena/rtttl.h"
#include "tavrena/sniff.h"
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

// A file in a format with a reader, as composer lines, one a tune, stopping
// at the first error; a file without a tune plays at the ringtone default,
// and one of a format that holds no tempo (Siemens lines) at the default
// tempo, as a text does.
ComposerText readEvents(const Format& format, const std::string& bytes)
{
    std::optional<int> first;
    std::string lines = composerText(format, bytes, &first);
    std::optional<int> held;
    if (format.takesTempo)
        held = first.value_or(kDefaultRingtoneTempo);
    return {withinCapacity(std::move(lines)), held, std::nullopt};
}

ComposerText readMidi(const std::string& path)
{
    const std::string bytes = readToEnd(openForReading(path, OpenAs::RegularFile).get());
    midiin::TakenSong taken = midiin::readTakenSong(bytes);
    return {withinCapacity(tokenLine(taken.song.tune.notes) + "\r\n"), taken.song.tune.tempo, std::move(taken.voice)};
}

// What the file of an entry reads as: the text itself for composer tokens,
// which the box holds as they are; text for the formats of text, bytes for
// the others.
std::function<ComposerText(const std::string&)> readerFor(const Format& format)
{
    if (format.name == "nokia")
        return readPlain;
    if (format.name == "midi")
        return readMidi;
    if (!format.binary)
        return [&format](const std::string& path) { return readEvents(format, boxText(path)); };
    return [&format](const std::string& path) {
        return readEvents(format, readToEnd(openForReading(path, OpenAs::RegularFile).get()));
    };
}

// Counts each note for the defaults of the writer that needs them, stopping
// at the first error.
class DefaultsOf final : public MelodyHandler {
public:
    explicit DefaultsOf(RtttlDefaults& defaults) : defaults_(defaults) {}
    void note(Note note) override { defaults_.count(note); }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        throw FormatError(line, column, message);
    }

private:
    RtttlDefaults& defaults_;
};

// A box's text, Siemens lines or else composer tokens, as a file of the
// format, named name, at tempo, and what the writing had to change.
std::function<SavedFile(std::string_view, std::string_view, int)> writerFor(const Format& format, bool inputBox)
{
    if (format.name == "nokia")
        return nullptr;
    const Format& box = *formatNamed(inputBox ? "nokia" : "siemens");
    return [&format, &box](std::string_view text, std::string_view name, int tempo) {
        StringSink sink;
        SavedFile saved;
        WriteOptions options;
        options.name = std::string(name);
        options.tempo = tempo;
        options.remark = [&saved](const std::string& remark) {
            saved.remark += (saved.remark.empty() ? "" : "; ") + remark;
        };
        // A writer that leaves out the defaults it finds reads the box first.
        if (format.ahead == Format::Ahead::Defaults) {
            DefaultsOf counted(options.defaults);
            const std::unique_ptr<MelodyReader> first = box.reader(counted, {});
            first->feed(text);
            first->finish();
        }
        const std::unique_ptr<MelodyWriter> writer = format.writer(sink, options);
        const std::unique_ptr<MelodyReader> reader = box.reader(*writer, {});
        reader->feed(text);
        reader->finish();
        writer->finish();
        saved.bytes = std::move(sink.text);
        return saved;
    };
}

// When the file looks like a kind the format does not read, the message
// that says so: "this file looks like a MIDI song, not an RTTTL ringtone:
// pick "MIDI" as its type".
std::optional<std::string> otherKind(const std::string& path, const Format& format)
{
    std::string head(sniff::kHeadBytes, '\0');
    try {
        head.resize(readUpTo(openForReading(path, OpenAs::RegularFile).get(), head.data(), head.size()));
    } catch (const FileError&) {
        return std::nullopt;
    }
    const std::optional<sniff::OtherKind> other = sniff::otherKind(head, format.name);
    if (!other)
        return std::nullopt;
    std::string message = "this file " + other->words;
    const std::span<const DialogEntry> entries = dialogEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const DialogEntry& e) { return e.format == other->format; });
    if (entry != entries.end())
        message += ": pick \"" + std::string(entry->label) + "\" as its type";
    return message;
}

void throwIfOtherKind(const std::string& path, const Format& format)
{
    if (std::optional<std::string> message = otherKind(path, format))
        throw Error(std::move(*message));
}

// Reads as read does. An error at the file's start, when its first bytes
// show a kind that the format does not read, is refused as a file of that
// kind: what the wrong reader makes of the first byte tells nothing.
std::function<ComposerText(const std::string&)> sniffing(const Format& format,
                                                         std::function<ComposerText(const std::string&)> read)
{
    return [&format, read = std::move(read)](const std::string& path) {
        try {
            return read(path);
        } catch (const FormatError& error) {
            if (error.line() == 1)
                throwIfOtherKind(path, format);
            throw;
        } catch (const midiin::MidiError& error) {
            if (error.offset() < sniff::kHeadBytes)
                throwIfOtherKind(path, format);
            throw;
        } catch (const OttError& error) {
            if (error.offset() < sniff::kHeadBytes)
                throwIfOtherKind(path, format);
            throw;
        }
    };
}

const std::vector<FileKind>& kinds()
{
    static const std::vector<FileKind> made = [] {
        std::vector<FileKind> kinds;
        for (const DialogEntry& entry : dialogEntries()) {
            const Format& format = *formatNamed(entry.format);
            kinds.push_back({entry.label, entry.patterns, sniffing(format, readerFor(format)), entry.saves,
                             entry.saves ? writerFor(format, entry.savesInputBox) : nullptr, entry.opens,
                             entry.savesInputBox});
        }
        return kinds;
    }();
    return made;
}

} // namespace

std::span<const FileKind> fileKinds()
{
    return kinds();
}

const FileKind& fileKind(std::string_view name)
{
    const std::vector<FileKind>& all = kinds();
    const auto kind = std::find_if(all.begin(), all.end(), [&](const FileKind& k) { return k.name == name; });
    return kind == all.end() ? all.front() : *kind;
}

std::string describe(const midiin::Voice& voice)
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
