#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "memfile.h"
#include "tavrena/cli.h"

namespace tavrena {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void spit(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ConvertCli : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavrena-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome run(std::vector<std::string> args, std::string_view stdinBytes = {}, std::size_t readBuffer = 1 << 16)
    {
        args.insert(args.begin(), "tavrena-convert");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        MemFile in(stdinBytes), out, err;
        const int status = runConvertCli(static_cast<int>(args.size()), argv.data(),
                                         CliStreams{in.fd(), out.fd(), err.fd(), readBuffer});
        return {status, out.bytes(), err.bytes()};
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(ConvertCli, ConvertsAndReportsLikeTheWindow)
{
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
    for (int i = 0; i < 300; ++i)
        notes += std::string(" 8c2 4-  \t").substr(0, 1 + i % 3) + "16.#f2 2.a1 32e3" + (i % 2 ? "\r\n" : "\n");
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
        const Outcome whole = run({}, row.input, row.input.size() + 1);
        EXPECT_EQ(whole.status, row.status);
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
    spit(path("song.txt"), "8c2\n8d\n");
    const Outcome got = run({path("song.txt")});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "C 3(1/8)1\r\n8 ");
    EXPECT_EQ(got.err, "tavrena-convert: " + path("song.txt") + ":2: 'd' is not a valid integer value.\n");
}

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

    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        leftovers += entry.path().extension() == ".part";
    EXPECT_EQ(leftovers, 0u);
}

TEST_F(ConvertCli, DashAsOutputIsStandardOutput)
{
    for (const char* option : {"-o", "--output"}) {
        SCOPED_TRACE(option);
        const Outcome got = run({option, "-"}, "8c2\n");
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, "C 3(1/8)1\r\n");
        EXPECT_FALSE(fs::exists("-"));
    }
}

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
    EXPECT_EQ(help.out.rfind("Usage: tavrena-convert", 0), 0u);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run({"--version"}).out.rfind("tavrena-convert ", 0), 0u);
}

TEST_F(ConvertCli, FullOutputIsAWriteError)
{
    const Outcome got = [&] {
        MemFile in("8c2\n"), err;
        const int full = ::open("/dev/full", O_WRONLY);
        const char* argv[] = {"tavrena-convert", nullptr};
        const int status = runConvertCli(1, argv, CliStreams{in.fd(), full, err.fd()});
        ::close(full);
        return Outcome{status, "", err.bytes()};
    }();
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "tavrena-convert: Stream write error\n");
}

} // namespace
} // namespace tavrena
