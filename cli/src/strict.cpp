#include "strict.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/ott.h"
#include "tavrena/render.h"
#include "tavrena/rtttl.h"
#include "tavrena/temporaryfile.h"
#include "tavrena/wav.h"
#include "feed.h"
#include "otherkind.h"
#include "report.h"

namespace tavrena {

namespace {

constexpr std::size_t kMaxReported = 20;
// The second pass finds what the first did not.
struct Changed : Error {
    Changed() : Error("The input changed while it was read") {}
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
        if (atOnce)
            atOnce->tuneStart(name, tempo);
    }

    void note(Note note) override
    {
        if (request_.to->ahead == Format::Ahead::Defaults)
            defaults.count(note);
        stretch_ += note.sixtyFourths;
        if (request_.to->ahead == Format::Ahead::Samples && samples() > kMaxWavSamples)
            throw Error("The melody is too long for a WAV file");
        if (atOnce)
            atOnce->note(note);
    }

    void tuneEnd() override
    {
        if (atOnce)
            atOnce->tuneEnd();
    }

    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        atOnce = nullptr;
        if (errors == 0 && line == 1 && head != nullptr)
            if (std::optional<std::string> other = otherKind(*head, request_.from->name))
                throw OtherKindError(*other);
        if (++errors <= kMaxReported)
            complain(err_, placeOf(request_.inputName, line, column) + std::string(message));
    }

    std::uint64_t samples() const noexcept { return done_ + samplesAt(stretch_, tempo_); }

    MelodyWriter* atOnce = nullptr;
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
        : twice(request.to->ahead != Format::Ahead::Nothing),
          holdsText(request.to->streams && request.tune == nullptr && !request.from->readsWhole),
          soundTranspose(request.from->readTransposed ? 0 : request.transpose)
    {
    }

    // A ringtone's defaults and a WAV file's length need the whole melody
    // before their first byte: the input is read twice, a regular file from
    // its start again, anything else from a copy kept in a temporary file.
    // The other formats are written as the notes come, into a file that
    // replaces the output only at the end, or (MIDI) kept in memory.
    bool twice;
    // Text for standard output, a device or a pipe waits in a temporary file;
    // a tune found in a song, or a file read whole, has no errors left to
    // find once its first note comes, and needs no wait.
    bool holdsText;
    // Readers of some formats move notes themselves; for other input the
    // sound and the MIDI track do, and the reading only checks them.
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
    std::unique_ptr<MelodyWriter> writer(ByteSink& sink, const FirstReading& first);
    int readFirst(FirstReading& first, TemporaryFile* copy);
    int readAgain(const FirstReading& first, std::optional<off_t> start, TemporaryFile* copy);

    const StrictRequest& request_;
    const CliStreams& streams_;
    const Plan plan_;
    std::optional<OutputSink> output_;
    // The input's first bytes, read whole before any reading starts.
    std::string head_;
};

// Reads all that is left in fd in the input's format, copying it to copy
// unless that is null.
void Conversion::read(int fd, MelodyHandler& handler, TemporaryFile* copy)
{
    if (request_.tune != nullptr) {
        replay(*request_.tune, handler);
        return;
    }
    const std::unique_ptr<MelodyReader> reader = request_.from->reader(handler, ReadOptions{request_.transpose});
    feedFrom(fd, *reader, streams_.readBuffer, head_, copy);
}

// The sink is the output, or, for text the output cannot hold back until the
// input has proved free of errors, a temporary file.
std::unique_ptr<MelodyWriter> Conversion::writer(ByteSink& sink, const FirstReading& first)
{
    WriteOptions options;
    options.name = request_.name;
    options.fallbackName = request_.fallbackName;
    options.tempo = request_.tempo;
    options.transpose = plan_.soundTranspose;
    options.defaults = first.defaults;
    options.player = request_.player;
    options.samples = first.samples();
    options.patchable = &sink == &*output_ && output_->rewritable() ? &*output_ : nullptr;
    options.remark = [this](const std::string& remark) { complain(streams_.err, request_.inputName + ": " + remark); };
    return request_.to->writer(sink, options);
}

// The read step: reports every error; a writer given as atOnce writes as the
// notes come, until the first error. Returns the exit status when the run
// ends here, 0 when it goes on.
int Conversion::readFirst(FirstReading& first, TemporaryFile* copy)
{
    try {
        read(request_.in, first, copy);
        if (first.atOnce != nullptr)
            first.atOnce->finish();
    } catch (const FileError&) {
        throw;
    } catch (const OtherKindError& error) {
        complain(streams_.err, request_.inputName + ": " + error.what());
        return 1;
    } catch (const OttError& error) {
        const std::optional<std::string> other =
            error.offset() < sniff::kHeadBytes ? otherKind(head_, request_.from->name) : std::nullopt;
        complain(streams_.err, request_.inputName + ": " + other.value_or(error.what()));
        return 1;
    } catch (const Error& error) {
        complain(streams_.err, request_.inputName + ": " + errorBoxText(error.what()));
        return 1;
    }
    if (first.errors > kMaxReported)
        complain(streams_.err, request_.inputName + ": " + std::to_string(first.errors) +
                                   (request_.from->name == "nokia" ? " tokens are not notes" : " errors") +
                                   "; the first " + std::to_string(kMaxReported) + " are shown");
    return first.errors == 0 ? 0 : 1;
}

// The write step of the formats read twice: the input again, from where it
// started or from its copy, into the output.
int Conversion::readAgain(const FirstReading& first, std::optional<off_t> start, TemporaryFile* copy)
{
    output_.emplace(request_.output, streams_.out);
    const std::unique_ptr<MelodyWriter> out = writer(*output_, first);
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
    std::unique_ptr<MelodyWriter> asRead;
    if (!plan_.twice) {
        output_.emplace(request_.output, streams_.out);
        if (plan_.holdsText && !output_->rewritable())
            held.emplace();
        asRead = held ? writer(*held, first) : writer(*output_, first);
        first.atOnce = asRead.get();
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
