#include "tavrena/cli.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"
#include "tavrena/melody.h"
#include "tavrena/streamconvert.h"
#include "report.h"
#include "wavmode.h"

namespace tavrena {

namespace {

constexpr std::string_view kUsageLines =
    "Usage: tavrena-convert [-o OUTPUT] [INPUT]\n"
    "       tavrena-convert --wav OUT.wav [--tempo BPM] [INPUT]\n";

constexpr std::string_view kUsage =
    "Convert a melody in Nokia composer notation (\"8#c2 4- 16.e1\") to Siemens\n"
    "notation, one note a line (\"Cis3(1/8)1\"), with CR LF line breaks; or, with\n"
    "--wav, play it into a sound file to hear it before typing it into a handset.\n"
    "\n"
    "  INPUT              the melody file; '-' or none reads standard input\n"
    "  -o, --output FILE  write to FILE (replaced whole, only on success)\n"
    "                     instead of standard output; '-' is standard output\n"
    "  --wav FILE         instead of converting, write the melody as a WAV file\n"
    "                     (PCM 16-bit mono, 22050 Hz; replaced whole, only on\n"
    "                     success; '-' writes to standard output). Every token\n"
    "                     must be a note like \"16.#f2\" or a pause like \"4.-\":\n"
    "                     duration 1 2 4 8 16 32, an optional dot, then '-' or\n"
    "                     an optional '#' (on c d f g a), a letter c d e f g a b\n"
    "                     and an octave 1 to 3\n"
    "  --tempo BPM        quarter notes a minute for --wav, 25 to 900 (100)\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 a malformed note (reported as NAME:LINE: when\n"
    "converting, as NAME:LINE:COLUMN: for every one with --wav), 2 a file or\n"
    "usage error.\n";

struct Options {
    std::optional<std::string> output;
    std::string input = "-";
    std::optional<std::string> wav;
    std::optional<std::string> tempo;
};

class Cli {
public:
    explicit Cli(const CliStreams& streams) : streams_(streams) {}

    int run(int argc, const char* const* argv);

private:
    int usageError(std::string_view problem);
    int fail(int status, std::string_view message);
    std::optional<int> parse(int argc, const char* const* argv, Options& options);
    int process(int in, const Options& options);
    int convertStream(int in, const Options& options);

    const CliStreams& streams_;
};

int Cli::fail(int status, std::string_view message)
{
    complain(streams_.err, message);
    return status;
}

int Cli::usageError(std::string_view problem)
{
    say(streams_.err, std::string(kProgram) + ": " + std::string(problem) + "\n" + std::string(kUsageLines) +
                          "Try 'tavrena-convert --help' for more information.\n");
    return 2;
}

std::optional<int> Cli::parse(int argc, const char* const* argv, Options& options)
{
    bool haveInput = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg == "--help") {
            say(streams_.out, std::string(kUsageLines) + std::string(kUsage));
            return 0;
        } else if (!optionsEnd && arg == "--version") {
            say(streams_.out, std::string(kProgram) + " " TAVRENA_VERSION "\n");
            return 0;
        } else if (!optionsEnd && (arg == "-o" || arg == "--output")) {
            if (i + 1 >= argc)
                return usageError("option '" + std::string(arg) + "' needs a file name");
            options.output = argv[++i];
        } else if (!optionsEnd && arg.starts_with("--output=")) {
            options.output = std::string(arg.substr(9));
        } else if (!optionsEnd && arg.starts_with("-o") && arg.size() > 2) {
            options.output = std::string(arg.substr(2));
        } else if (!optionsEnd && (arg == "--wav" || arg == "--tempo")) {
            if (i + 1 >= argc)
                return usageError("option '" + std::string(arg) + "' needs " +
                                  (arg == "--wav" ? "a file name" : "a number"));
            (arg == "--wav" ? options.wav : options.tempo) = argv[++i];
        } else if (!optionsEnd && arg.starts_with("--wav=")) {
            options.wav = std::string(arg.substr(6));
        } else if (!optionsEnd && arg.starts_with("--tempo=")) {
            options.tempo = std::string(arg.substr(8));
        } else if (!optionsEnd && arg.size() > 1 && arg.front() == '-') {
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (haveInput) {
            return usageError("more than one INPUT: '" + std::string(arg) + "'");
        } else {
            options.input = std::string(arg);
            haveInput = true;
        }
    }
    if (options.output && options.output->empty())
        return usageError("the OUTPUT file name is empty");
    if (options.wav && options.wav->empty())
        return usageError("the WAV file name is empty");
    if (options.wav && options.output)
        return usageError("options '--wav' and '-o' cannot be used together");
    if (options.tempo && !options.wav)
        return usageError("option '--tempo' needs '--wav'");
    if (options.tempo && !parseTempo(*options.tempo))
        return usageError("the tempo must be a whole number from " + std::to_string(kMinTempo) + " to " +
                          std::to_string(kMaxTempo) + ", not '" + *options.tempo + "'");
    return std::nullopt;
}

int Cli::convertStream(int in, const Options& options)
{
    OutputSink sink(options.output.value_or("-"), streams_.out);
    const auto read = [in](char* buffer, std::size_t size) { return readSome(in, buffer, size); };
    const auto write = [&sink](std::string_view bytes) { sink.write(bytes); };
    try {
        tavrena::convertStream(read, write, streams_.readBuffer);
    } catch (const LineConversionError& error) {
        // Standard output has what the output box would hold; a file named
        // by -o is left as it was.
        return fail(1, options.input + ":" + std::to_string(error.line()) + ": " + errorBoxText(error.what()));
    }
    sink.commit();
    return 0;
}

int Cli::process(int in, const Options& options)
{
    if (!options.wav)
        return convertStream(in, options);
    const int tempo = options.tempo ? *parseTempo(*options.tempo) : kDefaultTempo;
    return writeWav(WavRequest{in, options.input, *options.wav, tempo}, streams_);
}

int Cli::run(int argc, const char* const* argv)
{
    Options options;
    if (const std::optional<int> status = parse(argc, argv, options))
        return *status;
    if (options.output.value_or(options.wav.value_or("-")) != "-")
        removeTemporaryFilesOnSignals();
    try {
        if (options.input == "-")
            return process(streams_.in, options);
        const Descriptor in = openForReading(options.input, OpenAs::AnyButFolder);
        return process(in.get(), options);
    } catch (const FileError& error) {
        return fail(2, error.what());
    }
}

} // namespace

int runConvertCli(int argc, const char* const* argv, const CliStreams& streams)
{
    // Whatever else goes wrong ends the run with status 2 and a message, never
    // an abort; the output file's temporary is gone by the time it is shown.
    try {
        return Cli(streams).run(argc, argv);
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
