/*
 * Reads and writes whole files, fills a pipe with a text and makes and removes a test's folder.
 */
#include "files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavrena::test {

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

Pipe::Pipe(std::string_view bytes)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    const bool whole = ::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fds[1]);
    // With the write end closed, a reader meets end of file right after the text.
    fd_ = fds[0];
    // A constructor that throws runs no destructor, so the read end is closed here.
    if (!whole) {
        ::close(fd_);
        throw std::runtime_error("the text does not fit in a pipe");
    }
}

Pipe::~Pipe()
{
    ::close(fd_);
}

void FolderTest::SetUp()
{
    // The process id keeps test processes running at once apart.
    dir_ = fs::temp_directory_path() / ("tavrena-" + tag_ + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
}

void FolderTest::TearDown()
{
    fs::remove_all(dir_);
}

} // namespace tavrena::test
