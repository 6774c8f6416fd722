#include "strict.h"

#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/imelody.h"
#include "tavrena/melody.h"
#include "tavrena/midi.h"
#include "tavrena/nokia.h"
#include "tavrena/ott.h"
#include "tavrena/render.h"
#include "tavrena/rtttl.h"
#include "tavrena/siemens.h"
#include "tavrena/temporaryfile.h"
#include "otherkind.h"
#include "report.h"

namespace tavrena {

namespace {

constexpr std::size_t kMaxReported = 20;
// Why a transposed note is refused: "outside 20 Hz to 11025 Hz once
// transposed by +18 semitones".
std::string inaudible(int transpose)
{
    return "outside " + std::to_string(static_cast<int>(kLowestAudible)) + " Hz to " +
           std::to_string(kSampleRate / 2) + " Hz once transposed by " + (transpose > 0 ? "+" : "") +
           std::to_string(transpose) + " semitones";
}

// The second pass finds what the first did not.
struct Changed : Error {
    Changed() : Error("The input changed while it was read") {}
};

// A composer melody's tokens as a reader's findings.
class NokiaNotes final : public MelodyScanner::Handler {
public:
    explicit NokiaNotes(MelodyHandler& handler) : handler_(handler) {}

    void note(Note note) override { handler_.note(note); }

    void notANote(std::size_t line, std::size_t column, std::string_view token) override
    {
        handler_.error(line, column, "not a note: " + quoted(token));
    }

private:
    MelodyHandler& handler_;
};

// Refuses the notes that the transposition makes inaudible, where the
// reader of composer tokens or Siemens lines stands. The ringtone reader
// moves its notes itself and refuses those that leave the composer's octaves.
template <class Reader>
class AudibleNotes final : public MelodyHandler {
public:
    AudibleNotes(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose) {}

    void note(Note note) override
    {
        if (note.isPause() || isAudible(note.semitone, transpose_, kSampleRate))
            handler_.note(note);
        else
            handler_.error(reader->line(), reader->column(), inaudible(transpose_) + ": " + quoted(reader->text()));
    }

    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        handler_.error(line, column, message);
    }

    const Reader* reader = nullptr;

private:
    MelodyHandler& handler_;
    int transpose_;
};

sniff::Kind kindOf(InputFormat format)
{
    switch (format) {
    case InputFormat::Nokia:
        return sniff::Kind::ComposerText;
    case InputFormat::Rtttl:
        return sniff::Kind::Rtttl;
    case InputFormat::Siemens:
        return sniff::Kind::SiemensLines;
    case InputFormat::Imelody:
        return sniff::Kind::Imelody;
    }
    return sniff::Kind::ComposerText;
}

// Where a regular file starts, so that it can be read a second time; a pipe
// or a terminal cannot be.
std::optional<off_t> rereadableFrom(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<off_t>(at);
}

// The sink of every writer: the output, or, for text the output cannot hold
// back until the input has proved free of errors, a temporary file.
class WriterSink final : public PatchableSink {
public:
    explicit WriterSink(OutputSink& output) : output_(&output) {}
    explicit WriterSink(TemporaryFile& held) : held_(&held) {}

    void write(std::string_view bytes) override { held_ ? held_->write(bytes) : output_->write(bytes); }
    // Only for an output that is patchable().
    void patch(std::uint64_t offset, std::string_view bytes) override { output_->writeAt(offset, bytes); }
    bool patchable() const noexcept { return output_ != nullptr && output_->rewritable(); }

private:
    OutputSink* output_ = nullptr;
    TemporaryFile* held_ = nullptr;
};

// An output format's writer. The notes it gets have all been read without an
// error, so one now means the input changed.
class Writer : public MelodyHandler {
public:
    virtual ~Writer() = default;
    virtual void finish() = 0;
    void error(std::size_t, std::size_t, std::string_view) final { throw Changed(); }
};

// The writers that take each note as it is, and no tempo.
template <class Format>
class PlainOut final : public Writer {
public:
    template <class... Args>
    explicit PlainOut(Args&&... args) : writer_(std::forward<Args>(args)...)
    {
    }
    void note(Note note) override { writer_.note(note); }
    void finish() override { writer_.finish(); }

private:
    Format writer_;
};

// One line of composer tokens for each tune, or for the whole melody.
class NokiaOut final : public Writer {
public:
    explicit NokiaOut(ByteSink& sink) : writer_(sink) {}
    void note(Note note) override
    {
        writer_.note(note);
        open_ = true;
    }
    void tuneEnd() override
    {
        writer_.endLine();
        open_ = false;
    }
    void finish() override
    {
        if (open_)
            writer_.endLine();
        writer_.finish();
    }

private:
    NokiaWriter writer_;
    bool open_ = false;
};

class WavOut final : public Writer {
public:
    WavOut(ByteSink& sink, std::optional<int> tempo, std::uint64_t samples, int transpose)
        : renderer_(sink, tempo.value_or(kDefaultTempo), TotalSamples{samples}, transpose), fixed_(tempo)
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
class MidiOut final : public Writer {
public:
    MidiOut(WriterSink& sink, std::optional<int> tempo, int transpose)
        : sink_(sink), fixed_(tempo), transpose_(transpose)
    {
    }
    void tuneStart(std::string_view, int tempo) override
    {
        if (fixed_)
            return;
        if (writer_)
            writer_->tempo(tempo);
        else
            start(tempo);
    }
    void note(Note note) override
    {
        if (!writer_)
            start(fixed_.value_or(kDefaultTempo));
        if (!note.isPause())
            note.semitone = static_cast<std::int8_t>(note.semitone + transpose_);
        writer_->note(note);
    }
    void finish() override
    {
        if (!writer_)
            start(fixed_.value_or(kDefaultTempo));
        writer_->finish();
    }

private:
    void start(int tempo)
    {
        if (sink_.patchable())
            writer_.emplace(static_cast<PatchableSink&>(sink_), tempo);
        else
            writer_.emplace(static_cast<ByteSink&>(sink_), tempo);
    }

    WriterSink& sink_;
    std::optional<int> fixed_;
    int transpose_;
    std::optional<MidiWriter> writer_;
};

// The writers that begin with a name and a tempo: the one asked for, else
// the first tune's, else kDefaultTempo. A tempo the format cannot hold is
// said on standard error once the melody is written.
template <class Format>
class TunedOut final : public Writer {
public:
    TunedOut(ByteSink& sink, const StrictRequest& request, int err) : sink_(sink), request_(request), err_(err) {}
    void tuneStart(std::string_view, int tempo) override
    {
        if (!writer_)
            start(request_.tempo.value_or(tempo));
    }
    void note(Note note) override
    {
        if (!writer_)
            start(request_.tempo.value_or(kDefaultTempo));
        writer_->note(note);
    }
    void finish() override
    {
        if (!writer_)
            start(request_.tempo.value_or(kDefaultTempo));
        writer_->finish();
        if (writer_->tempo() != asked_)
            complain(err_, request_.inputName + ": the tempo " + std::to_string(asked_) + " is written as " +
                               std::to_string(writer_->tempo()) + ", the nearest the format holds");
    }

private:
    void start(int tempo)
    {
        asked_ = tempo;
        writer_.emplace(sink_, request_.name, tempo);
    }

    ByteSink& sink_;
    const StrictRequest& request_;
    int err_;
    int asked_ = 0;
    std::optional<Format> writer_;
};

// The first reading: reports errors, learns what the writers that need the
// whole melody first need (a ringtone's defaults, a WAV file's length), and
// hands the notes to a writer that takes them at once until an error shows
// that nothing will be written.
class FirstReading final : public MelodyHandler {
public:
    FirstReading(const StrictRequest& request, int err)
        : request_(request), err_(err), fixed_(request.tempo), tempo_(request.tempo.value_or(kDefaultTempo))
    {
    }

    void tuneStart(std::string_view name, int tempo) override
    {
        if (!fixed_) {
            done_ = samples();
            stretch_ = 0;
            tempo_ = tempo;
        }
        if (once)
            once->tuneStart(name, tempo);
    }

    void note(Note note) override
    {
        // Only a ringtone's writer asks for its defaults.
        if (request_.to == OutputFormat::Rtttl)
            defaults.count(note);
        stretch_ += note.sixtyFourths;
        if (request_.to == OutputFormat::Wav && samples() > kMaxWavSamples)
            throw Error("The melody is too long for a WAV file");
        if (once)
            once->note(note);
    }

    void tuneEnd() override
    {
        if (once)
            once->tuneEnd();
    }

    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        once = nullptr;
        if (errors == 0 && line == 1 && head != nullptr)
            if (std::optional<std::string> other = otherKind(*head, kindOf(request_.from)))
                throw OtherKindError(*other);
        if (++errors <= kMaxReported)
            complain(err_, placeOf(request_.inputName, line, column) + std::string(message));
    }

    std::uint64_t samples() const noexcept { return done_ + samplesAt(stretch_, tempo_); }

    Writer* once = nullptr;
    RtttlDefaults defaults;
    std::uint64_t errors = 0;
    // The input's first bytes, which show what kind of input it is.
    const std::string* head = nullptr;

private:
    const StrictRequest& request_;
    int err_;
    bool fixed_;
    int tempo_;
    // The samples of the tunes before this one, and the 64ths of this one.
    std::uint64_t done_ = 0;
    std::uint64_t stretch_ = 0;
};

// What a run needs, decided before anything is read.
struct Plan {
    explicit Plan(const StrictRequest& request)
        : twice(request.to == OutputFormat::Wav || request.to == OutputFormat::Rtttl),
          text((request.to == OutputFormat::Siemens || request.to == OutputFormat::Nokia ||
                request.to == OutputFormat::Imelody) &&
               request.tune == nullptr),
          soundTranspose(request.from == InputFormat::Rtttl || request.from == InputFormat::Imelody ? 0
                                                                                                    : request.transpose)
    {
    }

    // A ringtone's defaults and a WAV file's length need the whole melody
    // before their first byte: the input is read twice, a regular file from
    // its start again, anything else from a copy kept in a temporary file.
    // The other formats are written as the notes come, into a file that
    // replaces the output only at the end, or (MIDI) kept in memory.
    bool twice;
    // Text for standard output, a device or a pipe waits in a temporary file;
    // a tune found in a song has no errors left to find, and needs no wait.
    bool text;
    // Only the ringtone and iMelody readers move notes themselves; for other
    // input the sound and the MIDI track do, and the reading only checks them.
    int soundTranspose;
};

class Conversion {
public:
    Conversion(const StrictRequest& request, const CliStreams& streams)
        : request_(request), streams_(streams), plan_(request)
    {
    }

    int run();

private:
    void read(int fd, MelodyHandler& handler, TemporaryFile* copy);
    template <class Reader>
    void pump(int fd, Reader& reader, TemporaryFile* copy);
    // The input's first bytes, read whole before any reading starts.
    std::string head_;
    std::unique_ptr<Writer> writer(WriterSink& sink, const FirstReading& first);
    int readFirst(FirstReading& first, TemporaryFile* copy);
    int readAgain(const FirstReading& first, std::optional<off_t> start, TemporaryFile* copy);

    const StrictRequest& request_;
    const CliStreams& streams_;
    const Plan plan_;
    std::optional<OutputSink> output_;
};

template <class Reader>
void Conversion::pump(int fd, Reader& reader, TemporaryFile* copy)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(streams_.readBuffer);
    head_.resize(sniff::kHeadBytes);
    head_.resize(readUpTo(fd, head_.data(), head_.size()));
    if (copy != nullptr)
        copy->write(head_);
    reader.feed(head_);
    while (!reader.ended()) {
        const std::size_t got = readSome(fd, buffer.get(), streams_.readBuffer);
        if (got == 0)
            break;
        const std::string_view chunk(buffer.get(), got);
        if (copy != nullptr)
            copy->write(chunk);
        reader.feed(chunk);
    }
    reader.finish();
}

// Reads all that is left in fd in the input's format, copying it to copy
// unless that is null.
void Conversion::read(int fd, MelodyHandler& handler, TemporaryFile* copy)
{
    if (request_.tune != nullptr) {
        handler.tuneStart(request_.name, request_.tempo.value_or(request_.tune->tempo));
        for (const Note note : request_.tune->notes)
            handler.note(note);
        handler.tuneEnd();
        return;
    }
    switch (request_.from) {
    case InputFormat::Nokia: {
        AudibleNotes<MelodyScanner> audible(handler, plan_.soundTranspose);
        NokiaNotes notes(audible);
        MelodyScanner scanner(notes);
        audible.reader = &scanner;
        pump(fd, scanner, copy);
        break;
    }
    case InputFormat::Rtttl: {
        RtttlReader reader(handler, request_.transpose);
        pump(fd, reader, copy);
        break;
    }
    case InputFormat::Imelody: {
        ImelodyReader reader(handler, request_.transpose);
        pump(fd, reader, copy);
        break;
    }
    case InputFormat::Siemens: {
        AudibleNotes<SiemensReader> audible(handler, plan_.soundTranspose);
        SiemensReader reader(audible);
        audible.reader = &reader;
        pump(fd, reader, copy);
        break;
    }
    }
}

std::unique_ptr<Writer> Conversion::writer(WriterSink& sink, const FirstReading& first)
{
    switch (request_.to) {
    case OutputFormat::Siemens:
        return std::make_unique<PlainOut<SiemensWriter>>(sink);
    case OutputFormat::Nokia:
        return std::make_unique<NokiaOut>(sink);
    case OutputFormat::Rtttl:
        return std::make_unique<PlainOut<RtttlWriter>>(sink, request_.name, request_.tempo.value_or(kDefaultTempo),
                                                       first.defaults);
    case OutputFormat::Wav:
        return std::make_unique<WavOut>(sink, request_.tempo, first.samples(), plan_.soundTranspose);
    case OutputFormat::Midi:
        return std::make_unique<MidiOut>(sink, request_.tempo, plan_.soundTranspose);
    case OutputFormat::Imelody:
        return std::make_unique<TunedOut<ImelodyWriter>>(sink, request_, streams_.err);
    case OutputFormat::Ott:
        return std::make_unique<TunedOut<OttWriter>>(sink, request_, streams_.err);
    }
    return nullptr;
}

// The read step: reports every error; a writer given as once writes as the
// notes come, until the first error. Returns the exit status when the run
// ends here, 0 when it goes on.
int Conversion::readFirst(FirstReading& first, TemporaryFile* copy)
{
    try {
        read(request_.in, first, copy);
        if (first.once != nullptr)
            first.once->finish();
    } catch (const FileError&) {
        throw;
    } catch (const OtherKindError& error) {
        complain(streams_.err, request_.inputName + ": " + error.what());
        return 1;
    } catch (const Error& error) {
        complain(streams_.err, request_.inputName + ": " + errorBoxText(error.what()));
        return 1;
    }
    if (first.errors > kMaxReported)
        complain(streams_.err, request_.inputName + ": " + std::to_string(first.errors) +
                                   (request_.from == InputFormat::Nokia ? " tokens are not notes" : " errors") +
                                   "; the first " + std::to_string(kMaxReported) + " are shown");
    return first.errors == 0 ? 0 : 1;
}

// The write step of the formats read twice: the input again, from where it
// started or from its copy, into the output.
int Conversion::readAgain(const FirstReading& first, std::optional<off_t> start, TemporaryFile* copy)
{
    output_.emplace(request_.output, streams_.out);
    WriterSink sink(*output_);
    const std::unique_ptr<Writer> out = writer(sink, first);
    const int from = copy != nullptr ? copy->fd() : request_.in;
    if (request_.tune == nullptr && ::lseek(from, start.value_or(0), SEEK_SET) < 0)
        throw FileError("Stream read error");
    try {
        read(from, *out, nullptr);
        out->finish();
    } catch (const FileError&) {
        throw;
    } catch (const Error&) {
        complain(streams_.err, request_.inputName + ": " + errorBoxText(Changed().what()));
        return 2;
    }
    return 0;
}

int Conversion::run()
{
    // Plan: nothing may reach the output before the whole input has proved
    // free of errors.
    FirstReading first(request_, streams_.err);
    first.head = &head_;
    std::optional<TemporaryFile> held;
    std::optional<WriterSink> sink;
    std::unique_ptr<Writer> once;
    if (!plan_.twice) {
        output_.emplace(request_.output, streams_.out);
        if (plan_.text && !output_->rewritable())
            held.emplace();
        sink.emplace(held ? WriterSink(*held) : WriterSink(*output_));
        once = writer(*sink, first);
        first.once = once.get();
    }
    const std::optional<off_t> start = plan_.twice ? rereadableFrom(request_.in) : std::nullopt;
    std::optional<TemporaryFile> copy;
    if (plan_.twice && !start && request_.tune == nullptr)
        copy.emplace();

    // Read, then write.
    if (const int status = readFirst(first, copy ? &*copy : nullptr))
        return status;
    if (plan_.twice)
        if (const int status = readAgain(first, start, copy ? &*copy : nullptr))
            return status;
    if (held)
        held->passTo(*output_);
    output_->commit();
    return 0;
}

} // namespace

int convertStrictly(const StrictRequest& request, const CliStreams& streams)
{
    return Conversion(request, streams).run();
}

} // namespace tavrena
