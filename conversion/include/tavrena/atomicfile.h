#pragma once

#include <string>
#include <string_view>

#include "tavrena/error.h"

namespace tavrena {

// Replaces a file so that it holds either its earlier content or all of the
// new one, never a part: the bytes go to a new file in the same folder, which
// is renamed over the target only on commit(). An existing target keeps its
// permission bits; a symbolic link is followed and its target replaced.
// Device files and pipes (/dev/null, /dev/stdout) cannot be replaced and are
// written in place.
//
//   AtomicFile f("song.txt");   // FileError "Cannot create file song.txt"
//   f.write(bytes);             // FileError "Stream write error"
//   f.commit();                 // without it, the destructor drops the new file
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    std::string path_;
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// Writes bytes unaltered to path through an AtomicFile.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Writes all of bytes to fd, retrying short writes. Throws FileError
// "Stream write error" when the descriptor refuses them.
void writeAll(int fd, std::string_view bytes);

} // namespace tavrena
