#pragma once

#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrena {

// A file in memory to hand the command line as one of its descriptors: holds
// the given bytes, read from the start, and gives back all it was written.
class MemFile {
public:
    explicit MemFile(std::string_view bytes = {}) : fd_(memfd_create("tavrena-test", 0))
    {
        (void)::write(fd_, bytes.data(), bytes.size());
        ::lseek(fd_, 0, SEEK_SET);
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    int fd() const { return fd_; }
    std::string bytes() const
    {
        std::string all(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
        (void)::pread(fd_, all.data(), all.size(), 0);
        return all;
    }

private:
    int fd_;
};

} // namespace tavrena
