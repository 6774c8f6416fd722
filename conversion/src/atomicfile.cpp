/*
 * Puts a file's new content in place by writing it to a temporary file beside the target and
 * renaming that on commit. The constructor resolves the target and opens the descriptor, write()
 * fills it, and commit() syncs, closes and renames. An empty temp_ tells commit() and the
 * destructor that there is nothing to rename or unlink: the target is written in place, or the
 * rename is done.
 */
#include "tavrena/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

namespace {

// Keeps the slash so that a name can be appended directly: "a/b.txt" gives "a/", and "b.txt" gives
// "", the current folder.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the bytes must land: a symbolic link's target rather than the link.
std::string resolveLinks(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

} // namespace

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        // A signal that arrives before any byte is written is no failure; the same bytes are tried
        // again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw FileError("Stream write error");
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), target_(resolveLinks(path))
{
    const std::string cannotCreate = "Cannot create file " + path;
    if (path.empty() || path.back() == '/')
        throw FileError(cannotCreate);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw FileError(cannotCreate);
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0)
            throw FileError(cannotCreate);
        // Returns with temp_ still empty, which selects the in-place path in commit().
        return;
    }
    std::random_device entropy;
    std::mt19937_64 pick(entropy());
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string suffix(8, 'x');
        for (char& c : suffix)
            c = kAlphabet[pick() % (sizeof kAlphabet - 1)];
        // The same folder as the target, because rename() cannot cross file systems.
        temp_ = folderOf(target_) + "." + baseOf(target_) + "." + suffix + ".part";
        // Created like any new file, so the umask applies as it would to the target.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another random suffix; other errors end the loop at
        // once.
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        temp_.clear();
        throw FileError(cannotCreate);
    }
    // The umask has already cut the mode given to open(), so the earlier file's bits are set on
    // the descriptor. A refusal is ignored.
    if (exists)
        (void)::fchmod(fd_, st.st_mode & 07777);
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes)
{
    writeAll(fd_, bytes);
}

void AtomicFile::commit()
{
    if (temp_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw FileError("Stream write error");
        return;
    }
    // A full disk may only show at fsync or close; either means the new
    // content is not all there, and the earlier file must stay.
    if (::fsync(fd_) != 0)
        throw FileError("Stream write error");
    // Forgotten before close() is checked, so that a throw here does not make the destructor close
    // the same number twice.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError("Stream write error");
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw FileError("Cannot create file " + path_);
    // The temporary name is gone now. On the throws above temp_ stays set, and the destructor
    // unlinks the file.
    temp_.clear();
}

void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

} // namespace tavrena
