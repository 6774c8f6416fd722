#include "tavrena/atomicfile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

namespace {

// The temporary file being written, for the signal handler; a plain load of a
// lock-free atomic is all a handler may do with it.
std::atomic<const char*> gTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporaryAndEnd(int signal)
{
    if (const char* temporary = gTemporary.load())
        ::unlink(temporary);
    // The signal is blocked while its handler runs: it ends the program
    // with its usual status as soon as this returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Holds off the cleanup signals while a temporary file exists without its
// name being published, or the other way round.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() noexcept
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanupSignals)
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The folder part of a path with its slash, "" for a bare name.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a symbolic link holds.
std::optional<std::string> linkText(const std::string& path)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The file a path names once its symbolic links are followed, hop by hop
// (folders on the way need not be resolved: the temporary file goes beside
// the last name, through the same folders). nullopt for a loop or a name
// that vanished.
std::optional<std::string> followLinks(std::string path)
{
    // As many hops as the system itself follows before it reports a loop.
    constexpr int kMaxHops = 40;
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return std::nullopt;
        if (!S_ISLNK(st.st_mode))
            return path;
        const std::optional<std::string> text = linkText(path);
        if (!text || text->empty())
            return std::nullopt;
        path = text->front() == '/' ? *text : folderOf(path) + *text;
    }
    return std::nullopt;
}

// Opens path for writing as the shell's `>` does, less the truncation;
// created says it was missing a moment before.
int openLikeRedirect(const std::string& path, bool& created)
{
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    created = false;
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    created = true;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    // A dangling symbolic link exists as a name: the file it names is
    // created through it.
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
    return fd;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path)
{
    const std::string cannotCreate = "Cannot create file " + path;
    opened_ = Descriptor(openLikeRedirect(path, created_));
    if (!opened_.valid() || ::fstat(opened_.get(), &found_) != 0) {
        created_ = false;
        throw FileError(cannotCreate);
    }
    if (!S_ISREG(found_.st_mode))
        return;
    try {
        // The name must still lead to the file that was opened, or the
        // rename would land elsewhere.
        const std::optional<std::string> target = followLinks(path);
        struct stat reached {};
        if (!target || ::stat(target->c_str(), &reached) != 0 || reached.st_dev != found_.st_dev || reached.st_ino != found_.st_ino)
            throw FileError(cannotCreate);
        target_ = *target;
        createTemporary();
    } catch (...) {
        dropCreated();
        throw;
    }
}

void AtomicFile::createTemporary()
{
    const std::string folder = folderOf(target_);
    const std::string base = baseOf(target_);
    // "." + base + "." + 8 letters + ".part" must fit the folder's limit on
    // a name, which the target's own name may already reach.
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    constexpr std::size_t kAdded = 15;
    const std::size_t kept = static_cast<std::size_t>(limit) > kAdded ? static_cast<std::size_t>(limit) - kAdded : 0;
    std::random_device entropy;
    std::mt19937_64 pick(entropy());
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& c : suffix)
            c = kAlphabet[pick() % (sizeof kAlphabet - 1)];
        std::string temp = folder + "." + base.substr(0, kept) + "." + suffix + ".part";
        const CleanupSignalsBlocked blocked;
        // Private until it is written: it gets the final mode at commit().
        temporary_ = Descriptor(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (temporary_.valid()) {
            temp_ = std::move(temp);
            gTemporary.store(temp_.c_str());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw FileError("Cannot create file " + path_);
}

// A file that open created for a run that did not finish goes again, unless
// something else has written to it since.
void AtomicFile::dropCreated() noexcept
{
    if (!created_ || target_.empty())
        return;
    created_ = false;
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && st.st_dev == found_.st_dev && st.st_ino == found_.st_ino && st.st_size == 0)
        ::unlink(target_.c_str());
}

void AtomicFile::forgetTemporary() noexcept
{
    const char* mine = temp_.c_str();
    gTemporary.compare_exchange_strong(mine, nullptr);
    temp_.clear();
}

AtomicFile::~AtomicFile()
{
    temporary_.close();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        forgetTemporary();
    }
    dropCreated();
}

void AtomicFile::write(std::string_view bytes)
{
    writeAll(temporary_.valid() ? temporary_.get() : opened_.get(), bytes);
}

void AtomicFile::writeAt(std::uint64_t offset, std::string_view bytes)
{
    if (!rewritable())
        throw std::logic_error("only a replaced file can be written at an offset");
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(temporary_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw FileError("Stream write error");
        bytes.remove_prefix(static_cast<std::size_t>(put));
        offset += static_cast<std::uint64_t>(put);
    }
}

void AtomicFile::commit()
{
    if (temp_.empty()) {
        if (!opened_.close())
            throw FileError("Stream write error");
        return;
    }
    const int fd = temporary_.get();
    // The owner and group stay where the system allows (root replacing
    // another user's file gives it back to them); where it does not, the
    // file is ours. Either way the new content is no set-ID program of
    // whoever ran this, so those bits never carry over.
    (void)::fchown(fd, found_.st_uid, found_.st_gid);
    if (::fchmod(fd, found_.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0)
        throw FileError("Cannot create file " + path_);
    // A full disk may only show at fsync or close; either means the new
    // content is not all there, and the earlier file must stay.
    if (::fsync(fd) != 0 || !temporary_.close())
        throw FileError("Stream write error");
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw FileError("Cannot create file " + path_);
    forgetTemporary();
    created_ = false;
    opened_.close();
}

void removeTemporaryFilesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanupSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kCleanupSignals) {
        struct sigaction previous {};
        // A signal the program was started to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

OutputSink::OutputSink(const std::string& name, int standardOutput) : fd_(standardOutput)
{
    if (name != "-")
        file_.emplace(name);
}

void OutputSink::write(std::string_view bytes)
{
    if (file_)
        file_->write(bytes);
    else
        writeAll(fd_, bytes);
}

void OutputSink::writeAt(std::uint64_t offset, std::string_view bytes)
{
    if (!file_)
        throw std::logic_error("standard output cannot be written at an offset");
    file_->writeAt(offset, bytes);
}

void OutputSink::commit()
{
    if (file_)
        file_->commit();
}

} // namespace tavrena
