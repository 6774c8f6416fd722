#include "tavrena/cli.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <getopt.h>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/formats.h"
#include "tavrena/formattable.h"
#include "tavrena/melody.h"
#include "tavrena/midiin.h"
#include "tavrena/streamconvert.h"
#include "audio.h"
#include "midiinput.h"
#include "otherkind.h"
#include "playercheck.h"
#include "report.h"
#include "strict.h"

namespace tavrena {

namespace {

// "a, b or c".
std::string listed(const std::vector<std::string>& names)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// The names of the formats that keep says, each with prefix and suffix
// around it ("'--from " and "'" say).
std::vector<std::string> namesOf(std::string_view prefix, std::string_view suffix, bool (*keep)(const Format&))
{
    std::vector<std::string> names;
    for (const Format& format : formats())
        if (keep(format))
            names.push_back(std::string(prefix) + std::string(format.name) + std::string(suffix));
    return names;
}

bool isInput(const Format& f) { return readable(f); }
bool isTextInput(const Format& f) { return f.reader != nullptr; }
// What --to names: the default first, then the others in the table's order.
bool isDefaultOutput(const Format& f) { return f.name == "siemens"; }
bool isOtherOutput(const Format& f) { return f.writer != nullptr && !f.ownOption && !isDefaultOutput(f); }
bool isOutput(const Format& f) { return isDefaultOutput(f) || isOtherOutput(f); }
bool isOwnOutput(const Format& f) { return f.writer != nullptr && f.ownOption; }
bool hasPlayers(const Format& f) { return f.players; }

std::vector<std::string> outputNames(std::string_view prefix, std::string_view suffix)
{
    std::vector<std::string> names = namesOf(prefix, suffix, isDefaultOutput);
    const std::vector<std::string> others = namesOf(prefix, suffix, isOtherOutput);
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

std::string joined(const std::vector<std::string>& names, std::string_view between)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : std::string(between)) + name;
    return text;
}

// "--wav OUT.wav|--midi OUT.mid"
std::string ownOutputs()
{
    std::vector<std::string> names;
    for (const Format& format : formats())
        if (isOwnOutput(format))
            names.push_back("--" + std::string(format.name) + " OUT." + std::string(format.extension));
    return joined(names, "|");
}

std::string usageLines()
{
    const std::string sound = ownOutputs();
    return "Usage: tavrena-convert [--from " + joined(namesOf("", "", isTextInput), "|") + "]\n" +
           "                       [--to " + joined(outputNames("", ""), "|") + "]\n" +
           "                       [--name NAME] [--tempo BPM] [--for PLAYER]\n" +
           "                       [-o OUTPUT] [INPUT]\n" +
           "       tavrena-convert [--from FORMAT] " + sound + "\n" +
           "                       [--tempo BPM] [--transpose N] [INPUT]\n" +
           "       tavrena-convert --from audio [--tempo BPM] [--transpose N]\n" +
           "                       [--to FORMAT|" + sound + "] [-o OUTPUT] [INPUT]\n" +
           "       tavrena-convert --from midi [--track N] [--channel N] [--voices]\n" +
           "                       [--to FORMAT|" + sound + "] [INPUT]\n" +
           "       tavrena-convert --from " + joined(namesOf("", "", hasPlayers), "|") + " --check esphome|flipper [INPUT]\n";
}

// text in lines of at most 79 columns, each but the first indented to the
// column of the options' words.
std::string wrapped(std::string_view text)
{
    constexpr std::size_t kWidth = 79;
    constexpr std::size_t kIndent = 22;
    std::string out;
    std::size_t column = kIndent;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (column > kIndent && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(kIndent, ' ');
            column = kIndent;
        } else if (column > kIndent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + "\n";
}

// What --tempo and --transpose go with, each name between quotes q: the
// formats written with options of their own, then those of --to, then
// those of --from.
std::vector<std::string> goesWith(std::string_view q, bool (*own)(const Format&), bool (*to)(const Format&),
                                  bool (*from)(const Format&))
{
    const std::string quote(q);
    std::vector<std::string> names = namesOf(quote + "--", q, own);
    for (bool (*keep)(const Format&) : {isDefaultOutput, isOtherOutput})
        for (const Format& format : formats())
            if (keep(format) && to(format))
                names.push_back(quote + "--to " + std::string(format.name) + quote);
    for (const std::string& name : namesOf(quote + "--from ", q, from))
        names.push_back(name);
    return names;
}

std::vector<std::string> tempoNames(std::string_view q)
{
    return goesWith(
        q, [](const Format& f) { return isOwnOutput(f) && f.takesTempo; }, [](const Format& f) { return f.takesTempo; },
        [](const Format& f) { return readable(f) && f.readTakesTempo; });
}

std::vector<std::string> transposeNames(std::string_view q)
{
    return goesWith(
        q, [](const Format& f) { return isOwnOutput(f) && f.writeTransposed; }, [](const Format& f) { return f.writeTransposed; },
        [](const Format& f) { return readable(f) && f.readTransposed; });
}

std::string help()
{
    std::vector<std::string> from;
    for (const Format& format : formats())
        if (readable(format))
            from.push_back(std::string(format.name) + " (" + std::string(format.readAbout) + ")");
    std::vector<std::string> to;
    for (bool (*keep)(const Format&) : {isDefaultOutput, isOtherOutput})
        for (const Format& format : formats())
            if (keep(format))
                to.push_back(std::string(format.name) + " (" + std::string(format.writeAbout) + ")");
    std::string sound;
    for (const Format& format : formats())
        if (isOwnOutput(format))
            sound += "  --" + std::string(format.name) + " FILE" + std::string(13 - format.name.size(), ' ') +
                     wrapped("instead, write the melody as " + std::string(format.writeAbout) +
                             " (replaced whole, only on success; '-' writes to standard output)");
    return std::string("Convert a melody in Nokia composer notation (\"8#c2 4- 16.e1\") to Siemens\n"
                       "notation, one note a line (\"Cis3(1/8)1\"). It reads and writes these, RTTTL\n"
                       "ringtones (\"Ode:d=4,o=5,b=120:e,e,f\"), iMelody files (.imy), Smart\n"
                       "Messaging ringtones (.ott), Flipper Zero music files (.fmf) and the keys\n"
                       "that enter a melody in a Nokia composer (\"1#*8 09\"); it reads the tune of a\n"
                       "MIDI song, and hears one hummed, whistled or played in a sound file (WAV,\n"
                       "FLAC, Ogg, MP3); and it plays a melody into a WAV file to hear before\n"
                       "typing it into a handset, or writes it as a MIDI file. Text is written with\n"
                       "CR LF line breaks, but for Flipper files, which take LF.\n"
                       "\n"
                       "  INPUT               the melody file; '-' or none reads standard input\n"
                       "  --from FORMAT       ") +
           wrapped("what INPUT holds: " + listed(from)) +
           "  --track N, --channel N  with --from midi, take the tune from track N\n"
           "                      (1-based) or channel N (1 to 16) only\n"
           "  --voices            with --from midi, list the voices, the tune's marked *\n"
           "  --to FORMAT         " +
           wrapped("what to write: " + listed(to) +
                   ". Every pair but nokia to siemens reads strictly: each error is reported as "
                   "NAME:LINE:COLUMN: and nothing is written") +
           "  -o, --output FILE   write to FILE (replaced whole, only on success)\n"
           "                      instead of standard output; '-' is standard output\n"
           "  --name NAME         " +
           wrapped("the name for " + listed(namesOf("--to ", "", [](const Format& f) { return isOutput(f) && f.takesName; })) +
                   " (default: the name the input gives its melody, else INPUT's file name without its "
                   "extension; 'melody' for standard input); rtttl keeps 10 letters, digits and spaces") +
           sound +
           "                      A composer token must be a note like \"16.#f2\" or a\n"
           "                      pause like \"4.-\": duration 1 2 4 8 16 32, an optional\n"
           "                      dot, then '-' or an optional '#' (on c d f g a), a\n"
           "                      letter c d e f g a b and an octave 1 to 3\n"
           "  --for PLAYER        " +
           wrapped("with " + listed(namesOf("--to ", "", hasPlayers)) +
                   ", write what PLAYER plays as the composer does: nokia (the default; the controls in any "
                   "order, the dot after the octave), esphome (the dot before the octave, a name of at most 15 "
                   "bytes) or flipper (d=, o= and b= read by their place)") +
           "  --check PLAYER      " +
           wrapped("with " + listed(namesOf("--from ", "", hasPlayers)) +
                   ", convert nothing but list where esphome or flipper plays the ringtones otherwise or not "
                   "at all, as NAME:LINE:COLUMN: MESSAGE lines") +
           "  --tempo BPM         " +
           wrapped("quarter notes a minute for " + listed(tempoNames("")) + ", " + std::to_string(kMinTempo) +
                   " to " + std::to_string(kMaxTempo) +
                   " (default: the tempo the input gives, else 100)") +
           "  --transpose N       " +
           wrapped("move every note N semitones up or down, -24 to 24, with " + listed(transposeNames(""))) +
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 errors in the melody (reported as NAME:LINE: when\n"
           "converting nokia to siemens, which stops at the first; as NAME:LINE:COLUMN:\n"
           "for each of the first 20 otherwise) or places that --check found, 2 a file\n"
           "or usage error.\n";
}

struct Options {
    std::optional<std::string> output;
    std::string input = "-";
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> name;
    std::optional<std::string> tempo;
    std::optional<std::string> transpose;
    std::optional<std::string> track;
    std::optional<std::string> channel;
    std::optional<std::string> player;
    std::optional<std::string> check;
    bool voices = false;
    // The file of --wav or --midi, by the format's row.
    std::vector<std::pair<const Format*, std::string>> sound;
};

// The options that take a value; getopt_long gives each its index here,
// past the letters that short options use, and each format written with an
// option of its own its index in the table past kFirstOwn.
struct ValueOption {
    const char* name;
    std::optional<std::string> Options::*field;
    std::string_view needs;
};

constexpr ValueOption kValueOptions[] = {
    {"output", &Options::output, "a file name"}, {"from", &Options::from, "a format"},
    {"to", &Options::to, "a format"},            {"name", &Options::name, "a name"},
    {"tempo", &Options::tempo, "a number"},      {"transpose", &Options::transpose, "a number"},
    {"track", &Options::track, "a number"},      {"channel", &Options::channel, "a number"},
    {"for", &Options::player, "a player"},       {"check", &Options::check, "a player"},
};
constexpr int kFirstValue = 256;
constexpr int kFirstOwn = 384;
constexpr int kHelp = 512;
constexpr int kVersion = 513;
constexpr int kVoices = 514;

int usageError(const CliStreams& streams, std::string_view problem)
{
    complain(streams.err, std::string(problem) + "\n" + usageLines() +
                              "Try 'tavrena-convert --help' for more information.");
    return 2;
}

// Reads the options, or gives the exit status when the run ends there.
std::optional<int> parse(int argc, const char* const* argv, const CliStreams& streams, Options& options)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    const std::span<const Format> table = formats();
    std::vector<option> known;
    for (const ValueOption& value : kValueOptions)
        known.push_back({value.name, required_argument, nullptr, kFirstValue + static_cast<int>(known.size())});
    for (std::size_t i = 0; i < table.size(); ++i)
        if (isOwnOutput(table[i]))
            known.push_back({table[i].name.data(), required_argument, nullptr, kFirstOwn + static_cast<int>(i)});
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
        } else if (key == 'o' || (key >= kFirstValue && key < kFirstOwn)) {
            options.*kValueOptions[key == 'o' ? 0 : key - kFirstValue].field = optarg;
        } else if (key >= kFirstOwn && key < kHelp) {
            const Format* format = &table[static_cast<std::size_t>(key - kFirstOwn)];
            std::erase_if(options.sound, [&](const auto& earlier) { return earlier.first == format; });
            options.sound.emplace_back(format, optarg);
        } else if (key == kVoices) {
            options.voices = true;
        } else if (key == kHelp || key == kVersion) {
            say(streams.out, key == kHelp ? usageLines() + help() : std::string(kProgram) + " " TAVRENA_VERSION "\n");
            return 0;
        } else if (key == ':') {
            return usage("option '" + arg + "' needs " +
                         std::string(optopt >= kFirstOwn ? "a file name"
                                                         : kValueOptions[optopt == 'o' ? 0 : optopt - kFirstValue].needs));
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
    // In the table's order, as the messages name them.
    std::sort(options.sound.begin(), options.sound.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return std::nullopt;
}

std::string upper(std::string_view text)
{
    std::string up(text);
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

// Checks the options against each other and makes them a request, or gives
// the exit status of a usage error.
std::optional<int> check(const Options& options, const CliStreams& streams, StrictRequest& request)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    if (options.output && options.output->empty())
        return usage("the OUTPUT file name is empty");
    for (const auto& [format, file] : options.sound)
        if (file.empty())
            return usage("the " + upper(format->name) + " file name is empty");
    if (options.sound.size() > 1)
        return usage("options '--" + std::string(options.sound[0].first->name) + "' and '--" +
                     std::string(options.sound[1].first->name) + "' cannot be used together");
    const Format* sound = options.sound.empty() ? nullptr : options.sound.front().first;
    const std::string soundOption = sound ? "'--" + std::string(sound->name) + "'" : "";
    if (sound && options.output)
        return usage("options " + soundOption + " and '-o' cannot be used together");
    if (sound && options.to)
        return usage("options " + soundOption + " and '--to' cannot be used together");

    if (options.check) {
        const Format* from = formatNamed(options.from.value_or("nokia"));
        if (from == nullptr || !from->players)
            return usage("option '--check' needs " + listed(namesOf("'--from ", "'", hasPlayers)));
        if (options.to || options.output || !options.sound.empty() || options.name || options.tempo ||
            options.transpose || options.player) {
            std::vector<std::string> others = {"'--to'", "'-o'"};
            for (const std::string& own : namesOf("'--", "'", isOwnOutput))
                others.push_back(own);
            others.insert(others.end(), {"'--name'", "'--tempo'", "'--transpose'", "'--for'"});
            return usage("option '--check' lists what a player plays otherwise, and takes no " + listed(others));
        }
        const std::optional<RtttlPlayer> player = rtttlPlayerNamed(*options.check);
        if (!player || *player == RtttlPlayer::Nokia)
            return usage("unknown player '" + *options.check + "' for '--check': esphome or flipper");
    }
    request.from = formatNamed(options.from.value_or("nokia"));
    if (request.from == nullptr || !readable(*request.from))
        return usage("unknown input format '" + *options.from + "': " + listed(namesOf("", "", isInput)));
    const Format* to = formatNamed(options.to.value_or("siemens"));
    if (to == nullptr || !isOutput(*to))
        return usage("unknown output format '" + *options.to + "': " + listed(outputNames("", "")));
    request.to = sound ? sound : to;

    if (options.tempo && !request.to->takesTempo && !request.from->readTakesTempo)
        return usage("option '--tempo' needs " + listed(tempoNames("'")));
    if (options.tempo && !(request.tempo = parseTempo(*options.tempo)))
        return usage("the tempo must be a whole number from " + std::to_string(kMinTempo) + " to " +
                     std::to_string(kMaxTempo) + ", not '" + *options.tempo + "'");
    if (options.transpose && !request.to->writeTransposed && !request.from->readTransposed)
        return usage("option '--transpose' needs " + listed(transposeNames("'")));
    if (options.transpose) {
        const std::optional<int> semitones = parseTranspose(*options.transpose);
        if (!semitones)
            return usage("the transposition must be a whole number of semitones from " +
                         std::to_string(-kMaxTranspose) + " to " + std::to_string(kMaxTranspose) + ", not '" +
                         *options.transpose + "'");
        request.transpose = *semitones;
    }
    if (options.name && !request.to->takesName)
        return usage("option '--name' needs " +
                     listed(namesOf("'--to ", "'", [](const Format& f) { return isOutput(f) && f.takesName; })));

    if (options.player && !request.to->players)
        return usage("option '--for' needs " + listed(namesOf("'--to ", "'", hasPlayers)));
    if (options.player) {
        const std::optional<RtttlPlayer> player = rtttlPlayerNamed(*options.player);
        if (!player)
            return usage("unknown player '" + *options.player + "': nokia, esphome or flipper");
        request.player = *player;
    }

    request.inputName = options.input;
    request.output = sound ? options.sound.front().second : options.output.value_or("-");
    const std::optional<int> through = outputDescriptor(request.output, streams.out);
    if (request.to->binary && through && ::isatty(*through))
        return usage("option '--to " + std::string(request.to->name) +
                     "' writes binary: give '-o FILE', or send standard output to a file or pipe");
    request.name = options.name;
    request.fallbackName = options.input == "-" ? "melody" : std::filesystem::path(options.input).stem().string();
    return std::nullopt;
}

// The options of --from midi, checked against the others, or the exit
// status of a usage error.
std::optional<int> checkMidi(const Options& options, const StrictRequest& request, const CliStreams& streams,
                             midiin::Choice& choice)
{
    const auto usage = [&](std::string_view problem) { return usageError(streams, problem); };
    if (request.from->name != "midi") {
        if (options.track || options.channel || options.voices)
            return usage(std::string("option '") + (options.track ? "--track" : options.channel ? "--channel" : "--voices") +
                         "' needs '--from midi'");
        return std::nullopt;
    }
    if (options.track && !(choice.track = parseDecimal(*options.track, 1, 65535).value_or(0)))
        return usage("the track must be a whole number from 1 to 65535, not '" + *options.track + "'");
    if (options.channel && !(choice.channel = parseDecimal(*options.channel, 1, 16).value_or(0)))
        return usage("the channel must be a whole number from 1 to 16, not '" + *options.channel + "'");
    if (options.voices && (!options.sound.empty() || options.output || options.to))
        return usage("option '--voices' writes the list of voices, and takes no '--to', '-o', " +
                     listed(namesOf("'--", "'", isOwnOutput)));
    return std::nullopt;
}

// The default pair converts as it reads and stops at the first error, as
// the window does: standard output keeps what the output box would hold; a
// file named by -o is left as it was.
int convertAsRead(const StrictRequest& request, const CliStreams& streams)
{
    OutputSink sink(request.output, streams.out);
    // The first bytes, as they were read, for an error on the first line.
    std::string head;
    const auto read = [&](char* buffer, std::size_t size) {
        const std::size_t got = readSome(request.in, buffer, size);
        head.append(buffer, std::min(got, sniff::kHeadBytes - head.size()));
        return got;
    };
    const auto write = [&sink](std::string_view bytes) { sink.write(bytes); };
    try {
        convertStream(read, write, streams.readBuffer);
    } catch (const LineConversionError& error) {
        const std::optional<std::string> other =
            error.line() == 1 ? otherKind(head, request.from->name) : std::nullopt;
        complain(streams.err, other ? request.inputName + ": " + *other
                                    : placeOf(request.inputName, error.line()) + errorBoxText(error.what()));
        return 1;
    }
    sink.commit();
    return 0;
}

// --from audio: hears the recording, transposed, at the tempo given or heard.
std::optional<int> hearFirst(StrictRequest& request, const CliStreams& streams, Tune& tune)
{
    try {
        HeardTune heard = hearMelody(request.in, request.tempo, std::exchange(request.transpose, 0));
        if (!heard.unheard.empty())
            complain(streams.err, request.inputName + ": " + heard.unheard);
        if (heard.estimated)
            complain(streams.err, request.inputName + ": estimated tempo " + std::to_string(heard.tune.tempo));
        tune = std::move(heard.tune);
    } catch (const AudioInputError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    request.tune = &tune;
    return std::nullopt;
}

// --from midi: finds the tune of the MIDI file, transposed, at the file's
// tempo. With --voices it lists the voices instead, and the run ends there.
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
    } catch (const OtherKindError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    } catch (const midiin::MidiError& error) {
        complain(streams.err, request.inputName + ": " + error.what());
        return 1;
    }
    request.tune = &tune;
    return std::nullopt;
}

int run(int argc, const char* const* argv, const CliStreams& streams)
{
    Options options;
    StrictRequest request;
    if (const std::optional<int> status = parse(argc, argv, streams, options))
        return *status;
    if (const std::optional<int> status = check(options, streams, request))
        return *status;
    midiin::Choice choice;
    if (const std::optional<int> status = checkMidi(options, request, streams, choice))
        return *status;
    if (request.output != "-")
        removeTemporaryFilesOnSignals();
    try {
        const Descriptor in = options.input == "-" ? Descriptor() : openForReading(options.input, OpenAs::AnyButFolder);
        request.in = in.valid() ? in.get() : streams.in;
        if (options.check)
            return checkForPlayer(request.in, request.inputName, *rtttlPlayerNamed(*options.check), streams);
        Tune tune;
        std::optional<int> status;
        if (request.from->name == "audio")
            status = hearFirst(request, streams, tune);
        else if (request.from->name == "midi")
            status = readMidiFirst(request, streams, choice, options.voices, tune);
        if (status)
            return *status;
        if (request.from->name == "nokia" && request.to->name == "siemens")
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
