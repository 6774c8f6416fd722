/*
 * Holds bytes in an unlinked file until passTo() rewinds it and copies everything to an OutputSink
 * in blocks. Reading leaves the position at the end, so a write after a complete passTo() adds to
 * the content.
 */
#include "tavrena/temporaryfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tavrena {

namespace {

constexpr std::size_t kPassBytes = std::size_t{1} << 16;

} // namespace

TemporaryFile::TemporaryFile()
{
    const char* set = std::getenv("TMPDIR");
    folder_ = set != nullptr && *set != '\0' ? set : "/tmp";
    fd_ = Descriptor(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    // These errors can mean that O_TMPFILE is not supported, so a named file is tried and unlinked
    // while open. Others, such as a folder that does not exist, go straight to the throw.
    if (!fd_.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = folder_ + "/.tavrena-convert.XXXXXX";
        fd_ = Descriptor(::mkostemp(name.data(), O_CLOEXEC));
        if (fd_.valid())
            ::unlink(name.c_str());
    }
    if (!fd_.valid())
        throw full();
}

void TemporaryFile::write(std::string_view bytes)
{
    try {
        writeAll(fd_.get(), bytes);
    } catch (const FileError&) {
        throw full();
    }
}

void TemporaryFile::passTo(OutputSink& output)
{
    if (::lseek(fd_.get(), 0, SEEK_SET) < 0)
        throw FileError("Stream read error");
    const auto buffer = std::make_unique_for_overwrite<char[]>(kPassBytes);
    while (const std::size_t got = readSome(fd_.get(), buffer.get(), kPassBytes))
        output.write(std::string_view(buffer.get(), got));
}

FileError TemporaryFile::full() const
{
    return FileError("Cannot create a temporary file in " + folder_);
}

} // namespace tavrena
