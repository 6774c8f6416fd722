#include "tavrena/cli.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <getopt.h>
#include <unistd.h>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/midiin.h"
#include "tavrena/streamconvert.h"
#include "audio.h"
#include "midiinput.h"
#include "ottinput.h"
#include "report.h"
#include "strict.h"

namespace tavrena {

namespace {

constexpr std::string_view kUsageLines =
    "Usage: tavrena-convert [--from nokia|rtttl|siemens|imelody|ott]\n"
    "                       [--to siemens|nokia|rtttl|imelody|ott]\n"
    "                       [--name NAME] [--tempo BPM] [-o OUTPUT] [INPUT]\n"
    "       tavrena-convert [--from FORMAT] --wav OUT.wav|--midi OUT.mid\n"
    "                       [--tempo BPM] [--transpose N] [INPUT]\n"
    "       tavrena-convert --from audio [--tempo BPM] [--transpose N]\n"
    "                       [--to FORMAT|--wav OUT.wav|--midi OUT.mid] [-o OUTPUT] [INPUT]\n"
    "       tavrena-convert --from midi [--track N] [--channel N] [--voices]\n"
    "                       [--to FORMAT|--wav OUT.wav|--midi OUT.mid] [INPUT]\n";

// The help after the usage lines, the tempo's bounds where "@" stands.
constexpr std::string_view kUsage =
    "Convert a melody in Nokia composer notation (\"8#c2 4- 16.e1\") to Siemens\n"
    "notation, one note a line (\"Cis3(1/8)1\"). It reads and writes these, RTTTL\n"
    "ringtones (\"Ode:d=4,o=5,b=120:e,e,f\"), iMelody files (.imy) and Smart\n"
    "Messaging ringtones (.ott); it reads the tune of a MIDI song, and hears one\n"
    "hummed, whistled or played in a sound file (WAV, FLAC, Ogg, MP3); and it\n"
    "plays a melody into a WAV file to hear before typing it into a handset, or\n"
    "writes it as a MIDI file. Text is written with CR LF line breaks.\n"
    "\n"
    "  INPUT               the melody file; '-' or none reads standard input\n"
    "  --from FORMAT       what INPUT holds: nokia (composer tokens; the default),\n"
    "                      rtttl (a ringtone a line) or siemens (the note lines\n"
    "                      this program writes), imelody (an iMelody file, .imy)\n"
    "                      or ott (a Smart Messaging ringtone, errors as\n"
    "                      NAME: byte N: MESSAGE); or audio: a recording (WAV,\n"
    "                      FLAC, Ogg, MP3) of a hummed, whistled or played tune,\n"
    "                      heard as composer tokens and written as those would\n"
    "                      be; without --tempo the tempo is estimated and shown;\n"
    "                      or midi: a MIDI file's tune, at the file's tempo\n"
    "                      (errors as NAME: byte N: MESSAGE)\n"
    "  --track N, --channel N  with --from midi, take the tune from track N\n"
    "                      (1-based) or channel N (1 to 16) only\n"
    "  --voices            with --from midi, list the voices, the tune's marked *\n"
    "  --to FORMAT         what to write: siemens (the default), nokia (a line of\n"
    "                      tokens a tune), rtttl (one ringtone), imelody (an\n"
    "                      iMelody file) or ott (a Smart Messaging ringtone, to\n"
    "                      -o FILE or a standard output that is no terminal; the\n"
    "                      tempo is the nearest it holds). Every pair but\n"
    "                      nokia to siemens reads strictly: each error is reported\n"
    "                      as NAME:LINE:COLUMN: and nothing is written\n"
    "  -o, --output FILE   write to FILE (replaced whole, only on success)\n"
    "                      instead of standard output; '-' is standard output\n"
    "  --name NAME         the name for --to rtttl (cut to 10 letters, digits and\n"
    "                      spaces), imelody or ott (default: INPUT's file name\n"
    "                      without its extension; 'melody' for standard input)\n"
    "  --wav FILE          instead, write the melody as a WAV file (PCM 16-bit\n"
    "                      mono, 22050 Hz, a1 = 880 Hz; replaced whole, only on\n"
    "                      success; '-' writes to standard output). A composer\n"
    "                      token must be a note like \"16.#f2\" or a pause like\n"
    "                      \"4.-\": duration 1 2 4 8 16 32, an optional dot, then\n"
    "                      '-' or an optional '#' (on c d f g a), a letter\n"
    "                      c d e f g a b and an octave 1 to 3\n"
    "  --midi FILE         instead, write a Standard MIDI File (format 0, a square\n"
    "                      lead, c1 = note 72), as --wav writes its file\n"
    "  --tempo BPM         quarter notes a minute for --wav, --midi, --to rtttl,\n"
    "                      imelody or ott, and --from audio,\n"
    "                      @ (default 100; for --wav and --midi from\n"
    "                      rtttl, each tune's own)\n"
    "  --transpose N       move every note N semitones up or down, -24 to 24, with\n"
    "                      --wav, --midi, or --from rtttl, imelody, ott, audio or midi\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 errors in the melody (reported as NAME:LINE: when\n"
    "converting nokia to siemens, which stops at the first; as NAME:LINE:COLUMN:\n"
    "for each of the first 20 otherwise), 2 a file or usage error.\n";

std::string help()
{
    std::string text(kUsage);
    text.replace(text.find('@'), 1, std::to_string(kMinTempo) + " to " + std::to_string(kMaxTempo));
    return text;
}

struct Options {
    std::optional<std::string> output;
    std::string input = "-";
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> name;
    std::optional<std::string> wav;
    std::optional<std::string> midi;
    std::optional<std::string> tempo;
    std::optional<std::string> transpose;
    std::optional<std::string> track;
    std::optional<std::string> channel;
    bool voices = false;
};

// The options that take a value; getopt_long gives each its index here,
// past the letters that short options use.
struct ValueOption {
    const char* name;
    std::optional<std::string> Options::*field;
    std::string_view needs;
};

constexpr ValueOption kValueOptions[] = {
    {"output", &Options::output, "a file name"}, {"from", &Options::from, "a format"},
    {"to", &Options::to, "a format"},            {"name", &Options::name, "a name"},
    {"wav", &Options::wav, "a file name"},       {"midi", &Options::midi, "a file name"},
    {"tempo", &Options::tempo, "a number"},      {"transpose", &Options::transpose, "a number"},
    {"track", &Options::track, "a number"},      {"channel", &Options::channel, "a number"},
};
constexpr int kFirstValue = 256;
constexpr int kHelp = 512;
constexpr int kVersion = 513;
constexpr int kVoices = 514;

// What --from may name. Input that is no text is first made composer text,
// which the strict reading then reads like any other.
struct InputKind {
    std::string_view name;
    InputFormat format;
    // Text is read as it comes; a recording, a song and a ringtone are read
    // whole first, and handed on as composer text or as a tune.
    enum class Source { Text, Recording, Song, Ringtone } source;
    // Whether the notes are moved as they are read, so that --transpose
    // needs no sound output.
    bool readTransposed;
};

constexpr InputKind kInputKinds[] = {
    {"nokia", InputFormat::Nokia, InputKind::Source::Text, false},
    {"rtttl", InputFormat::Rtttl, InputKind::Source::Text, true},
    {"siemens", InputFormat::Siemens, InputKind::Source::Text, false},
    {"imelody", InputFormat::Imelody, InputKind::Source::Text, true},
    {"ott", InputFormat::Nokia, InputKind::Source::Ringtone, true},
    {"audio", InputFormat::Nokia, InputKind::Source::Recording, true},
    {"midi", InputFormat::Nokia, InputKind::Source::Song, true},
};

const InputKind* inputKindNamed(std::string_view name)
{
    for (const InputKind& kind : kInputKinds)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

// "a, b or c", of the names the table gives, with prefix and suffix
// around each ("'--from " and "'" say).
std::string inputKindList(std::string_view prefix, std::string_view suffix, bool (*keep)(const InputKind&))
{
    std::vector<std::string> names;
    for (const InputKind& kind : kInputKinds)
        if (keep(kind))
            names.push_back(std::string(prefix) + std::string(kind.name) + std::string(suffix));
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// The format of that name among those given, "nokia" say.
template <class Format>
std::optional<Format> named(std::string_view name, std::initializer_list<std::pair<std::string_view, Format>> formats)
{
    for (const auto& [known, format] : formats)
        if (known == name)
            return format;
    return std::nullopt;
}

int usageError(const CliStreams& streams, std::string_view problem)
{
    complain(streams.err, std::string(problem) + "\n" + std::string(kUsageLines) +
                              "Try 'tavrena-convert --help' for more information.");
    return 2;
}

// Reads the options, or gives the exit status when the run ends there.
std::optional<int> parse(int argc, const char* const* argv, const CliStreams& streams, Options& options)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    std::vector<option> known;
    for (const ValueOption& value : kValueOptions)
        known.push_back({value.name, required_argument, nullptr, kFirstValue + static_cast<int>(known.size())});
    known.push_back({"help", no_argument, nullptr, kHelp});
    known.push_back({"version", no_argument, nullptr, kVersion});
    known.push_back({"voices", no_argument, nullptr, kVoices});
    known.push_back({});
    // getopt_long reorders the array it is given, never the strings. The
    // leading "-" hands over INPUT in its place, whatever POSIXLY_CORRECT
    // says; ":" tells a missing value from an unknown option.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i]));
    optind = 0;
    opterr = 0;
    std::vector<std::string> inputs;
    for (int key; (key = getopt_long(argc, args.data(), "-:o:", known.data(), nullptr)) != -1;) {
        const std::string arg = args[static_cast<std::size_t>(optind - 1)];
        const std::string given = arg.substr(0, arg.find('='));
        if (key == 1) {
            inputs.push_back(optarg);
        } else if (key == 'o' || (key >= kFirstValue && key < kHelp)) {
            options.*kValueOptions[key == 'o' ? 0 : key - kFirstValue].field = optarg;
        } else if (key == kVoices) {
            options.voices = true;
        } else if (key == kHelp || key == kVersion) {
            say(streams.out, key == kHelp ? std::string(kUsageLines) + help()
                                          : std::string(kProgram) + " " TAVRENA_VERSION "\n");
            return 0;
        } else if (key == ':') {
            return usage("option '" + arg + "' needs " +
                         std::string(kValueOptions[optopt == 'o' ? 0 : optopt - kFirstValue].needs));
        } else if (optopt == kHelp || optopt == kVersion || optopt == kVoices) {
            return usage("option '" + given + "' takes no value");
        } else if (optopt != 0) {
            return usage("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        } else if (given.size() > 2 && std::count_if(known.begin(), known.end() - 1, [&](const option& o) {
                       return std::string_view(o.name).starts_with(std::string_view(given).substr(2));
                   }) > 1) {
            return usage("option '" + given + "' is ambiguous");
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        inputs.push_back(args[static_cast<std::size_t>(i)]);
    if (inputs.size() > 1)
        return usage("more than one INPUT: '" + inputs[1] + "'");
    if (!inputs.empty())
        options.input = inputs[0];
    return std::nullopt;
}

// Checks the options against each other and makes them a request, with
// the kind of input it reads, or gives the exit status of a usage error.
std::optional<int> check(const Options& options, const CliStreams& streams, StrictRequest& request,
                         const InputKind*& input)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    for (const auto& [file, what] : {std::pair{options.output, "OUTPUT"}, {options.wav, "WAV"}, {options.midi, "MIDI"}})
        if (file && file->empty())
            return usage("the " + std::string(what) + " file name is empty");
    if (options.wav && options.midi)
        return usage("options '--wav' and '--midi' cannot be used together");
    const std::optional<std::string>& sound = options.wav ? options.wav : options.midi;
    const std::string soundOption = options.wav ? "'--wav'" : "'--midi'";
    if (sound && options.output)
        return usage("options " + soundOption + " and '-o' cannot be used together");
    if (sound && options.to)
        return usage("options " + soundOption + " and '--to' cannot be used together");

    input = inputKindNamed(options.from.value_or("nokia"));
    if (input == nullptr)
        return usage("unknown input format '" + *options.from +
                     "': " + inputKindList("", "", [](const InputKind&) { return true; }));
    const bool recording = input->source == InputKind::Source::Recording;
    const std::optional<OutputFormat> to = named<OutputFormat>(
        options.to.value_or("siemens"),
        {{"siemens", OutputFormat::Siemens}, {"nokia", OutputFormat::Nokia}, {"rtttl", OutputFormat::Rtttl},
         {"imelody", OutputFormat::Imelody}, {"ott", OutputFormat::Ott}});
    if (!to)
        return usage("unknown output format '" + *options.to + "': siemens, nokia, rtttl, imelody or ott");
    request.from = input->format;
    request.to = options.wav ? OutputFormat::Wav : options.midi ? OutputFormat::Midi : *to;
    const bool takesName = request.to == OutputFormat::Rtttl || request.to == OutputFormat::Imelody ||
                       request.to == OutputFormat::Ott;

    if (options.tempo && !sound && !takesName && !recording)
        return usage("option '--tempo' needs '--wav', '--midi', '--to rtttl', '--to imelody', '--to ott' or "
                     "'--from audio'");
    if (options.tempo && !(request.tempo = parseTempo(*options.tempo)))
        return usage("the tempo must be a whole number from " + std::to_string(kMinTempo) + " to " +
                     std::to_string(kMaxTempo) + ", not '" + *options.tempo + "'");
    if (options.transpose && !sound && !input->readTransposed)
        return usage("option '--transpose' needs '--wav', '--midi', " +
                     inputKindList("'--from ", "'", [](const InputKind& kind) { return kind.readTransposed; }));
    if (options.transpose) {
        const std::optional<int> semitones = parseTranspose(*options.transpose);
        if (!semitones)
            return usage("the transposition must be a whole number of semitones from " +
                         std::to_string(-kMaxTranspose) + " to " + std::to_string(kMaxTranspose) + ", not '" +
                         *options.transpose + "'");
        request.transpose = *semitones;
    }
    if (options.name && !takesName)
        return usage("option '--name' needs '--to rtttl', '--to imelody' or '--to ott'");

    request.inputName = options.input;
    request.output = sound.value_or(options.output.value_or("-"));
    if (request.to == OutputFormat::Ott && (request.output == "-" || request.output == "/dev/stdout") &&
        ::isatty(streams.out))
        return usage("option '--to ott' writes binary: give '-o FILE', or send standard output to a file or pipe");
    request.name = options.name    ? *options.name
                   : options.input == "-" ? "melody"
                                          : std::filesystem::path(options.input).stem().string();
    return std::nullopt;
}

// The options of --from midi, checked against the others, or the exit
// status of a usage error.
std::optional<int> checkMidi(const Options& options, const InputKind& input, const CliStreams& streams,
                             midiin::Choice& choice)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    if (input.source != InputKind::Source::Song) {
        if (options.track || options.channel || options.voices)
            return usage(std::string("option '") + (options.track ? "--track" : options.channel ? "--channel" : "--voices") +
                         "' needs '--from midi'");
        return std::nullopt;
    }
    if (options.track && !(choice.track = parseDecimal(*options.track, 1, 65535).value_or(0)))
        return usage("the track must be a whole number from 1 to 65535, not '" + *options.track + "'");
    if (options.channel && !(choice.channel = parseDecimal(*options.channel, 1, 16).value_or(0)))
        return usage("the channel must be a whole number from 1 to 16, not '" + *options.channel + "'");
    if (options.voices && (options.wav || options.midi || options.output || options.to))
        return usage("option '--voices' writes the list of voices, and takes no '--to', '-o', '--wav' or '--midi'");
    return std::nullopt;
}

// The default pair converts as it reads and stops at the first error, as
// the window does: standard output keeps what the output box would hold; a
// file named by -o is left as it was.
int convertAsRead(const StrictRequest& request, const CliStreams& streams)
{
    OutputSink sink(request.output, streams.out);
    const auto read = [&](char* buffer, std::size_t size) { return readSome(request.in, buffer, size); };
    const auto write = [&sink](std::string_view bytes) { sink.write(bytes); };
    try {
        convertStream(read, write, streams.readBuffer);
    } catch (const LineConversionError& error) {
        complain(streams.err, placeOf(request.inputName, error.line()) + errorBoxText(error.what()));
        return 1;
    }
    sink.commit();
    return 0;
}

// --from audio: hears the recording, transposed, and makes the composer text
// heard the request's input, at the tempo given or heard.
std::optional<int> hearFirst(StrictRequest& request, const CliStreams& streams, HeardText& heard)
{
    try {
        heard = hearMelody(request.in, request.tempo, std::exchange(request.transpose, 0));
    } catch (const AudioInputError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    if (heard.estimated)
        complain(streams.err, request.inputName + ": estimated tempo " + std::to_string(heard.tempo));
    request.in = heard.text.get();
    request.tempo = heard.tempo;
    return std::nullopt;
}

// --from midi: finds the tune of the MIDI file, transposed, and makes it the
// request's input, at the tempo given or the file's. With --voices it lists
// the voices instead, and the run ends there.
std::optional<int> readMidiFirst(StrictRequest& request, const CliStreams& streams, midiin::Choice choice, bool voices,
                                 Tune& tune)
{
    try {
        const std::string bytes = readMidiFile(request.in);
        if (voices) {
            writeAll(streams.out, voicesTable(bytes, choice));
            return 0;
        }
        choice.transpose = std::exchange(request.transpose, 0);
        midiin::Song song = midiin::readSong(bytes, choice);
        if (song.foldedNotes > 0)
            complain(streams.err, request.inputName + ": " + std::to_string(song.foldedNotes) +
                                      (song.foldedNotes == 1 ? " note" : " notes") + " moved by octaves to fit c1 to b3");
        tune = std::move(song.tune);
    } catch (const midiin::MidiError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    request.tempo = request.tempo.value_or(tune.tempo);
    request.tune = &tune;
    return std::nullopt;
}

int run(int argc, const char* const* argv, const CliStreams& streams)
{
    Options options;
    StrictRequest request;
    const InputKind* input = nullptr;
    if (const std::optional<int> status = parse(argc, argv, streams, options))
        return *status;
    if (const std::optional<int> status = check(options, streams, request, input))
        return *status;
    midiin::Choice choice;
    if (const std::optional<int> status = checkMidi(options, *input, streams, choice))
        return *status;
    if (request.output != "-")
        removeTemporaryFilesOnSignals();
    try {
        const Descriptor in = options.input == "-" ? Descriptor() : openForReading(options.input, OpenAs::AnyButFolder);
        request.in = in.valid() ? in.get() : streams.in;
        HeardText heard;
        Tune tune;
        std::optional<int> status;
        switch (input->source) {
        case InputKind::Source::Text:
            break;
        case InputKind::Source::Recording:
            status = hearFirst(request, streams, heard);
            break;
        case InputKind::Source::Song:
            status = readMidiFirst(request, streams, choice, options.voices, tune);
            break;
        case InputKind::Source::Ringtone:
            status = readOttFirst(request, streams, tune);
            break;
        }
        if (status)
            return *status;
        if (request.from == InputFormat::Nokia && request.to == OutputFormat::Siemens && request.tune == nullptr)
            return convertAsRead(request, streams);
        return convertStrictly(request, streams);
    } catch (const FileError& error) {
        complain(streams.err, error.what());
        return 2;
    }
}

} // namespace

int runConvertCli(int argc, const char* const* argv, const CliStreams& streams)
{
    // Whatever else goes wrong ends the run with status 2 and a message, never
    // an abort; the output file's temporary is gone by the time it is shown.
    try {
        return run(argc, argv, streams);
    } catch (const std::bad_alloc&) {
        complain(streams.err, "Out of memory");
    } catch (const std::exception& error) {
        complain(streams.err, errorBoxText(error.what()));
    } catch (...) {
        complain(streams.err, "Unknown error");
    }
    return 2;
}

} // namespace tavrena
