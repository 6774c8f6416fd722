/*
 * Runs the converter's command line in-process through the fixture's run and runFrom and compares
 * exit status, standard output and standard error with exact text. Most tests walk a table of
 * arguments, input and expected results, with SCOPED_TRACE naming the row that failed. The
 * expected statuses follow one scheme: 0 for success, 1 for input that cannot be converted, 2 for
 * usage, file and write errors. runEveryWay repeats a conversion over the different kinds of input
 * and output, and parseMidi turns binary MIDI output into readable event lists. The tests share no
 * results, but they do work in a folder the fixture supplies, and one of them changes the
 * process's environment for a while.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "clitest.h"
#include "memfile.h"
#include "tavrena/cli.h"
#include "wavrender.h"

namespace tavrena {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::Pipe;
using test::render;
using test::slurp;
using test::spit;

// Fixture for the text and MIDI conversions. runEveryWay ends by listing dir_ and fails on any
// entry it finds there, so a test that uses it must not keep files of its own in that folder.
class ConvertCli : public test::CliTest {
protected:
    ConvertCli() : CliTest("cli") {}

    // The run three ways: from standard input that can be read twice, from a
    // pipe (read in 3-byte pieces) that cannot, and into a file given by OUT
    // among the arguments, or -o OUT when none is: all must give the same.
    // Returns the first, its output being the file's.
    Outcome runEveryWay(const std::vector<std::string>& args, std::string_view input)
    {
        // Decided before the copies are changed, because the loops below replace the OUT
        // placeholder. With "--midi OUT" one copy becomes "--midi -" and the other "--midi
        // <folder>/out"; without OUT the first copy stays as given, since text goes to standard
        // output by default.
        const bool named = std::find(args.begin(), args.end(), "OUT") != args.end();
        std::vector<std::string> toStdout = args;
        std::vector<std::string> toFile = args;
        for (std::string& a : toStdout)
            if (a == "OUT")
                a = "-";
        for (std::string& a : toFile)
            if (a == "OUT")
                a = path("out");
        // Without a placeholder the file copy would still write to standard output, so it gets an
        // explicit -o here. Callers must therefore not pass options that refuse -o unless OUT is
        // among the arguments.
        if (!named)
            toFile.insert(toFile.end(), {"-o", path("out")});

        // This run is the yardstick: the pipe and file runs are compared with it, and only the
        // caller compares it with the expected text. A wrong result that all three share is
        // therefore caught in the calling test, not here.
        const Outcome got = run(toStdout, input);
        {
            SCOPED_TRACE("from a pipe");
            Pipe pipe(input);
            const Outcome piped = runFrom(pipe.fd(), toStdout, 3);
            EXPECT_EQ(piped.status, got.status);
            EXPECT_EQ(piped.out, got.out);
            EXPECT_EQ(piped.err, got.err);
        }
        {
            SCOPED_TRACE("into a file");
            // The old content makes both outcomes visible: a successful run must replace it
            // entirely, and a failed run must leave the seven bytes as they were.
            spit(path("out"), "earlier");
            const Outcome written = run(toFile, input);
            EXPECT_EQ(written.status, got.status);
            EXPECT_EQ(written.out, "");
            EXPECT_EQ(written.err, got.err);
            EXPECT_EQ(slurp(path("out")), got.status == 0 ? got.out : "earlier");
            fs::remove(path("out"));
            // The run above started with the output file present, so it cannot show whether a
            // failed run creates one. The failing conversion is repeated with the file gone to
            // check that case.
            if (got.status != 0) {
                run(toFile, input);
                EXPECT_FALSE(fs::exists(path("out"))) << "a file the run was to create is not left behind";
            }
            // fs::remove returns false for a missing path instead of throwing, so this works
            // whether or not the output exists. Once it is gone, anything the loop below finds is
            // a stray, such as a temporary file that was not cleaned up.
            fs::remove(path("out"));
            for (const auto& entry : fs::directory_iterator(dir_))
                ADD_FAILURE() << "left behind: " << entry.path();
        }
        return got;
    }
};

// With no arguments the program reads composer tokens and writes numbered Siemens lines as it
// goes: "8c2" becomes "C 3(1/8)1", the octave one higher and the line's number last. Output made
// before an error stays, up to the middle of a line. "Write" shows it: "T " is already out when
// its last character, 'e', fails as a number.
TEST_F(ConvertCli, ConvertsAndReportsLikeTheWindow)
{
    // The input is a string_view so that a row can hold a zero byte. That row must give its
    // length, 16, because a view built from a plain literal would end at the zero and the test
    // would never send the bytes after it. One final break adds no line, while a second one makes
    // an empty token that fails.
    static const struct {
        const char* what;
        std::string_view input;
        int status;
        const char* out;
        const char* err;
    } kTable[] = {
        {"notes over lines", "8c2 8#d2\n4-\n", 0, "C 3(1/8)1\r\nDis3(1/8)2\r\np  (1/4)3\r\n", ""},
        {"empty input", "", 0, "", ""},
        {"last line without break", "8c2\r\n32e3", 0, "C 3(1/8)1\r\nE 4(1/16)2\r\n", ""},
        {"two final breaks fail on line 2", "8c2\n\n", 1, "C 3(1/8)1\r\n ",
         "tavrena-convert: -:2: '' is not a valid integer value.\n"},
        {"bad note keeps the partial line", "8c2\r\n8d2 Write\n8e2\n", 1, "C 3(1/8)1\r\nD 3(1/8)2\r\nT ",
         "tavrena-convert: -:2: 'e' is not a valid integer value.\n"},
        {"lone CR counts as a line", "8c2\r8d2\rx", 1, "C 3(1/8)1\r\nD 3(1/8)2\r\nX ",
         "tavrena-convert: -:3: 'x' is not a valid integer value.\n"},
        {"zero byte ends the input", std::string_view("8c2\n8d2\0garbage\n", 16), 0, "C 3(1/8)1\r\nD 3(1/8)2\r\n", ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = run({}, row.input);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.out, row.out);
        EXPECT_EQ(got.err, row.err);
    }
}

TEST_F(ConvertCli, StreamsTheSameWhateverTheReads)
{
    // Tokens are converted as soon as they are whole, so reads cut them, and
    // the blanks between them, everywhere.
    std::string notes;
    // The prefix is 1, 2 or 3 characters long and the line end is LF for even i and CRLF for odd
    // i. Lines of differing length drift against the fixed read sizes below, so the cuts fall at
    // many different places in a token.
    for (int i = 0; i < 300; ++i)
        notes += std::string(" 8c2 4-  \t").substr(0, 1 + i % 3) + "16.#f2 2.a1 32e3" + (i % 2 ? "\r\n" : "\n");
    // Two failures are planted so that the test can tell which one is reported. The empty line
    // made by "\r\r\n" comes first and "Write" some 300 lines later; a run that reported the later
    // one would give another line number.
    const std::string failing = notes + "8c2 4-\r\r\n4.-\n" + notes + "Write\n" + notes;
    const struct {
        const char* what;
        std::string input;
        int status;
    } kTable[] = {
        {"numbering across reads", notes + "8c0 hello1", 0},
        {"the earlier of two failures", failing, 1},
        {"CR at a read's end, LF at the next one's start", "8c2\r\n4-\r\n8d2\r\n", 0},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        // A buffer larger than the input takes it in a single read, so nothing is cut. That result
        // is what the small buffers must reproduce, and it spares the table the long expected
        // texts.
        const Outcome whole = run({}, row.input, row.input.size() + 1);
        EXPECT_EQ(whole.status, row.status);
        // Sizes 1 and 2 both split the CR of "8c2\r\n" from its LF: with 2 the reads are "8c",
        // "2\r", "\n4". If the LF were then taken for a second break, an empty token would fail
        // and the status would differ.
        for (const std::size_t buffer : {1, 2, 3, 7, 64, 4096}) {
            SCOPED_TRACE("read buffer " + std::to_string(buffer));
            const Outcome got = run({}, row.input, buffer);
            EXPECT_EQ(got.status, whole.status);
            EXPECT_EQ(got.out, whole.out);
            EXPECT_EQ(got.err, whole.err);
        }
    }
    EXPECT_EQ(run({}, failing).err, "tavrena-convert: -:302: '' is not a valid integer value.\n");
}

TEST_F(ConvertCli, NamesTheInputFileInErrors)
{
    // "8d" lacks an octave, so its last character 'd' is read as the number and fails, after "8 "
    // has been written in the note's place.
    spit(path("song.txt"), "8c2\n8d\n");
    const Outcome got = run({path("song.txt")});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "C 3(1/8)1\r\n8 ");
    EXPECT_EQ(got.err, "tavrena-convert: " + path("song.txt") + ":2: 'd' is not a valid integer value.\n");
}

// With -o the output must appear complete or not at all, unlike on standard output, where the
// partial text remains. The steps depend on their order: the failing run has to find "earlier" in
// out.txt before the good run replaces it.
TEST_F(ConvertCli, WritesOutputWholeOrNotAtAll)
{
    spit(path("song.txt"), "8c2 8d2\n");
    spit(path("bad.txt"), "8c2 8x\n");
    spit(path("out.txt"), "earlier");
    ::chmod(path("out.txt").c_str(), 0640);

    Outcome got = run({"-o", path("out.txt"), path("bad.txt")});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(slurp(path("out.txt")), "earlier");

    got = run({"-o", path("out.txt"), path("song.txt")});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(slurp(path("out.txt")), "C 3(1/8)1\r\nD 3(1/8)2\r\n");
    // The mask keeps the nine read, write and execute bits, and 0640 must still be there. A
    // replacement file created with default permissions would lose the mode set before the run.
    EXPECT_EQ(fs::status(path("out.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // OUTPUT equal to INPUT: the input is read whole before it is replaced.
    got = run({"--output=" + path("song.txt"), path("song.txt")});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(slurp(path("song.txt")), "C 3(1/8)1\r\nD 3(1/8)2\r\n");

    // A file the run was to create is not left behind empty.
    got = run({"-o", path("new.txt"), path("bad.txt")});
    EXPECT_EQ(got.status, 1);
    EXPECT_FALSE(fs::exists(path("new.txt")));

    // Only names ending in .part count, because the test's own song.txt, bad.txt and out.txt are
    // still in the folder. Adding the comparison's bool counts one for each match.
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        leftovers += entry.path().extension() == ".part";
    EXPECT_EQ(leftovers, 0u);
}

TEST_F(ConvertCli, DashAsOutputIsStandardOutput)
{
    // Both spellings are tried with the default pair, which writes while it reads, and with "--to
    // nokia", which holds its text back until the end. The dash has to mean standard output on
    // both paths.
    for (const char* option : {"-o", "--output"}) {
        SCOPED_TRACE(option);
        const Outcome got = run({option, "-"}, "8c2\n");
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, "C 3(1/8)1\r\n");
        const Outcome strict = run({"--to", "nokia", option, "-"}, "8c2\n");
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, "8c2\r\n");
        // The path is relative, so this looks in the working directory, where a program that took
        // the dash for a file name would have created it.
        EXPECT_FALSE(fs::exists("-"));
    }
}

// Both groups end with status 2 but differ in what is said. A file that cannot be opened or
// created gives exactly one line, while a mistake in the arguments also prints the usage text, so
// the two loops check the messages differently.
TEST_F(ConvertCli, ReportsFileAndUsageErrors)
{
    spit(path("song.txt"), "8c2\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    } kTable[] = {
        {"missing input", {path("none.txt")}, 2, "tavrena-convert: Cannot open file " + path("none.txt") + "\n"},
        {"directory as input", {dir_.string()}, 2, "tavrena-convert: Cannot open file " + dir_.string() + "\n"},
        {"missing output folder", {"-o", path("no/such/out.txt"), path("song.txt")}, 2,
         "tavrena-convert: Cannot create file " + path("no/such/out.txt") + "\n"},
        {"directory as output", {"-o", dir_.string(), path("song.txt")}, 2,
         "tavrena-convert: Cannot create file " + dir_.string() + "\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = run(row.args);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.err, row.err);
        EXPECT_EQ(got.out, "");
    }
    // An empty output name and a second input are mistakes in the arguments themselves. The
    // expected usage text, which the file errors above do not carry, shows they are refused as
    // such and not as files that failed to open.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-x"}, {"-o"}, {"a.txt", "b.txt"}, {"-o", ""}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome got = run(args);
        EXPECT_EQ(got.status, 2);
        EXPECT_NE(got.err.find("Usage: tavrena-convert"), std::string::npos);
        EXPECT_EQ(got.out, "");
    }
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // does not search the rest of the text.
    EXPECT_EQ(help.out.rfind("Usage: tavrena-convert", 0), 0u);
    EXPECT_EQ(help.err, "");
    // The paragraph after the usage lines is what a reader takes in first:
    // it names everything the program reads and writes.
    const std::size_t start = help.out.find("\nConvert");
    // This has to be the fatal ASSERT: with npos as the start, the substr below would throw
    // std::out_of_range instead of giving a clear failure.
    ASSERT_NE(start, std::string::npos);
    std::string paragraph = help.out.substr(start, help.out.find("\n\n", start) - start);
    // A name of two words, such as "Smart Messaging", may be wrapped at the end of a help line.
    // With the breaks turned into blanks it is found wherever the text is folded.
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    for (const char* kind :
         {"Nokia", "Siemens", "RTTTL", "iMelody", "Smart Messaging", "Flipper", "keys", "MIDI", "WAV", "FLAC"}) {
        SCOPED_TRACE(kind);
        EXPECT_NE(paragraph.find(kind), std::string::npos);
    }
    EXPECT_EQ(run({"--version"}).out.rfind("tavrena-convert ", 0), 0u);
}

// Long options may be shortened as long as one option fits: "--fr" can only be --from, since --for
// differs at the second letter, and "--tem" only --tempo. "--t" also fits --to, --track and
// --transpose and is refused. Options are taken after INPUT too, until "--" makes the rest file
// names.
TEST_F(ConvertCli, ReadsOptionsTheGnuWay)
{
    spit(path("song.txt"), "C 2(1/4)1");
    static const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // the first line
    } kTable[] = {
        {"unambiguous abbreviations", {"--fr", "siemens", "--to=nokia", "SONG"}, 0, "4c1\r\n", ""},
        {"options after INPUT", {"SONG", "--from=siemens", "--to", "rtttl", "--tem", "90"}, 0,
         "song:d=4,o=5,b=90:c\r\n", ""},
        {"-o and its value in one", {"--from=siemens", "-o-", "SONG"}, 0, "C 2(1/4)1\r\n", ""},
        {"-- ends the options", {"--", "--to"}, 2, "", "Cannot open file --to"},
        {"an ambiguous abbreviation", {"--t", "nokia"}, 2, "", "option '--t' is ambiguous"},
        {"a value for an option that takes none", {"--help=all"}, 2, "", "option '--help' takes no value"},
        {"an unknown short option among others", {"-o-", "-q"}, 2, "", "unknown option '-q'"},
        {"a missing value at the end", {"SONG", "--output"}, 2, "", "option '--output' needs a file name"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        // The table is static and cannot know the fixture's folder, so SONG stands for the path
        // until the row is run. The row's own arguments are copied first because the table is
        // const.
        for (std::string& a : args)
            if (a == "SONG")
                a = path("song.txt");
        const Outcome got = run(args);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.out, row.out);
        // A successful row has empty error text. find then gives npos, substr returns the empty
        // string, and that equals the empty expectation; a failing row compares its first line and
        // leaves the usage text aside.
        EXPECT_EQ(got.err.substr(0, got.err.find('\n')), row.err.empty() ? "" : "tavrena-convert: " + row.err);
    }
}

TEST_F(ConvertCli, FullOutputIsAWriteError)
{
    const Outcome got = [&] {
        MemFile in("8c2\n"), err;
        // On Linux each write to /dev/full fails as if the disk had no space left. The descriptor
        // is handed straight to runConvertCli, because the failure has to come from standard
        // output itself; the error stream is a separate memory file so that the message can still
        // be read.
        const int full = ::open("/dev/full", O_WRONLY);
        const char* argv[] = {"tavrena-convert", nullptr};
        const int status = runConvertCli(1, argv, CliStreams{in.fd(), full, err.fd()});
        ::close(full);
        return Outcome{status, "", err.bytes()};
    }();
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "tavrena-convert: Stream write error\n");
}

// Naming a pair other than the default one selects the strict converters, which check the input
// before anything is written. The rows also fix where a name and tempo come from: the options
// first, then the first tune of the input, then the defaults.
TEST_F(ConvertCli, ConvertsBetweenFormatsStrictly)
{
    // The formats number octaves differently: composer octave 1 is octave 5 in RTTTL and 2 in
    // Siemens lines. Thus "2g." under o=5 becomes "2.g1", and d7 moved by -14 semitones is c6,
    // written "4c2". A ringtone without d= or o= uses 4 and 6, which is why "b::c" also gives
    // "4c2". Binary rows and the row with a zero byte state their length, since a literal would
    // end at the first zero.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string_view input;
        const char* out;
    } kTable[] = {
        {"ringtones to a composer line each: spaces, defaults, unknown keys, dots both ways, h",
         {"--from", "rtttl", "--to", "nokia"},
         "Ode : d=4, o=5, b=120 : e, e, f, 2g.\n\nTwo:o=6,x=1:8c#.,h5,32p,16d.7\r\n",
         "4e1 4e1 4f1 2.g1\r\n8.#c2 4b1 32- 16.d3\r\n"},
        {"ringtones to Siemens lines, counted across tunes", {"--from", "rtttl"}, "a:d=8,o=5:c,d\nb:d=4,o=6:p,e",
         "C 2(1/8)1\r\nD 2(1/8)2\r\np  (1/4)3\r\nE 3(1/4)4\r\n"},
        {"a ringtone transposed", {"--from", "rtttl", "--to", "nokia", "--transpose", "-14"}, "t:o=7:d,c#",
         "4c2 4b1\r\n"},
        {"a tune without notes is an empty line", {"--from", "rtttl", "--to", "nokia"}, "a::\nb::c", "\r\n4c2\r\n"},
        {"Siemens lines back: a note's dot and 32nds are lost, a pause's dot kept",
         {"--from", "siemens", "--to", "nokia"},
         "Cis3(1/8)1\r\np  (1/4.)2\r\nE 2(1/16)3\r\nG 4(1/16)4\r\nA 2(1/2)5\r\n", "8#c2 4.- 16e1 16g3 2a1\r\n"},
        {"Siemens lines renumbered", {"--from", "siemens", "--to", "siemens"}, "H 2(1/4)7\n\n  C 3(1/8)3",
         "B 2(1/4)1\r\nC 3(1/8)2\r\n"},
        {"composer tokens tidied onto one line", {"--to", "nokia"}, "8C2\t4-\n\n16.#f2\xa0 1b3", "8c2 4- 16.#f2 1b3\r\n"},
        {"composer tokens as a ringtone", {"--to", "rtttl", "--tempo", "120"}, "4e1 4e1 4f1 2.g1 8-",
         "melody:d=4,o=5,b=120:e,e,f,2g.,8p\r\n"},
        {"a ringtone written back as one, at its first tune's tempo", {"--from", "rtttl", "--to", "rtttl", "--name", "Ode"},
         "x:d=8,o=5,b=90:c,c,2d\ny:o=7:e", "Ode:d=8,o=5,b=90:c,c,2d,4e7\r\n"},
        {"an iMelody's NAME and BEAT are the ringtone's", {"--from", "imelody", "--to", "rtttl"},
         "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\nBEAT:140\r\nMELODY:e2e2f2\r\nEND:IMELODY\r\n",
         "Ode:d=4,o=5,b=140:e,e,f\r\n"},
        {"a ringtone's name and tempo are the iMelody's", {"--from", "rtttl", "--to", "imelody"}, "Ode:d=4,o=5,b=140:e,e,f",
         "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\nBEAT:140\r\nSTYLE:S0\r\n"
         "MELODY:e2e2f2\r\nEND:IMELODY\r\n"},
        {"of several tunes, the first's name and tempo", {"--from", "rtttl", "--to", "imelody"}, "x:b=90:c\ny:b=200:d",
         "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:x\r\nBEAT:90\r\nSTYLE:S0\r\n"
         "MELODY:*5c2*5d2\r\nEND:IMELODY\r\n"},
        {"a Smart Messaging ringtone's title and tempo", {"--from", "ott", "--to", "rtttl"},
         std::string_view("\x02\x4A\x3A\x4D\x3D\x91\x94\x04\x00\x09\x1C\xC4\x95\x40\x00", 15),
         "Ode:d=4,o=5,b=125:e\r\n"},
        {"--name and --tempo over those the input gives",
         {"--from", "ott", "--to", "rtttl", "--name", "Joy", "--tempo", "200"},
         std::string_view("\x02\x4A\x3A\x4D\x3D\x91\x94\x04\x00\x09\x1C\xC4\x95\x40\x00", 15),
         "Joy:d=4,o=5,b=200:e\r\n"},
        {"an iMelody without NAME or BEAT: the stand-in name, the default beat", {"--from", "imelody", "--to", "rtttl"},
         "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2\r\nEND:IMELODY\r\n",
         "melody:d=4,o=5,b=120:e\r\n"},
        {"composer tokens give neither name nor tempo", {"--to", "rtttl"}, "4e1", "melody:d=4,o=5,b=100:e\r\n"},
        {"ringtones as key presses, a tune each under its tempo", {"--from", "rtttl", "--to", "nokia-keys"},
         "a:b=140:c\nb:b=63:8d6",
         "Tempo: 140 beats a minute, to set in the composer's options\r\n1*\r\n"
         "Tempo: 63 beats a minute, to set in the composer's options\r\n2*8\r\n"},
        {"key presses back as a line of tokens a tune", {"--from", "nokia-keys", "--to", "nokia"},
         "Tempo: 90\n1#*8 09\n(6)", "8#c2 4- 4.a2\r\n"},
        {"a Flipper file written again, its defaults the most frequent", {"--from", "fmf", "--to", "fmf"},
         "Filetype: Flipper Music Format\nVersion: 0\nBPM: 90\nDuration: 4\nOctave: 5\nNotes: 8C6, 8D6, 4E5\n",
         "Filetype: Flipper Music Format\nVersion: 0\nBPM: 90\nDuration: 8\nOctave: 6\nNotes: C, D, 4E5\n"},
        {"empty input", {"--from", "rtttl", "--to", "nokia"}, "", ""},
        {"blank lines only", {"--from", "siemens", "--to", "nokia"}, "\n \r\n\t\r", ""},
        {"a zero byte ends the text", {"--from", "siemens", "--to", "nokia"}, std::string_view("C 2(1/4)1\0junk", 14),
         "4c1\r\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = runEveryWay(row.args, row.input);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, row.out);
        // Standard error must be empty as well, so a warning on an otherwise successful conversion
        // fails the row.
        EXPECT_EQ(got.err, "");
    }
}

// What the key presses leave out is said once they are written, and not
// when an error leaves nothing written.
TEST_F(ConvertCli, KeyPressesSayWhatTheyLeaveOut)
{
    std::string long51 = "4- ";
    for (int i = 0; i < 51; ++i)
        long51 += "8c1 ";
    // The notices do not change the status: the keys are written in full and the run still
    // succeeds. The leading pause is what the first notice is about, and it is not counted among
    // the 51 notes of the second.
    const Outcome written = run({"--to", "nokia-keys"}, long51);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "tavrena-convert: -: the pause before the tune's first note is left out\n"
                           "tavrena-convert: -: the tune has 51 notes; the composer holds about 50 on most models\n");
    // The first note needs an 8 after its key to go from a quarter to an eighth. The 50 that
    // follow keep that length, so each is a bare 1, which makes 51 notes in all.
    std::string keys = "18";
    for (int i = 1; i < 51; ++i)
        keys += " 1";
    EXPECT_EQ(written.out, "Tempo: 100 beats a minute, to set in the composer's options\r\n" + keys + "\r\n");
    const Outcome refused = run({"--to", "nokia-keys"}, long51 + "8x1");
    EXPECT_EQ(refused.status, 1);
    // The opening pause takes 3 characters and the 51 notes 4 each, 207 together, so the bad token
    // starts at column 208. The exact comparison also shows that neither notice is printed once
    // the conversion is refused.
    EXPECT_EQ(refused.err, "tavrena-convert: -:1:208: not a note: \"8x1\"\n");
    EXPECT_EQ(refused.out, "");
}

// Composer notes are checked where they are sounded: transposed, each must
// stay within what the samples can hold.
TEST_F(ConvertCli, TransposedNotesMustStayAudible)
{
    // In MIDI numbers c1 is 72 and b3 is 107. Up 17 semitones b3 is 124, about 10,548 Hz, and
    // passes; up 18 it is 125, about 11,175 Hz, and is refused. In the same row a sharp 3 reaches
    // only 124 and is not reported. The bad token in the last row shows that both kinds of error
    // are collected in one run.
    static const struct {
        const char* what;
        std::string_view text;
        std::string transpose;
        std::string err;
    } kTable[] = {
        {"untransposed, all heard", "32c1 32b3", "0", ""},
        {"b3 up 17 is 10.5 kHz", "32c1 32b3", "17", ""},
        {"b3 up 18 is above 11,025 Hz", "32c1 4- 32b3\n 8#a3", "18",
         "tavrena-convert: -:1:9: outside 20 Hz to 11025 Hz once transposed by +18 semitones: \"32b3\"\n"},
        {"two octaves down is still heard", "1c1", "-24", ""},
        {"a bad token stays bad", "8x3 8b3", "24",
         "tavrena-convert: -:1:1: not a note: \"8x3\"\n"
         "tavrena-convert: -:1:5: outside 20 Hz to 11025 Hz once transposed by +24 semitones: \"8b3\"\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = run({"--midi", "-", "--transpose", row.transpose}, row.text);
        // The expected status follows from the row: any expected message means the conversion was
        // refused. The MIDI bytes on standard output are left to the tests that parse them.
        EXPECT_EQ(got.status, row.err.empty() ? 0 : 1);
        EXPECT_EQ(got.err, row.err);
    }
}

// Unlike the default pair, which stops at its first error, the strict readers go on and list each
// error with line and column. In "a:d=4:c,8x,e4, c9" the bad note starts at column 9, and e4 and
// c9 lie below and above the RTTTL octaves 5 to 7 that the composer's three octaves correspond to.
TEST_F(ConvertCli, StrictReadingReportsEveryErrorAndWritesNothing)
{
    // 23 is three more than the program prints, so the list is cut and the closing line with the
    // total appears. Each line has one error, the d=3 at column 3.
    std::string many;
    for (int i = 0; i < 23; ++i)
        many += "t:d=3:c\n";
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } kTable[] = {
        {"ringtone notes and headers",
         {"--from", "rtttl", "--to", "nokia"},
         "a:d=4:c,8x,e4, c9\nbad\nc:d=5,b=7:c\n",
         "tavrena-convert: -:1:9: not a note: \"8x\"\n"
         "tavrena-convert: -:1:12: outside the composer's octaves 1 to 3: \"e4\"\n"
         "tavrena-convert: -:1:16: outside the composer's octaves 1 to 3: \"c9\"\n"
         "tavrena-convert: -:2:1: no \":\" after the tune's name\n"
         "tavrena-convert: -:3:3: bad default duration (1, 2, 4, 8, 16 or 32): \"d=5\"\n"
         "tavrena-convert: -:3:7: bad tempo (25 to 900): \"b=7\"\n"},
        {"a ringtone transposed out of the composer's octaves",
         {"--from", "rtttl", "--midi", "OUT", "--transpose", "+1"},
         "t:o=7:a,b",
         "tavrena-convert: -:1:9: outside the composer's octaves 1 to 3 once transposed by +1 semitones: \"b\"\n"},
        {"Siemens lines", {"--from", "siemens", "--to", "nokia"}, "C 3(1/8)1\nC 3(1/3)2\n  H 5(1/8)3\n",
         "tavrena-convert: -:2:1: not a note line: \"C 3(1/3)2\"\n"
         "tavrena-convert: -:3:3: outside the composer's octaves 1 to 3 (2 to 4 in these lines): \"H 5(1/8)3\"\n"},
        {"composer tokens, quoted as they are", {"--to", "rtttl"}, "8c2 8c#2\n\t8x\x7f 4-",
         "tavrena-convert: -:1:5: not a note: \"8c#2\"\ntavrena-convert: -:2:2: not a note: \"8x\\x7f\"\n"},
        {"composer notes transposed out of hearing, for MIDI too", {"--midi", "OUT", "--transpose", "18"},
         "4c1 4b3\n 4a3",
         "tavrena-convert: -:1:5: outside 20 Hz to 11025 Hz once transposed by +18 semitones: \"4b3\"\n"},
        {"Siemens notes transposed out of hearing", {"--from", "siemens", "--wav", "OUT", "--transpose", "24"},
         "C 2(1/4)1\n H 4(1/4)2", "tavrena-convert: -:2:2: outside 20 Hz to 11025 Hz once transposed by +24 semitones: "
                                   "\"H 4(1/4)2\"\n"},
        {"the first 20 errors, then how many", {"--from", "rtttl", "--to", "nokia"}, many, ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = runEveryWay(row.args, row.input);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        // The row with 23 errors leaves its message empty and is checked further down. Here it
        // still proves that the three ways of running agree on the shortened list.
        if (!row.err.empty()) {
            EXPECT_EQ(got.err, row.err);
        }
    }
    const Outcome capped = run({"--from", "rtttl", "--to", "nokia"}, many);
    // 20 errors and the line with the total make 21 line ends.
    EXPECT_EQ(std::count(capped.err.begin(), capped.err.end(), '\n'), 21);
    EXPECT_TRUE(capped.err.ends_with("tavrena-convert: -:20:3: bad default duration (1, 2, 4, 8, 16 or 32): \"d=3\"\n"
                                     "tavrena-convert: -: 23 errors; the first 20 are shown\n"))
        << capped.err;
    // All 23 bad settings sit in one header, so the limit has to count errors and not lines. After
    // "t:" the nth z is at column 2n + 1, which puts the twentieth at 41.
    std::string crowded = "t:";
    for (int i = 0; i < 23; ++i)
        crowded += "z,";
    EXPECT_TRUE(run({"--from", "rtttl", "--to", "nokia"}, crowded + ":c").err.ends_with(
        "tavrena-convert: -:1:41: not a setting: \"z\"\ntavrena-convert: -: 23 errors; the first 20 are shown\n"))
        << "every bad setting of one header counted";
}

TEST_F(ConvertCli, NamesTheRingtoneAfterTheInput)
{
    // The extension goes first, then unusable bytes become blanks, then the name is cut to ten:
    // "archive.tar.gz" gives "archive.tar", "archive tar" and "archive ta". The cut counts
    // characters and not bytes, since "Café au la" is ten characters in eleven bytes. A name with
    // nothing usable falls back to "melody", even when --name gave it.
    static const struct {
        const char* what;
        const char* file;  // nullptr: standard input
        const char* name;  // nullptr: no --name
        const char* header;
    } kTable[] = {
        {"standard input", nullptr, nullptr, "melody:"},
        {"the file's name without its extension", "ode.txt", nullptr, "ode:"},
        {"other bytes become a space", "my_song-2.txt", nullptr, "my song 2:"},
        {"only the last extension goes", "archive.tar.gz", nullptr, "archive ta:"},
        {"a hidden file keeps its name", ".tune", nullptr, "tune:"},
        {"no letters at all", "__.txt", nullptr, "melody:"},
        {"--name, cut to ten", "ode.txt", "Für Elise, op. 59", "Für Elise:"},
        {"letters beyond ASCII in the file's name", "Café au lait.txt", nullptr, "Café au la:"},
        {"--name of nothing usable", nullptr, "!!", "melody:"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"--to", "rtttl"};
        if (row.name != nullptr)
            args.insert(args.end(), {"--name", row.name});
        if (row.file != nullptr) {
            spit(path(row.file), "8c2");
            args.push_back(path(row.file));
        }
        // The same note is on standard input and in the named file, so the rest of the header is
        // the same for all rows and only the name varies.
        const Outcome got = run(args, "8c2");
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, std::string(row.header) + "d=8,o=6,b=100:c\r\n");
    }
}

// A Standard MIDI File read back: its header fields, then the track's events
// at their absolute times, "0 tempo 600000", "480 on 81", "960 off 81".
struct Midi {
    // The fields start at -1 because 0 is a valid format and the one the tests expect. A file
    // parseMidi turns down then fails these comparisons too.
    int format = -1;
    int tracks = -1;
    int division = -1;
    std::vector<std::string> events;
};

// Accepts only the narrow form the converter writes: one track that fills the file, a status byte
// for each event, and notes struck with velocity 100. Anything else is a test failure, so this is
// a check of the output and not a general MIDI reader; kTwoNotesMidi, with its two tracks, would
// be refused.
Midi parseMidi(std::string_view bytes)
{
    // The byte goes through unsigned char first, as a plain char may be signed and 0x90 would
    // widen to a huge number. at() throws past the end, so a truncated event fails the test
    // instead of reading beyond the string.
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(i))); };
    // Reads n bytes with the highest first, as MIDI stores its numbers: 06 1A 80 gives 400000, the
    // microseconds in a quarter note at tempo 150.
    const auto big = [&](std::size_t i, int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v = v << 8 | at(i + static_cast<std::size_t>(k));
        return v;
    };
    Midi midi;
    // The header takes 14 bytes and the track's tag and length 8 more, hence 22. Requiring the
    // stated length to equal the bytes that remain rules out a cut-off track as well as a second
    // one. The tag is compared with its length given because it contains zeros.
    if (bytes.substr(0, 8) != std::string_view("MThd\0\0\0\6", 8) || bytes.substr(14, 4) != "MTrk" ||
        big(18, 4) != bytes.size() - 22) {
        ADD_FAILURE() << "not one whole track";
        return midi;
    }
    midi.format = static_cast<int>(big(8, 2));
    midi.tracks = static_cast<int>(big(10, 2));
    midi.division = static_cast<int>(big(12, 2));
    std::uint64_t time = 0;
    for (std::size_t i = 22; i < bytes.size();) {
        // Each delta is built from 7 bits a byte, and a set high bit says that another byte
        // follows: 83 60 is 3 * 128 + 96 = 480. The index moves on in the loop's condition, so it
        // stands on the status byte afterwards.
        std::uint32_t delta = 0;
        do
            delta = delta << 7 | (at(i) & 0x7F);
        while (at(i++) & 0x80);
        time += delta;
        const std::uint32_t status = at(i);
        std::string event = std::to_string(time) + " ";
        // A tempo event is FF 51, a length byte and three bytes of value, which is why the value
        // is read at i + 3 and six bytes are skipped. Each branch must advance by its event's full
        // size, or the next delta would be read from the wrong place.
        if (status == 0xFF && at(i + 1) == 0x51) {
            event += "tempo " + std::to_string(big(i + 3, 3));
            i += 6;
        } else if (status == 0xFF && at(i + 1) == 0x2F) {
            event += "end";
            i += 3;
        } else if (status == 0xC0) {
            event += "program " + std::to_string(at(i + 1));
            i += 2;
        } else if (status == 0x90 && at(i + 2) == 100) {
            event += "on " + std::to_string(at(i + 1));
            i += 3;
        } else if (status == 0x80) {
            event += "off " + std::to_string(at(i + 1));
            i += 3;
        } else {
            // The size of an unknown event is not known here, so the next one cannot be found and
            // the loop ends. The events read so far are still returned.
            ADD_FAILURE() << "unexpected event " << status << " at byte " << i;
            break;
        }
        midi.events.push_back(event);
    }
    return midi;
}

TEST_F(ConvertCli, WritesMidiFiles)
{
    // A quarter is 480 ticks at any tempo: "8.a1" lasts 360, from 480 to 840, and "32b3" lasts 60.
    // The tempo is stored as microseconds a quarter, so 100 gives 600000 and 90 gives 666667 after
    // rounding. A pause has no event and only moves the next time; a trailing one shows in the end
    // event, 480 ticks after the last note goes off.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string_view input;
        std::vector<std::string> events;
    } kTable[] = {
        {"composer notes at the default tempo: c1 is 72, a1 81, a 64th 30 ticks, pauses as time",
         {},
         "4c1 8.a1 4- 32b3",
         {"0 tempo 600000", "0 program 80", "0 on 72", "480 off 72", "480 on 81", "840 off 81", "1320 on 107",
          "1380 off 107", "1380 end"}},
        {"--tempo and --transpose", {"--tempo", "120", "--transpose", "-24"}, "2#c1", 
         {"0 tempo 500000", "0 program 80", "0 on 49", "960 off 49", "960 end"}},
        {"ringtones at their own tempos", {"--from", "rtttl"}, "a:b=200:c5\nb:b=60,d=8:p,e5",
         {"0 tempo 300000", "0 program 80", "0 on 72", "480 off 72", "480 tempo 1000000", "720 on 76",
          "960 off 76", "960 end"}},
        {"ringtones at --tempo, transposed as read", {"--from", "rtttl", "--tempo", "90", "--transpose", "2"},
         "a:b=200:c5\nb:b=60:d5",
         {"0 tempo 666667", "0 program 80", "0 on 74", "480 off 74", "480 on 76", "960 off 76", "960 end"}},
        {"a note moved below c1 stays a note", {"--transpose", "-1"}, "4c1 4-",
         {"0 tempo 600000", "0 program 80", "0 on 71", "480 off 71", "960 end"}},
        {"nothing", {}, "", {"0 tempo 600000", "0 program 80", "0 end"}},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        // The placeholder is added here for all rows, so runEveryWay sends the MIDI bytes to
        // standard output in one run and to a file in another.
        args.insert(args.end(), {"--midi", "OUT"});
        const Outcome got = runEveryWay(args, row.input);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        const Midi midi = parseMidi(got.out);
        EXPECT_EQ(midi.format, 0);
        EXPECT_EQ(midi.tracks, 1);
        EXPECT_EQ(midi.division, 480);
        EXPECT_EQ(midi.events, row.events);
    }
}

// Format 1, 96 ticks a quarter: a conductor track at tempo 150, then MIDI
// notes 60 and 62 (an octave below c1 and d1) a quarter each.
const std::string kTwoNotesMidi("MThd\0\0\0\6\0\1\0\2\0\x60"
                                "MTrk\0\0\0\x0b\0\xff\x51\x03\x06\x1a\x80\0\xff\x2f\0"
                                "MTrk\0\0\0\x11\0\x90\x3c\x64\x60\x3c\0\0\x3e\x64\x60\x3e\0\0\xff\x2f\0",
                                58);

// Notes are moved by whole octaves into c1 to b3, MIDI 72 to 107. Shifting the whole tune passes
// without a word, but folding a single note is reported. The input also relies on running status
// and on velocity 0 as the end of a note, so the reader has to understand both.
TEST_F(ConvertCli, ReadsTheTuneOfAMidiFile)
{
    // Notes 60 and 100: no octave shift fits both, so one is folded.
    const std::string wide("MThd\0\0\0\6\0\0\0\1\0\x60"
                           "MTrk\0\0\0\x11\0\x90\x3c\x64\x60\x3c\0\0\x64\x64\x60\x64\0\0\xff\x2f\0",
                           39);
    // In the wide file the notes are 40 semitones apart and the composer's range spans 35, so 100
    // stays as e3 and 60 moves up to c1. With --transpose -3 the notes become 57 and 59, then rise
    // two octaves to a1 and b1; fitting first would have left them below c1. The positions are
    // byte offsets: the second track starts at 33 and the file ends at 58.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    } kTable[] = {
        {"composer tokens", {"--to", "nokia"}, kTwoNotesMidi, 0, "4c1 4d1\r\n", ""},
        {"Siemens lines by default", {}, kTwoNotesMidi, 0, "C 2(1/4)1\r\nD 2(1/4)2\r\n", ""},
        {"a ringtone at the file's tempo", {"--to", "rtttl"}, kTwoNotesMidi, 0, "melody:d=4,o=5,b=150:c,d\r\n", ""},
        {"--tempo wins over the file's", {"--to", "rtttl", "--tempo", "90"}, kTwoNotesMidi, 0,
         "melody:d=4,o=5,b=90:c,d\r\n", ""},
        {"--transpose before the octaves are fitted", {"--to", "nokia", "--transpose", "-3"}, kTwoNotesMidi, 0,
         "4a1 4b1\r\n", ""},
        {"a note folded into the composer's octaves", {"--to", "nokia"}, wide, 0, "4c1 4e3\r\n",
         "tavrena-convert: -: 1 note moved by octaves to fit c1 to b3\n"},
        {"a file cut short", {"--to", "nokia"}, kTwoNotesMidi.substr(0, 40), 1, "",
         "tavrena-convert: -: byte 33: the chunk runs past the end of the file\n"},
        {"not a MIDI file", {}, "hello there", 1, "", "tavrena-convert: -: byte 0: not a MIDI file\n"},
        {"nothing on the chosen track", {"--track", "3"}, kTwoNotesMidi, 1, "",
         "tavrena-convert: -: byte 58: nothing on track 3\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args{"--from", "midi"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Outcome got = runEveryWay(args, row.input);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.out, row.out);
        EXPECT_EQ(got.err, row.err);
    }

    // --voices refuses -o, which runEveryWay would add, so this runs once on standard output. The
    // notes are listed as they stand in the file, C4 and D4, before any shift into the composer's
    // octaves.
    const Outcome voices = run({"--from", "midi", "--voices"}, kTwoNotesMidi);
    EXPECT_EQ(voices.status, 0);
    EXPECT_EQ(voices.out, "  track channel notes  lowest highest program name\n"
                          "*     2       1     2  C4     D4            -\n");
    EXPECT_EQ(voices.err, "");
}

// An input whose first bytes show another kind than --from says is refused
// with the kind it looks like, at once; one of the kind given, or of no
// kind known, keeps the reader's own messages.
TEST_F(ConvertCli, SaysWhatKindAnInputOfAnotherKindLooksLike)
{
    const std::string imelody = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2\r\nEND:IMELODY\r\n";
    const std::string ott("\x02\x4A\x3A\x40\x04\x00\x1b\x20\x00\x00", 10);
    const std::string wav("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
    // The refusal names the option to give instead, so the rows fix the advice as well as the kind
    // that was recognised. The last two rows expect a message with a position, which means the
    // reader itself got to work.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } kTable[] = {
        {"a MIDI song as RTTTL", {"--from", "rtttl", "--to", "nokia"}, kTwoNotesMidi,
         "looks like a MIDI song, not an RTTTL ringtone: give '--from midi'"},
        {"a ringtone as iMelody", {"--from", "imelody", "--to", "nokia"}, ott,
         "looks like a Smart Messaging ringtone, not an iMelody melody: give '--from ott'"},
        {"an iMelody as a MIDI song", {"--from", "midi"}, imelody,
         "looks like an iMelody melody, not a MIDI song: give '--from imelody'"},
        {"RTTTL as a ringtone", {"--from", "ott", "--to", "nokia"}, "Ode:d=4,o=5,b=120:e,8f.\n",
         "looks like an RTTTL ringtone, not a Smart Messaging ringtone: give '--from rtttl'"},
        {"a recording as composer text", {"--to", "nokia"}, wav,
         "looks like a recording, not composer text: give '--from audio'"},
        {"composer text as a MIDI song", {"--from", "midi"}, "4c1 4d1",
         "looks like composer text, not a MIDI song: give '--from nokia'"},
        {"Siemens lines as RTTTL", {"--from", "rtttl", "--to", "nokia"}, "C 3(1/8)1\r\nD 3(1/8)2\r\n",
         "looks like Siemens lines, not an RTTTL ringtone: give '--from siemens'"},
        {"a MIDI song as key presses", {"--from", "nokia-keys", "--to", "nokia"}, kTwoNotesMidi,
         "looks like a MIDI song, not Nokia key presses: give '--from midi'"},
        {"key presses as composer text", {"--to", "nokia"}, "Tempo: 125 beats a minute, to set in the composer's options\r\n1#*8\r\n",
         "looks like Nokia key presses, not composer text: give '--from nokia-keys'"},
        {"an RTTTL tune with a bad note, as RTTTL", {"--from", "rtttl", "--to", "nokia"}, "Ode:d=4,o=5,b=120:e,x\n",
         ":1:21: not a note: \"x\""},
        {"text of no known kind as RTTTL", {"--from", "rtttl", "--to", "nokia"}, "hello\n",
         ":1:1: no \":\" after the tune's name"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = runEveryWay(row.args, row.input);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        // A message with a position continues the input's name directly, as in "-:1:21:", while
        // one about the whole input needs a colon and a blank. The leading ':' in the row tells
        // the two apart.
        EXPECT_EQ(got.err, "tavrena-convert: -" + std::string(row.err.starts_with(':') ? "" : ": ") + row.err + "\n");
    }
    // The pair that converts as it reads says it at the first line too.
    const Outcome song = run({}, kTwoNotesMidi);
    EXPECT_EQ(song.status, 1);
    EXPECT_EQ(song.err, "tavrena-convert: -: looks like a MIDI song, not composer text: give '--from midi'\n");
}

TEST_F(ConvertCli, WritesTheTuneOfAMidiFileAsMidi)
{
    const Outcome got = runEveryWay({"--from", "midi", "--midi", "OUT"}, kTwoNotesMidi);
    EXPECT_EQ(got.status, 0);
    // The tune is written afresh and not copied: one track, 480 ticks a quarter in place of 96,
    // and notes an octave up at 72 and 74. Only the tempo of 400000 comes through unchanged.
    EXPECT_EQ(parseMidi(got.out).events, (std::vector<std::string>{"0 tempo 400000", "0 program 80", "0 on 72", "480 off 72",
                                                                   "480 on 74", "960 off 74", "960 end"}));
}

TEST_F(ConvertCli, PlaysRingtonesAtTheirOwnTempos)
{
    // The sound's length, in the WAV header: a quarter note at tempo 60 is
    // 22,050 samples, at 120 half of that.
    const auto samples = [](const std::string& wav) {
        // Bytes 40 to 43 of the header hold the size of the sound in bytes, lowest first, and a
        // sample takes two. Three of the four are read, which is enough up to 16 MiB; the sound
        // here is about 130 KB. Anything shorter than the 44-byte header counts as no samples.
        return wav.size() < 44 ? 0u : (static_cast<unsigned char>(wav[40]) | static_cast<unsigned char>(wav[41]) << 8 |
                                       static_cast<unsigned char>(wav[42]) << 16) / 2u;
    };
    const std::string tunes = "a:b=60:c5,p\nb:b=120:2e5\n";
    Outcome got = runEveryWay({"--from", "rtttl", "--wav", "OUT"}, tunes);
    EXPECT_EQ(got.status, 0);
    // The first tune is a note and a pause, two quarters at tempo 60. The second is a half note at
    // 120, two quarters of 11,025 samples, so the total is 66,150.
    EXPECT_EQ(samples(got.out), 2 * 22050u + 2 * 11025u);
    EXPECT_EQ(got.out.size(), 44 + 2 * std::size_t{samples(got.out)});
    got = run({"--from", "rtttl", "--wav", "-", "--tempo", "120"}, tunes);
    EXPECT_EQ(got.status, 0);
    // --tempo replaces the tempo of both tunes, so all four quarters now have the shorter length.
    EXPECT_EQ(samples(got.out), 4 * 11025u);
}

// Checks that conflicting or unusable options are refused with the reason first and the usage text
// after it. The input "4c1" is a valid note, so the status of 2 can only come from the arguments.
TEST_F(ConvertCli, RefusesOptionsThatDoNotGoTogether)
{
    static const struct {
        std::vector<std::string> args;
        const char* err;  // the first line
    } kTable[] = {
        {{"--from", "wave"}, "unknown input format 'wave': nokia, rtttl, siemens, imelody, ott, nokia-keys, fmf, audio or midi"},
        {{"--from", "midi", "--track", "0"}, "the track must be a whole number from 1 to 65535, not '0'"},
        {{"--from", "midi", "--channel", "17"}, "the channel must be a whole number from 1 to 16, not '17'"},
        {{"--from", "midi", "--channel="}, "the channel must be a whole number from 1 to 16, not ''"},
        {{"--track", "2"}, "option '--track' needs '--from midi'"},
        {{"--from", "nokia", "--voices"}, "option '--voices' needs '--from midi'"},
        {{"--from", "midi", "--voices", "-o", "x"},
         "option '--voices' writes the list of voices, and takes no '--to', '-o', '--wav' or '--midi'"},
        {{"--from", "midi", "--voices=yes"}, "option '--voices' takes no value"},
        {{"--to=wav"}, "unknown output format 'wav': siemens, nokia, rtttl, imelody, ott, nokia-keys or fmf"},
        {{"--to"}, "option '--to' needs a format"},
        {{"--wav", "a.wav", "--midi", "a.mid"}, "options '--wav' and '--midi' cannot be used together"},
        {{"--midi", "a.mid", "-o", "x"}, "options '--midi' and '-o' cannot be used together"},
        {{"--midi", "a.mid", "--to", "nokia"}, "options '--midi' and '--to' cannot be used together"},
        {{"--midi="}, "the MIDI file name is empty"},
        {{"--to", "nokia", "--tempo", "120"}, "option '--tempo' needs '--wav', '--midi', '--to rtttl', '--to imelody', '--to ott', '--to nokia-keys', '--to fmf' or '--from audio'"},
        {{"--to", "rtttl", "--tempo", "901"}, "the tempo must be a whole number from 25 to 900, not '901'"},
        {{"--to", "nokia", "--transpose", "1"}, "option '--transpose' needs '--wav', '--midi', '--from rtttl', '--from imelody', '--from ott', '--from fmf', '--from audio' or '--from midi'"},
        {{"--from", "rtttl", "--transpose", "25"},
         "the transposition must be a whole number of semitones from -24 to 24, not '25'"},
        {{"--midi", "a.mid", "--transpose=-25"},
         "the transposition must be a whole number of semitones from -24 to 24, not '-25'"},
        {{"--wav", "a.wav", "--transpose", "1.5"},
         "the transposition must be a whole number of semitones from -24 to 24, not '1.5'"},
        {{"--name", "x"}, "option '--name' needs '--to rtttl', '--to imelody' or '--to ott'"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const Outcome got = run(row.args, "4c1");
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err.substr(0, got.err.find('\n')), std::string("tavrena-convert: ") + row.err);
        EXPECT_NE(got.err.find("\nUsage: tavrena-convert"), std::string::npos);
        EXPECT_EQ(got.out, "");
    }
    // The names in the table are relative, so a refused run that had opened its output would have
    // left it in the working directory.
    EXPECT_FALSE(fs::exists("a.wav") || fs::exists("a.mid"));
    // The ends of the transposition's range are taken.
    EXPECT_EQ(run({"--from", "rtttl", "--to", "nokia", "--transpose", "-24"}, "t:o=7:c").out, "4c1\r\n");
    // c5 up 24 semitones is c7, which the composer writes as octave 3, so the largest shift still
    // lands inside its range.
    EXPECT_EQ(run({"--from", "rtttl", "--to", "nokia", "--transpose", "+24"}, "t:o=5:c").out, "4c3\r\n");
}

TEST_F(ConvertCli, WhatWaitsForTheEndWaitsInTheTemporaryFolder)
{
    // Text for standard output, and a pipe's copy when it must be read twice.
    ASSERT_EQ(::setenv("TMPDIR", path("none").c_str(), 1), 0);
    // The first case needs a temporary file for its finished text, the second for a second reading
    // of the pipe. Both must name the folder from TMPDIR in the error. The checks inside the loop
    // are not fatal, so the variable is removed again even if one of them fails.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--to", "nokia"}, {"--to", "rtttl", "-o", path("out")}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Pipe pipe("4c1");
        const Outcome got = runFrom(pipe.fd(), args);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err, "tavrena-convert: Cannot create a temporary file in " + path("none") + "\n");
        EXPECT_EQ(got.out, "");
        EXPECT_FALSE(fs::exists(path("out")));
    }
    ::unsetenv("TMPDIR");
}

TEST_F(ConvertCli, AFullTemporaryFolderIsNamed)
{
    // A file-size limit fails the writes to the temporary file as a full
    // disk would; the output itself is written only once that is done.
    std::string notes;
    // The notes come to 4,000 bytes, well past the limit of 1,024 set below, so the copy of the
    // pipe and the finished text both run into it.
    for (int i = 0; i < 1000; ++i)
        notes += "4c1 ";
    const std::string message = "tavrena-convert: Cannot create a temporary file in " + dir_.string() + "\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--to", "nokia"}, {"--to", "rtttl", "-o", path("out")}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The statement runs in a child process, because the lowered hard limit, the ignored
        // signal and TMPDIR would otherwise affect the tests that follow. SIGXFSZ has to be
        // ignored first: by default it kills the process at the limit, whereas now the write fails
        // and can be reported. A failed expectation in the child would not reach the parent, so
        // all conditions are folded into the exit code.
        EXPECT_EXIT(
            {
                ::setenv("TMPDIR", dir_.c_str(), 1);
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                limit.rlim_cur = limit.rlim_max = 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                Pipe pipe(notes);
                const Outcome got = runFrom(pipe.fd(), args);
                std::_Exit(got.status == 2 && got.err == message && got.out.empty() && !fs::exists(path("out")) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST_F(ConvertCli, WritesRingtonesForEachPlayerAndChecksThem)
{
    // The players disagree on where the dot goes: "8.#a2" is written "8a#.6" for ESPHome and
    // "8a#6." for the Flipper. The Greek name has 18 bytes, and a cut at 15 would split a two-byte
    // letter, so 13 remain. --check writes its findings to standard output without the program's
    // name, and any finding makes the status 1.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string_view input;
        int status;
        const char* out;
        const char* err;
    } kTable[] = {
        {"ESPHome's dot before the octave, its name cut and said so",
         {"--to", "rtttl", "--for", "esphome", "--name", "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1"},
         "4c1 8.#a2 4c1", 0, "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82:d=4,o=5,b=100:c,8a#.6,c\r\n",
         "tavrena-convert: -: the name \"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1\" is cut to "
         "\"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82\": ESPHome reads names of at most 15 bytes\n"},
        {"the Flipper's dot after the octave, as Nokia's", {"--from", "rtttl", "--to", "rtttl", "--for", "flipper"},
         "t:d=4,o=5,b=90:c,8a#.6", 0, "t:d=4,o=5,b=90:c,8a#6.\r\n", ""},
        {"a check that finds nothing", {"--from", "rtttl", "--check", "esphome"}, "t:d=4,o=5,b=90:c,8a#.6\n", 0, "", ""},
        {"a check lists each place", {"--from", "rtttl", "--check", "flipper"}, "t:d=4,o=5,b=90:c,8a#.6\nu::h\n", 1,
         "-:1:18: the dot before the octave: the Flipper plays the note in the default octave: \"8a#.6\"\n"
         "-:2:1: a second tune: the Flipper plays one tune a file, and nothing of this file\n"
         "-:2:3: the Flipper needs d=, o= and b=, in that order, and plays nothing of the tune without them\n",
         ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Outcome got = run(row.args, row.input);
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.out, row.out);
        EXPECT_EQ(got.err, row.err);
    }

    // "nokia" is a player for --for but not for --check, so its refusal lists only the two that
    // can be checked. These are usage errors with status 2, which keeps them apart from the 1 of a
    // check that found something.
    static const struct {
        std::vector<std::string> args;
        const char* err;  // the first line
    } kRefused[] = {
        {{"--to", "rtttl", "--for", "arduino"}, "unknown player 'arduino': nokia, esphome or flipper"},
        {{"--to", "nokia", "--for", "esphome"}, "option '--for' needs '--to rtttl'"},
        {{"--check", "esphome"}, "option '--check' needs '--from rtttl'"},
        {{"--from", "rtttl", "--check", "nokia"}, "unknown player 'nokia' for '--check': esphome or flipper"},
        {{"--from", "rtttl", "--check", "esphome", "--to", "rtttl"},
         "option '--check' lists what a player plays otherwise, and takes no '--to', '-o', '--wav', '--midi', '--name', "
         "'--tempo', '--transpose' or '--for'"},
    };
    for (const auto& row : kRefused) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const Outcome got = run(row.args, "t::c");
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err.substr(0, got.err.find('\n')), std::string("tavrena-convert: ") + row.err);
        EXPECT_EQ(got.out, "");
    }
}

// Fixture for sound output. files() lets a test state the exact content of its folder after a run,
// which covers both the file that should be there and a temporary one that should not.
class WavCli : public test::CliTest {
protected:
    WavCli() : CliTest("wav") {}

    // Takes a bare file name and looks in the test's folder. The member hides the slurp brought in
    // for the namespace, so the call inside has to be qualified.
    std::string slurp(const char* name) const { return test::slurp(dir_ / name); }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so they are sorted to compare
        // with a plain list.
        std::sort(names.begin(), names.end());
        return names;
    }

};

TEST_F(WavCli, WritesTheSameFileFromAFileAPipeOrToStandardOutput)
{
    const std::string melody = "4a1 4-\r\n  8.#c2  16e3\n";
    {
        std::ofstream(dir_ / "song.txt", std::ios::binary) << melody;
    }
    const Outcome fromFile = run({"--wav", path("a.wav"), "--tempo", "60", path("song.txt")});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.err, "");
    EXPECT_EQ(fromFile.out, "");
    const std::string wav = slurp("a.wav");
    // The converter has to produce the same bytes as render gives for this melody, so the test
    // needs no stored WAV file.
    EXPECT_EQ(wav, render(melody, 60));
    // At tempo 60 a quarter is 22,050 samples. The notes last 1, 1, 0.75 and 0.25 quarters, three
    // in all, with two bytes a sample after the 44-byte header.
    EXPECT_EQ(wav.size(), 44 + 2 * std::size_t{22050} * 3);

    Pipe pipe(melody);
    const Outcome fromPipe = runFrom(pipe.fd(), {"--tempo=60", "--wav=" + path("b.wav")}, 3);
    EXPECT_EQ(fromPipe.status, 0);
    EXPECT_EQ(slurp("b.wav"), wav);

    const Outcome toOut = run({"--wav", "-", "--tempo", "60"}, melody, 5);
    EXPECT_EQ(toOut.status, 0);
    EXPECT_EQ(toOut.out, wav);

    EXPECT_EQ(run({"--wav", path("c.wav")}, melody).status, 0);
    EXPECT_EQ(slurp("c.wav"), render(melody, 100)) << "the default tempo";
    // The exact list shows that writing to "-" made no file and that none of the runs left a
    // temporary one behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "song.txt"}));
}

TEST_F(WavCli, ReportsEveryBadTokenAndWritesNothing)
{
    {
        std::ofstream(dir_ / "old.wav", std::ios::binary) << "earlier";
    }
    const Outcome got =
        run({"--wav", path("old.wav")}, "8c2 8c2 8c#2\n\n  4- hello 8#e1\n8c2\t4-\n\"\\\n4- " + std::string(41, 'y'));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "tavrena-convert: -:1:9: not a note: \"8c#2\"\n"
              "tavrena-convert: -:3:6: not a note: \"hello\"\n"
              "tavrena-convert: -:3:12: not a note: \"8#e1\"\n"
              "tavrena-convert: -:5:1: not a note: \"\\\"\\\\\"\n"
              "tavrena-convert: -:6:4: not a note: \"" + std::string(40, 'y') + "\"...\n");
    EXPECT_EQ(slurp("old.wav"), "earlier");
    EXPECT_EQ(files(), std::vector<std::string>{"old.wav"});

    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "4- x" + std::to_string(i) + "\n";
    const Outcome capped = run({"--wav", path("new.wav")}, many + std::string(100, 'z'));
    EXPECT_EQ(capped.status, 1);
    EXPECT_EQ(std::count(capped.err.begin(), capped.err.end(), '\n'), 21);
    EXPECT_TRUE(capped.err.ends_with("tavrena-convert: -:20:4: not a note: \"x19\"\n"
                                     "tavrena-convert: -: 26 tokens are not notes; the first 20 are shown\n"))
        << capped.err;
    EXPECT_EQ(files(), std::vector<std::string>{"old.wav"});
}

TEST_F(WavCli, RefusesAMelodyLongerThanAWavFileHolds)
{
    std::string day;  // 14.4 s a note at tempo 25: 6,764 notes pass the 32-bit sizes
    for (int i = 0; i < 6800; ++i)
        day += "1.c1 ";
    // A dotted whole note at tempo 25 takes 635,040 bytes of sound, so 6,800 of them need
    // 4,318,272,000, more than the 4,294,967,295 a 32-bit size can state. The run must refuse and
    // leave no file, not even a partial one.
    const Outcome got = run({"--wav", path("long.wav"), "--tempo", "25"}, day);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "tavrena-convert: -: The melody is too long for a WAV file.\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(WavCli, UsageAndFileErrors)
{
    // The first two rows take the ends of the tempo range and must succeed; 24 and 901 lie just
    // outside and must not. The last row is a file error and not a usage error, though both give
    // status 2.
    static const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* err;  // the first line
    } kTable[] = {
        {"slowest tempo", {"--wav", "out.wav", "--tempo", "25"}, 0, ""},
        {"fastest tempo", {"--tempo", "900", "--wav", "out.wav"}, 0, ""},
        {"tempo too slow", {"--wav", "out.wav", "--tempo", "24"}, 2,
         "tavrena-convert: the tempo must be a whole number from 25 to 900, not '24'\n"},
        {"tempo too fast", {"--wav", "out.wav", "--tempo=901"}, 2,
         "tavrena-convert: the tempo must be a whole number from 25 to 900, not '901'\n"},
        {"tempo not a number", {"--wav", "out.wav", "--tempo", "fast"}, 2,
         "tavrena-convert: the tempo must be a whole number from 25 to 900, not 'fast'\n"},
        {"tempo without --wav", {"--tempo", "100"}, 2,
         "tavrena-convert: option '--tempo' needs '--wav', '--midi', '--to rtttl', '--to imelody', '--to ott', '--to nokia-keys', '--to fmf' or '--from audio'\n"},
        {"tempo without a value", {"--wav", "out.wav", "--tempo"}, 2,
         "tavrena-convert: option '--tempo' needs a number\n"},
        {"wav without a name", {"--wav"}, 2, "tavrena-convert: option '--wav' needs a file name\n"},
        {"wav and -o", {"--wav", "out.wav", "-o", "out.txt"}, 2,
         "tavrena-convert: options '--wav' and '-o' cannot be used together\n"},
        {"a missing folder", {"--wav", "no/such/x.wav"}, 2, "tavrena-convert: Cannot create file no/such/x.wav\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        // An earlier row may have written this file. Removing it first makes the check at the end
        // of the loop speak for the current row alone.
        fs::remove(dir_ / "out.wav");
        std::vector<std::string> args = row.args;
        // Names starting with "out." are moved into the test's folder. "no/such/x.wav" is left as
        // it is, so the message can be compared with a fixed text.
        for (std::string& a : args)
            if (a.starts_with("out."))
                a = path(a.c_str());
        const Outcome got = run(args, "4c1");
        EXPECT_EQ(got.status, row.status);
        // The expected text includes the line end, hence the + 1. For empty error output find
        // gives npos, which wraps round to 0 when 1 is added, and the empty result matches the
        // rows that succeed.
        EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1), row.err);
        EXPECT_EQ(fs::exists(dir_ / "out.wav"), row.status == 0);
    }
}

} // namespace
} // namespace tavrena
