/*
 * Checks how files are replaced, written in place and read as text, and how an error message is
 * finished for display. Most file tests put an earlier file into the fixture's folder, write over
 * it through replaceError() or OutputSink, then compare the bytes, the mode and the count of
 * ".part" files left. Steps that change the process itself, such as its user, its limits or its
 * standard streams, run inside EXPECT_EXIT, so that a child process takes the change and reports
 * by its exit code. The tables at the end cover line breaks, the capacity limit and the closing
 * full stop.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "tavrena/atomicfile.h"
#include "tavrena/fileerror.h"
#include "tavrena/textfile.h"
#include "wholetext.h"

namespace tavrena {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// The user the tests that need another one act as, when run as root.
constexpr uid_t kOther = 65534;

// The message of the FileError that writing throws, "" when none.
std::string replaceError(const std::string& path, std::string_view bytes)
{
    // Turns the outcome into a string, so that one EXPECT_EQ checks both whether the write failed
    // and with which message. Only FileError is caught; another exception leaves the function and
    // fails the test that called it.
    try {
        writeFileAtomically(path, bytes);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

class Files : public test::FolderTest {
protected:
    Files() : FolderTest("files") {}

    std::size_t leftovers() const
    {
        // Walks subfolders too, since a link may lead the write into one, as "sub/made.txt" does
        // below. Each comparison adds 0 or 1, so the result is the number of names ending in
        // ".part"; tests expect 0 after success and after failure alike.
        std::size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            n += entry.path().extension() == ".part";
        return n;
    }

};

TEST_F(Files, ReplacingFollowsLinksAsRedirectionDoes)
{
    spit(path("real.txt"), "earlier");
    // The target is relative and is resolved from the folder that holds the link, not from the
    // working directory. A replacement that resolved it from the working directory would leave
    // real.txt with its earlier text.
    fs::create_symlink("real.txt", path("link.txt"));
    EXPECT_EQ(replaceError(path("link.txt"), "new"), "");
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(slurp(path("real.txt")), "new");

    // A dangling link comes to name the new file, and stays a link.
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/made.txt", path("dangling.txt"));
    EXPECT_EQ(replaceError(path("dangling.txt"), "made"), "");
    EXPECT_TRUE(fs::is_symlink(path("dangling.txt")));
    EXPECT_EQ(slurp(path("sub/made.txt")), "made");

    // A loop is refused and stays as it was.
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    // The message must name the path the caller gave, "a", and not "b", the link it leads to.
    EXPECT_EQ(replaceError(path("a"), "x"), "Cannot create file " + path("a"));
    EXPECT_TRUE(fs::is_symlink(path("a")));
    EXPECT_TRUE(fs::is_symlink(path("b")));
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Files, ReplacingKeepsPermissionsButNoSetIdBits)
{
    // Mode 06750 is both set-ID bits (06000) over 0750. The mask 07777 below keeps those bits in
    // view, so the expected 0750 shows that they went while the ordinary permissions stayed.
    spit(path("tool"), "earlier");
    ::chmod(path("tool").c_str(), 06750);
    EXPECT_EQ(replaceError(path("tool"), "new"), "");
    EXPECT_EQ(slurp(path("tool")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path("tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    // Root gives a replaced file back to its owner, and no set-ID bit to anyone.
    if (::geteuid() == 0) {
        spit(path("theirs"), "earlier");
        // The owner changes before the mode is set, because Linux may clear the set-ID bits of an
        // executable on chown(). In the other order the file could lose 04000 before the
        // replacement, and the test would prove nothing.
        ASSERT_EQ(::chown(path("theirs").c_str(), kOther, kOther), 0);
        ::chmod(path("theirs").c_str(), 04755);
        EXPECT_EQ(replaceError(path("theirs"), "new"), "");
        ASSERT_EQ(::stat(path("theirs").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_EQ(st.st_gid, kOther);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

TEST_F(Files, ReplacingTakesNamesUpToTheSystemLimit)
{
    // A name of 255 bytes is the longest that common Linux file systems take. A temporary name
    // made by adding ".part" to it would have 260 and be refused. The first write creates the file
    // and the second replaces it, so both ways are tried.
    const std::string longest = path(std::string(255, 'n'));
    EXPECT_EQ(replaceError(longest, "new"), "");
    EXPECT_EQ(replaceError(longest, "newer"), "");
    EXPECT_EQ(slurp(longest), "newer");
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Files, ReplacingRefusesWhatRedirectionRefuses)
{
    // Run as another user when root, whom permissions do not stop.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const std::string readOnly = path("read-only.txt");
    // The child gives up root for good, which the test runner could not undo. The group goes
    // first, since setgid() fails once the user is no longer root. The folder is open to everyone,
    // so a plain rename over the file would succeed: the refusal has to come from the file's own
    // mode, 0444. Exit code 3 means the user could not be changed, 4 that the write was not
    // refused or the text changed.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(kOther) != 0 || ::setuid(kOther) != 0))
                std::_Exit(3);
            spit(readOnly, "earlier");
            ::chmod(readOnly.c_str(), 0444);
            const bool refused = replaceError(readOnly, "new") == "Cannot create file " + readOnly;
            std::_Exit(refused && slurp(readOnly) == "earlier" ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Files, ReplacingHonoursProtectedSymlinks)
{
    if (::geteuid() != 0 || slurp("/proc/sys/fs/protected_symlinks") != "1\n")
        GTEST_SKIP() << "needs root, to plant a link owned by another user, and fs.protected_symlinks=1";
    // Another user's link in a shared sticky folder, pointing at our file:
    // the shell's `>` will not follow it, and neither may a replacement.
    spit(path("mine.txt"), "mine");
    fs::create_directory(path("shared"));
    ::chmod(path("shared").c_str(), 01777);
    fs::create_symlink(path("mine.txt"), path("shared/planted"));
    // lchown() changes the owner of the link itself; chown() would follow it and give mine.txt
    // away instead.
    ASSERT_EQ(::lchown(path("shared/planted").c_str(), kOther, kOther), 0);
    EXPECT_EQ(replaceError(path("shared/planted"), "theirs"), "Cannot create file " + path("shared/planted"));
    EXPECT_EQ(slurp(path("mine.txt")), "mine");
    EXPECT_EQ(leftovers(), 0u);
}

// The child ignores SIGXFSZ, because that signal would otherwise kill it before write() could
// return an error. With a limit of 4 bytes the 20-byte text cannot be written whole, and the
// parent, whose limits are untouched, then looks at the folder.
TEST_F(Files, FailedWriteKeepsTheEarlierFile)
{
    spit(path("out.txt"), "earlier");
    const std::string target = path("out.txt");
    // A file-size limit makes write() fail like a full disk would.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::_Exit(replaceError(target, "more than four bytes") == "Stream write error" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(target), "earlier");
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Files, DevicesAreWrittenInPlace)
{
    EXPECT_EQ(replaceError("/dev/null", "discarded"), "");
    // Replacing by rename would put a regular file where the device was, which a run as root could
    // really do; the device must still be there afterwards.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Files, ReplacedFilesCanBeOverwrittenWhereTheyWereWritten)
{
    spit(path("out.mid"), "earlier");
    {
        OutputSink out(path("out.mid"), 1);
        ASSERT_TRUE(out.rewritable());
        out.write("MThd????");
        out.write("track");
        out.writeAt(4, "0013");
        out.writeAt(12, "K");
        EXPECT_EQ(slurp(path("out.mid")), "earlier") << "nothing shows before commit()";
        out.commit();
    }
    EXPECT_EQ(slurp(path("out.mid")), "MThd0013tracK");

    OutputSink device("/dev/null", 1);
    EXPECT_FALSE(device.rewritable());
    // Bytes already sent to a device cannot be taken back, so writeAt() throws logic_error here.
    // Callers have to ask rewritable() first.
    EXPECT_THROW(device.writeAt(0, "x"), std::logic_error);
    EXPECT_FALSE(OutputSink("-", 1).rewritable());
}

TEST_F(Files, NamesOfOwnDescriptorsAreWrittenThroughThem)
{
    // A file opened for appending, as `>>` opens it: written through the
    // descriptor it stays that file and is appended to, not replaced.
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(prefix);
        // Written afresh for each prefix, so that the second pass does not find the text the first
        // one appended.
        spit(path("log"), "earlier ");
        const int fd = ::open(path("log").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        OutputSink out(prefix + std::to_string(fd), 1);
        EXPECT_FALSE(out.rewritable());
        out.write("appended");
        out.commit();
        ::close(fd);
        EXPECT_EQ(slurp(path("log")), "earlier appended");
        EXPECT_EQ(leftovers(), 0u);
    }
}

TEST_F(Files, ClosedStandardStreamsAreTakenAtStart)
{
    // The child closes its own streams 0 and 2 and leaves the runner's alone. open() returns the
    // lowest free number, so without protectFilesAtStart() the new file would become descriptor 0
    // and be taken for standard input.
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(2);
            protectFilesAtStart();
            // A file opened now takes no standard stream's number, and
            // reading or writing the streams that were closed still fails.
            const int fd = ::open("/dev/null", O_RDONLY);
            char byte = 0;
            std::_Exit(fd > 2 && ::read(0, &byte, 1) < 0 && ::write(2, "x", 1) < 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Files, LoadingRefusesWhatIsNotARegularFile)
{
    // A FIFO without a writer would otherwise wait for one for ever.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (const std::string& name : {path("fifo"), std::string("/dev/null"), dir_.string(), path("missing")}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(
            {
                try {
                    // The inner catch checks the message and throws again, so that EXPECT_THROW
                    // still sees the FileError; a call that throws nothing fails there.
                    readTextFile(name);
                } catch (const FileError& e) {
                    EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
                    throw;
                }
            },
            FileError);
    }
}

TEST(ReadText, MakesEveryBreakCrLfAndEndsAtZero)
{
    using namespace std::string_view_literals;
    // Rows with a zero byte need the sv suffix, since a plain literal would end at that byte. In
    // "\0008e2" the octal escape takes three digits, so it is a zero byte followed by "8e2".
    static const struct {
        const char* what;
        std::string_view bytes;
        std::string_view text;
    } kTable[] = {
        {"lone LF", "a\nb\n", "a\r\nb\r\n"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"CR LF kept", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb"},
        {"mixed", "1\r2\n3\r\n4\n\r5", "1\r\n2\r\n3\r\n4\r\n\r\n5"},
        {"zero byte ends the text", "8c2\n8d2\0008e2\n"sv, "8c2\r\n8d2"},
        {"zero byte first", "\0008c2"sv, ""},
        {"empty", "", ""},
        {"high bytes untouched", "\xff\xfe\n", "\xff\xfe\r\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readText(row.bytes), row.text);
    }
}

TEST(ReadTextFile, RefusesATextPastTheCapacity)
{
    const std::string path = testing::TempDir() + "read-text-file.txt";
    // The capacity applies to the text after its breaks are made CR LF. "8c2\n4-\n" is 7 bytes in
    // the file but 9 as text, so it does not fit in 7. In the last row counting stops at the zero
    // byte, after 3.
    static const struct {
        const char* what;
        std::string_view bytes;
        std::size_t capacity;
        bool fits;
    } kTable[] = {
        {"exactly the capacity", "8c2\r\n4-", 7, true},
        {"one byte more", "8c2\r\n4-x", 7, false},
        {"each LF counts as CR LF", "8c2\n4-\n", 7, false},
        {"bytes after a zero byte do not count", std::string_view("8c2\0xxxxxxxx", 12), 3, true},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(row.bytes.data(), 1, row.bytes.size(), file);
            std::fclose(file);
        }
        if (row.fits) {
            EXPECT_EQ(readTextFile(path, row.capacity), readText(row.bytes));
        } else {
            // A text that is too long gives an empty optional, while a file that cannot be opened
            // throws, as the end of this test shows.
            EXPECT_EQ(readTextFile(path, row.capacity), std::nullopt);
        }
    }
    std::remove(path.c_str());
    EXPECT_THROW(
        {
            try {
                readTextFile(path);
            } catch (const FileError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
                throw;
            }
        },
        FileError);
}

TEST(ErrorBoxText, AddsAFullStopAfterBytesAboveIt)
{
    // The rule compares the last byte with the full stop, 0x2E. A dash is 0x2D and gets none, a
    // slash is 0x2F and gets one. The byte 0xE9 has to count as unsigned, or it would be negative
    // and seem to be below. An empty message stays empty.
    static const struct {
        std::string_view message;
        std::string_view shown;
    } kTable[] = {
        {"'e' is not a valid integer value", "'e' is not a valid integer value."},
        {"Stream write error.", "Stream write error."},
        {"Cannot open file /tmp/x", "Cannot open file /tmp/x."},
        {"ends in a dash -", "ends in a dash -"},
        {"ends in a slash /", "ends in a slash /."},
        {"ends in a high byte \xe9", "ends in a high byte \xe9."},
        {"", ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(errorBoxText(row.message), row.shown);
    }
}

} // namespace
} // namespace tavrena
