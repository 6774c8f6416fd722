#include "tavrena/atomicfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

namespace fs = std::filesystem;

namespace {

// The file being written, for the signal handler; a plain load of a
// lock-free atomic is all a handler may do with it.
std::atomic<AtomicFile*> gWriting{nullptr};
static_assert(std::atomic<AtomicFile*>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// As many hops as the system itself follows before it reports a loop.
constexpr int kMaxHops = 40;

// Holds off the cleanup signals while the files on disk and what the
// handler knows of them differ.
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

// The descriptor of this process that a name leads to, as /dev/stdout,
// /dev/fd/3 and /proc/self/fd/3 do; nullopt for any other name.
std::optional<int> ownDescriptor(fs::path path)
{
    std::error_code error;
    const fs::path mine = fs::canonical("/proc/self/fd", error);
    for (int hop = 0; hop <= kMaxHops && !error; ++hop) {
        if (fs::canonical(path.parent_path().empty() ? "." : path.parent_path(), error) == mine && !error) {
            const std::string name = path.filename().string();
            int fd = -1;
            const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), fd);
            if (fault != std::errc() || end != name.data() + name.size() || ::fcntl(fd, F_GETFD) < 0)
                return std::nullopt;
            return fd;
        }
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            return std::nullopt;
        path = path.parent_path() / fs::read_symlink(path, error);
    }
    return std::nullopt;
}

} // namespace

void AtomicFile::dropOnSignal(int signal)
{
    if (AtomicFile* file = gWriting.load())
        file->dropLeftovers();
    // The signal is blocked while its handler runs: it ends the program
    // with its usual status as soon as this returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

AtomicFile::AtomicFile(const std::string& path) : path_(path)
{
    // Opened as the shell's `>` opens it, less the truncation. A FIFO may
    // wait here for a reader, so signals are held off only while a file is
    // created that the handler must know of.
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    opened_ = Descriptor(::open(path.c_str(), kFlags));
    if (opened_.valid() || errno != ENOENT) {
        setUp();
        return;
    }
    const CleanupSignalsBlocked blocked;
    opened_ = Descriptor(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
    // A dangling symbolic link exists as a name: the file it names is
    // created through it.
    if (!opened_.valid() && errno == EEXIST)
        opened_ = Descriptor(::open(path.c_str(), kFlags | O_CREAT, 0666));
    created_ = opened_.valid();
    setUp();
}

void AtomicFile::setUp()
{
    if (!opened_.valid() || ::fstat(opened_.get(), &found_) != 0)
        throw FileError("Cannot create file " + path_);
    if (!S_ISREG(found_.st_mode))
        return;
    try {
        // The file that open reached, through any links, is the one replaced:
        // the name must still lead to it, or the rename would land elsewhere.
        std::error_code error;
        target_ = fs::canonical(path_, error);
        struct stat reached {};
        if (error || ::stat(target_.c_str(), &reached) != 0 || reached.st_dev != found_.st_dev ||
            reached.st_ino != found_.st_ino)
            throw FileError("Cannot create file " + path_);
        createTemporary();
    } catch (...) {
        dropLeftovers();
        throw;
    }
}

void AtomicFile::createTemporary()
{
    // "." + name + "." + 6 letters + ".part" must fit the folder's limit on
    // a name, which the target's own name may already reach.
    const fs::path folder = target_.parent_path();
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    constexpr long kAdded = 13;
    std::string name = ".";
    name.append(target_.filename().string(), 0, static_cast<std::size_t>(std::max(limit - kAdded, 0L)));
    std::string temp = (folder / name.append(".XXXXXX.part")).string();
    const CleanupSignalsBlocked blocked;
    // Private until it is written: it gets the final mode at commit().
    temporary_ = Descriptor(::mkostemps(temp.data(), 5, O_CLOEXEC));
    if (!temporary_.valid())
        throw FileError("Cannot create file " + path_);
    temp_ = std::move(temp);
    gWriting.store(this);
}

// Removes the temporary file, and a file that open created for a run that
// did not finish, unless something else has written to it since. Safe in a
// signal handler.
void AtomicFile::dropLeftovers() noexcept
{
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    struct stat st {};
    if (created_ && !target_.empty() && ::lstat(target_.c_str(), &st) == 0 && st.st_dev == found_.st_dev &&
        st.st_ino == found_.st_ino && st.st_size == 0)
        ::unlink(target_.c_str());
}

void AtomicFile::forget() noexcept
{
    AtomicFile* mine = this;
    gWriting.compare_exchange_strong(mine, nullptr);
    temp_.clear();
    created_ = false;
}

AtomicFile::~AtomicFile()
{
    const CleanupSignalsBlocked blocked;
    temporary_.close();
    dropLeftovers();
    forget();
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
    const CleanupSignalsBlocked blocked;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw FileError("Cannot create file " + path_);
    forget();
    opened_.close();
}

void removeTemporaryFilesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = AtomicFile::dropOnSignal;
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

std::optional<int> outputDescriptor(const std::string& name, int standardOutput)
{
    return name == "-" ? standardOutput : ownDescriptor(name);
}

OutputSink::OutputSink(const std::string& name, int standardOutput) : fd_(standardOutput)
{
    if (const std::optional<int> own = outputDescriptor(name, standardOutput))
        fd_ = *own;
    else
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
