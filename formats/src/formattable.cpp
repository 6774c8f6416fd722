/*
 * Ties the tune formats to one shape: a table holds their reader and writer factories and traits,
 * and small adapters make differing constructors fit one signature. A conversion sends notes from
 * a reader through the MelodyHandler calls into a writer, which puts bytes into a sink. Adapters
 * that need a tempo up front begin their real writer late, at a tune's start, a note or finish,
 * whichever first needs it. The reader must be finished before the writer, as its finish may still
 * send notes. An error passed to a writer reaches MelodyWriter::error, which throws unless
 * overridden.
 */
#include "tavrena/formattable.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrena/fmf.h"
#include "tavrena/imelody.h"
#include "tavrena/nokia.h"
#include "tavrena/nokiakeys.h"
#include "tavrena/ott.h"
#include "tavrena/render.h"
#include "tavrena/siemens.h"

namespace tavrena {

namespace {

// Why a transposed note is refused: "outside 20 Hz to 11025 Hz once
// transposed by +18 semitones".
std::string inaudible(int transpose)
{
    // A negative number brings its own minus sign from to_string, so just the plus has to be
    // added.
    return "outside " + std::to_string(static_cast<int>(kLowestAudible)) + " Hz to " +
           std::to_string(kSampleRate / 2) + " Hz once transposed by " + (transpose > 0 ? "+" : "") +
           std::to_string(transpose) + " semitones";
}

// A reader of notes it does not move, which refuses, where it stands, a
// note the sound could not sound once moved.
template <class Reader>
class AudibleReader final : public MelodyReader, MelodyHandler {
public:
    AudibleReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose) {}

    void feed(std::string_view chunk) override { reader_.feed(chunk); }
    void finish() override { reader_.finish(); }
    bool ended() const noexcept override { return reader_.ended(); }

private:
    // The pitch goes on unmoved; transpose_ serves the check alone. A refused note is reported at
    // the reader's current place and, if the handler's error returns, is dropped while reading
    // goes on. Pauses have no pitch to check.
    void note(Note note) override
    {
        if (note.isPause() || isAudible(note.semitone, transpose_, kSampleRate))
            handler_.note(note);
        else
            handler_.error(reader_.line(), reader_.column(), inaudible(transpose_) + ": " + quoted(reader_.text()));
    }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        handler_.error(line, column, message);
    }

    // This and transpose_ are declared before reader_, so both are set by the time the inner
    // reader is built with this object as its handler.
    MelodyHandler& handler_;
    int transpose_;
    Reader reader_{*this};
};

// Picks the way to honour options.transpose at compile time where it can. A reader whose
// constructor takes an int, as ImelodyReader's does, gets the number and moves the notes itself.
// Another is used bare when nothing is transposed, and is otherwise wrapped so that notes out of
// range are refused at their place in the text.
template <class Reader>
std::unique_ptr<MelodyReader> readerOf(MelodyHandler& handler, const ReadOptions& options)
{
    if constexpr (std::is_constructible_v<Reader, MelodyHandler&, int>)
        return std::make_unique<Reader>(handler, options.transpose);
    else if (options.transpose == 0)
        return std::make_unique<Reader>(handler);
    else
        return std::make_unique<AudibleReader<Reader>>(handler, options.transpose);
}

// The writers that take each note as it is, and no tempo.
class SiemensOut final : public MelodyWriter {
public:
    explicit SiemensOut(ByteSink& sink) : writer_(sink) {}
    void note(Note note) override { writer_.note(note); }
    void finish() override { writer_.finish(); }

private:
    SiemensWriter writer_;
};

// One line of composer tokens for each tune, or for the whole melody.
class NokiaOut final : public MelodyWriter {
public:
    explicit NokiaOut(ByteSink& sink) : writer_(sink) {}
    void note(Note note) override
    {
        writer_.note(note);
        // Marks a line that still lacks its end, for sources that send notes with no tuneEnd after
        // them.
        open_ = true;
    }
    void tuneEnd() override
    {
        writer_.endLine();
        open_ = false;
    }
    void finish() override
    {
        // After a tuneEnd the line is already closed, and a second endLine here would end one that
        // has no notes.
        if (open_)
            writer_.endLine();
        writer_.finish();
    }

private:
    NokiaWriter writer_;
    bool open_ = false;
};

class WavOut final : public MelodyWriter {
public:
    // A tempo asked for holds for the whole sound. Without one the renderer starts at
    // kDefaultTempo, and each tuneStart then sets its own tune's tempo.
    WavOut(ByteSink& sink, const WriteOptions& options)
        : renderer_(sink, options.tempo.value_or(kDefaultTempo), TotalSamples{options.samples}, options.transpose),
          fixed_(options.tempo.has_value())
    {
    }
    void tuneStart(std::string_view, int tempo) override
    {
        if (!fixed_)
            renderer_.tempo(tempo);
    }
    void note(Note note) override { renderer_.play(note); }
    void finish() override { renderer_.finish(); }

private:
    MelodyRenderer renderer_;
    bool fixed_;
};

// The track starts with the first tune's tempo, so it is begun only when
// that is known.
class MidiOut final : public MelodyWriter {
public:
    MidiOut(ByteSink& sink, const WriteOptions& options)
        : sink_(sink), patchable_(options.patchable), fixed_(options.tempo), transpose_(options.transpose)
    {
    }
    void tuneStart(std::string_view, int tempo) override
    {
        // With a fixed tempo the tunes' own are ignored, and the track is begun by the first note
        // or by finish.
        if (fixed_)
            return;
        // Tunes after the first become tempo changes within the same track.
        if (writer_)
            writer_->tempo(tempo);
        else
            start(tempo);
    }
    void note(Note note) override
    {
        // Notes can come without a tuneStart before them, and with a fixed tempo tuneStart begins
        // nothing, so the writer may still be missing here.
        if (!writer_)
            start(fixed_.value_or(kDefaultTempo));
        // A pause is told by a special value in semitone, which a shift would turn into something
        // else.
        if (!note.isPause())
            note.semitone = static_cast<std::int8_t>(note.semitone + transpose_);
        writer_->note(note);
    }
    void finish() override
    {
        // Even a melody without a single note gets a track begun and finished.
        if (!writer_)
            start(fixed_.value_or(kDefaultTempo));
        writer_->finish();
    }

private:
    // To be called just while writer_ is empty, since emplace would destroy a writer already in
    // use.
    void start(int tempo)
    {
        if (patchable_ != nullptr)
            writer_.emplace(*patchable_, tempo);
        else
            writer_.emplace(sink_, tempo);
    }

    ByteSink& sink_;
    // Not owned; null when the caller gave none, and then the track goes to sink_.
    PatchableSink* patchable_;
    std::optional<int> fixed_;
    int transpose_;
    std::optional<MidiWriter> writer_;
};

// The writers that begin with a name and a tempo: those asked for, else
// the first tune's, else the fallback name and kDefaultTempo. A tempo the
// format cannot hold is remarked on once the melody is written.
template <class Format>
class TunedOut final : public MelodyWriter {
public:
    TunedOut(ByteSink& sink, const WriteOptions& options) : sink_(sink), options_(options) {}
    void tuneStart(std::string_view name, int tempo) override
    {
        // Only the first tune's name and tempo can count, as they are written before the notes.
        // The notes of later tunes follow on under the same heading.
        if (!writer_)
            start(name, options_.tempo.value_or(tempo));
    }
    void note(Note note) override
    {
        if (!writer_)
            start({}, options_.tempo.value_or(kDefaultTempo));
        writer_->note(note);
    }
    void finish() override
    {
        // With no tune and no note so far, the heading is still written, under the asked or
        // fallback name and tempo.
        if (!writer_)
            start({}, options_.tempo.value_or(kDefaultTempo));
        writer_->finish();
        if (options_.remark)
            for (const std::string& cut : cuts_)
                options_.remark(cut);
        // Compiles to nothing for a writer without a tempo() method. For one that has it, asking
        // for 123 when tempo() gives 125 would remark "the tempo 123 is written as 125, the
        // nearest the format holds".
        if constexpr (requires { writer_->tempo(); })
            if (writer_->tempo() != asked_ && options_.remark)
                options_.remark("the tempo " + std::to_string(asked_) + " is written as " +
                                std::to_string(writer_->tempo()) + ", the nearest the format holds");
    }

private:
    // Begins the real writer; callers check first that writer_ is empty. What was asked is kept in
    // asked_ so that finish can compare it with what the writer holds.
    void start(std::string_view found, int tempo)
    {
        asked_ = tempo;
        // A name given in the options wins even when it is empty, as its presence is tested and
        // not its text. A tune's own name has to be non-empty to be used before the fallback.
        const std::string_view name = options_.name ? std::string_view(*options_.name)
                                      : !found.empty() ? found
                                                       : std::string_view(options_.fallbackName);
        // The constructor tells which heading a format has: name, tempo and defaults with player
        // options; tempo and defaults; or name and tempo, as for ImelodyWriter. The lambda keeps a
        // pointer to this object, so the object must stay where it is while writer_ lives.
        if constexpr (std::is_constructible_v<Format, ByteSink&, std::string_view, int, const RtttlDefaults&,
                                              const RtttlWriterOptions&>)
            writer_.emplace(sink_, name, tempo, options_.defaults,
                            RtttlWriterOptions{options_.player, [this](std::string_view cut) { cuts_.emplace_back(cut); }});
        else if constexpr (std::is_constructible_v<Format, ByteSink&, int, const RtttlDefaults&>)
            writer_.emplace(sink_, tempo, options_.defaults);
        else
            writer_.emplace(sink_, name, tempo);
    }

    ByteSink& sink_;
    // A copy, so the caller's options may go before the writer is done. Like cuts_ it is declared
    // ahead of writer_, and is therefore destroyed after it.
    const WriteOptions options_;
    int asked_ = 0;
    // What the writer could not keep for its player, remarked on at the end.
    std::vector<std::string> cuts_;
    std::optional<Format> writer_;
};

// Each tune's keys under the tempo to set for it, and remarks on what the
// keys leave out.
std::unique_ptr<MelodyWriter> nokiaKeysOut(ByteSink& sink, const WriteOptions& options)
{
    // NokiaKeysWriter takes the tempo and the remark function as separate arguments, which fits
    // neither form that writerOf knows.
    return std::make_unique<NokiaKeysWriter>(sink, options.tempo, options.remark);
}

// Hands the whole options to a writer that accepts them and drops them for one that takes just a
// sink, such as SiemensOut or NokiaOut.
template <class Writer>
std::unique_ptr<MelodyWriter> writerOf(ByteSink& sink, const WriteOptions& options)
{
    if constexpr (std::is_constructible_v<Writer, ByteSink&, const WriteOptions&>)
        return std::make_unique<Writer>(sink, options);
    else
        return std::make_unique<Writer>(sink);
}

// Traits an entry does not name keep their defaults from Format. The audio and midi entries name
// no reader but set givesTune, which is enough for readable; wav has neither and can just be
// written. The names are looked up by formatNamed and repeated in kDialogEntries, so a renamed
// format has to change there too.
constexpr Format kFormats[] = {
    {.name = "nokia",
     .readAbout = "composer tokens; the default",
     .writeAbout = "a line of tokens a tune",
     .reader = readerOf<NokiaReader>,
     .writer = writerOf<NokiaOut>,
     .streams = true},
    {.name = "rtttl",
     .readAbout = "a ringtone a line",
     .writeAbout = "one ringtone",
     .reader = readerOf<RtttlReader>,
     .writer = writerOf<TunedOut<RtttlWriter>>,
     .readTransposed = true,
     .takesName = true,
     .takesTempo = true,
     .players = true,
     .ahead = Format::Ahead::Defaults},
    {.name = "siemens",
     .readAbout = "the note lines this program writes",
     .writeAbout = "the default",
     .reader = readerOf<SiemensReader>,
     .writer = writerOf<SiemensOut>,
     .streams = true},
    {.name = "imelody",
     .readAbout = "an iMelody file, .imy",
     .writeAbout = "an iMelody file",
     .reader = readerOf<ImelodyReader>,
     .writer = writerOf<TunedOut<ImelodyWriter>>,
     .readTransposed = true,
     .takesName = true,
     .takesTempo = true,
     .streams = true},
    {.name = "ott",
     .readAbout = "a Smart Messaging ringtone, errors as NAME: byte N: MESSAGE",
     .writeAbout = "a Smart Messaging ringtone, to -o FILE or a standard output that is no terminal; the tempo is "
                   "the nearest it holds",
     .reader = readerOf<OttReader>,
     .writer = writerOf<TunedOut<OttWriter>>,
     .readTransposed = true,
     .readsWhole = true,
     .takesName = true,
     .takesTempo = true,
     .binary = true},
    {.name = "nokia-keys",
     .readAbout = "the keys pressed to enter a melody in a Nokia composer, 1#*8 09 3(longer)**88",
     .writeAbout = "the keys to press on a Nokia composer, a line of groups a tune under a line that says the "
                   "tempo to set; what they leave out is said",
     .reader = readerOf<NokiaKeysReader>,
     .writer = nokiaKeysOut,
     .takesTempo = true,
     .streams = true},
    {.name = "fmf",
     .readAbout = "a Flipper Zero music file, .fmf",
     .writeAbout = "a Flipper Zero music file",
     .reader = readerOf<FmfReader>,
     .writer = writerOf<TunedOut<FmfWriter>>,
     .readTransposed = true,
     .takesTempo = true,
     .ahead = Format::Ahead::Defaults},
    {.name = "audio",
     .readAbout = "a recording (WAV, FLAC, Ogg, MP3) of a hummed, whistled or played tune, written as its notes; "
                  "without --tempo the tempo is estimated and shown",
     .givesTune = true,
     .readTransposed = true,
     .readTakesTempo = true},
    {.name = "wav",
     .writeAbout = "PCM 16-bit mono, 22050 Hz, a1 = 880 Hz",
     .writer = writerOf<WavOut>,
     .ownOption = true,
     .extension = "wav",
     .takesTempo = true,
     .writeTransposed = true,
     .ahead = Format::Ahead::Samples},
    {.name = "midi",
     .readAbout = "a MIDI file's tune, at the file's tempo; errors as NAME: byte N: MESSAGE",
     .writeAbout = "a Standard MIDI File, format 0, a square lead, c1 = note 72",
     .writer = writerOf<MidiOut>,
     .givesTune = true,
     .readTransposed = true,
     .ownOption = true,
     .extension = "mid",
     .takesTempo = true,
     .writeTransposed = true},
};

// Several entries share *.txt, so a file's pattern alone does not settle its format; the entry
// chosen does. The format names here match entries of kFormats letter for letter.
constexpr DialogEntry kDialogEntries[] = {
    {"TEXT", "*.txt", "nokia", true},
    {"HTML", "*.html", "nokia", true},
    {"HTM", "*.htm", "nokia", true},
    {"RTTTL", "*.rtttl *.rtx *.txt", "rtttl", false},
    {"MIDI", "*.mid *.midi *.kar *.rmi", "midi", false},
    {"iMelody", "*.imy", "imelody", true},
    {"Smart Messaging ringtone", "*.ott", "ott", true},
    {"Siemens lines", "*.txt", "siemens", false},
    {"Flipper music file", "*.fmf", "fmf", true},
    {.label = "Nokia key presses", .patterns = "*.txt", .format = "nokia-keys", .saves = true, .opens = false,
     .savesInputBox = true},
};

} // namespace

std::span<const Format> formats()
{
    return kFormats;
}

const Format* formatNamed(std::string_view name)
{
    // The match is exact, capitals included. The pointer returned goes into the constant table, so
    // it stays good for the whole run and must not be freed.
    const auto found = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const Format& f) { return f.name == name; });
    return found == std::end(kFormats) ? nullptr : found;
}

bool readable(const Format& format) noexcept
{
    // A format that gives a whole tune is read by other means than a reader from this table, so a
    // missing reader does not make it unreadable.
    return format.reader != nullptr || format.givesTune;
}

std::span<const DialogEntry> dialogEntries()
{
    return kDialogEntries;
}

// Turns bytes of any format that has a reader into composer lines; one with just givesTune has no
// reader to call. Events run from the reader through FirstTempo and NokiaOut into the sink. The
// first error leaves as a FormatError, with neither text returned nor firstTempo set.
std::string composerText(const Format& format, std::string_view bytes, std::optional<int>* firstTempo)
{
    // Hands the reading on, the first tune's tempo kept.
    struct FirstTempo final : MelodyHandler {
        explicit FirstTempo(MelodyWriter& w) : writer(w) {}
        void tuneStart(std::string_view name, int tempo) override
        {
            // Later tunes do not replace the tempo. Input whose reader calls no tuneStart leaves
            // it empty, and the caller gets an empty optional.
            if (!first)
                first = tempo;
            writer.tuneStart(name, tempo);
        }
        void note(Note note) override { writer.note(note); }
        void tuneEnd() override { writer.tuneEnd(); }
        void error(std::size_t line, std::size_t column, std::string_view message) override
        {
            writer.error(line, column, message);
        }
        MelodyWriter& writer;
        std::optional<int> first;
    };
    StringSink sink;
    NokiaOut lines(sink);
    FirstTempo tempo(lines);
    const std::unique_ptr<MelodyReader> reader = format.reader(tempo, {});
    reader->feed(bytes);
    reader->finish();
    // Comes after the reader's finish, whose last notes may leave a line open that has yet to be
    // closed.
    lines.finish();
    if (firstTempo != nullptr)
        *firstTempo = tempo.first;
    // A member of a local object is not moved from by itself on return, so the move saves copying
    // the whole text.
    return std::move(sink.text);
}

// Needs a format with a writer, which audio lacks. Name and tempo are both set, so a TunedOut
// writer uses them as given, an empty name included, and falls back on neither its default name
// nor its default tempo.
std::string fromSiemensLines(const Format& format, std::string_view siemens, std::string_view name, int tempo)
{
    StringSink sink;
    WriteOptions options;
    options.name = std::string(name);
    options.tempo = tempo;
    const std::unique_ptr<MelodyWriter> writer = format.writer(sink, options);
    // The writer is itself the handler, so notes go straight into it and an error in the lines
    // throws from feed or finish.
    SiemensReader reader(*writer);
    reader.feed(siemens);
    reader.finish();
    writer->finish();
    return std::move(sink.text);
}

} // namespace tavrena
