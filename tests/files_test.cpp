#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "tavrena/atomicfile.h"
#include "tavrena/textfile.h"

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
        std::size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            n += entry.path().extension() == ".part";
        return n;
    }

};

TEST_F(Files, ReplacingFollowsLinksAsRedirectionDoes)
{
    spit(path("real.txt"), "earlier");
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
    EXPECT_EQ(replaceError(path("a"), "x"), "Cannot create file " + path("a"));
    EXPECT_TRUE(fs::is_symlink(path("a")));
    EXPECT_TRUE(fs::is_symlink(path("b")));
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Files, ReplacingKeepsPermissionsButNoSetIdBits)
{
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
    ASSERT_EQ(::lchown(path("shared/planted").c_str(), kOther, kOther), 0);
    EXPECT_EQ(replaceError(path("shared/planted"), "theirs"), "Cannot create file " + path("shared/planted"));
    EXPECT_EQ(slurp(path("mine.txt")), "mine");
    EXPECT_EQ(leftovers(), 0u);
}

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
    EXPECT_THROW(device.writeAt(0, "x"), std::logic_error);
    EXPECT_FALSE(OutputSink("-", 1).rewritable());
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
                    readTextFile(name);
                } catch (const FileError& e) {
                    EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
                    throw;
                }
            },
            FileError);
    }
}

} // namespace
} // namespace tavrena
