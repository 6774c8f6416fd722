#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "tavrena/fileerror.h"
#include "tavrena/sink.h"
#include "tavrena/fdio.h"

namespace tavrena {

// Replaces a file whole or not at all, reaching no further than the shell's
// `>` would. The name is first opened for writing as `>` opens it: created
// when missing (mode 0666 less the umask), never truncated, so the system's
// own rules decide (permissions, its protection of symbolic links in shared
// folders, link loops). The new bytes then go to a private temporary file
// beside the file that open reached, which commit() renames over it: a
// symbolic link stays a link, and one that dangles comes to name the new
// file. The new file keeps the old one's permission bits, never set-user-ID
// or set-group-ID, and its owner and group where the system allows. Device
// files, pipes and sockets (/dev/null) are written in place. SIGINT, SIGTERM
// and SIGHUP, once removeTemporaryFilesOnSignals() is called, drop what the
// destructor drops.
//
//   AtomicFile f("song.txt");   // FileError "Cannot create file song.txt"
//   f.write(bytes);             // FileError "Stream write error"
//   f.commit();                 // without it, the destructor drops the new
//                               // bytes, and a file that open created
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    // Overwrites bytes written before, at offset from the start of the new
    // content, as for a header whose sizes are known only at the end:
    //   f.write("MThd????data");  f.writeAt(4, "0012");   // "MThd0012data"
    // Only a replaced file can (rewritable()); one written in place throws
    // std::logic_error.
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // A regular file, written to its temporary file until commit().
    bool rewritable() const noexcept { return temporary_.valid(); }
    void commit();

    // The handler removeTemporaryFilesOnSignals() installs.
    static void dropOnSignal(int signal);

private:
    void setUp();
    void createTemporary();
    void dropLeftovers() noexcept;
    void forget() noexcept;

    std::string path_;
    // The file that open reached, through any symbolic links.
    std::filesystem::path target_;
    std::string temp_;
    Descriptor opened_;
    // What open found: the mode and owner the new file takes, and which
    // file the name must still lead to.
    struct stat found_ {};
    Descriptor temporary_;
    // Open created the file, which goes again unless the run commits.
    bool created_ = false;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary file of the
// AtomicFile being written, then end the program as the signal would have;
// the earlier file stays whole. Signals the program ignores stay ignored.
// For a program that replaces one file at a time: only the newest
// temporary file is known to the handler. SIGKILL cannot be caught, and then
// the temporary file stays.
void removeTemporaryFilesOnSignals();

// Writes bytes unaltered to path through an AtomicFile.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The descriptor an OutputSink of that name writes through: standardOutput
// for "-", the one a name like /dev/stdout or /proc/self/fd/1 leads to;
// std::nullopt for a file it replaces. So that whether the output is a
// terminal is asked of the descriptor, not of the name.
std::optional<int> outputDescriptor(const std::string& name, int standardOutput);

// Where a command's output goes: for "-", the descriptor given (standard
// output), written as the bytes come; the same for a name that leads to a
// descriptor this process has open (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), written through it, so that a file standard output
// appends to is appended to; for any other name, that file, replaced
// through an AtomicFile on commit().
class OutputSink final : public PatchableSink {
public:
    OutputSink(const std::string& name, int standardOutput);

    void write(std::string_view bytes) override;
    // Whether written bytes can be overwritten by writeAt(): a file replaced
    // whole, not standard output, a device or a pipe.
    bool rewritable() const noexcept { return file_ && file_->rewritable(); }
    void writeAt(std::uint64_t offset, std::string_view bytes);
    void patch(std::uint64_t offset, std::string_view bytes) override { writeAt(offset, bytes); }
    void commit();

private:
    int fd_;
    std::optional<AtomicFile> file_;
};

} // namespace tavrena
