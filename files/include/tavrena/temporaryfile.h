#pragma once

#include <string>
#include <string_view>

#include "tavrena/atomicfile.h"
#include "tavrena/fdio.h"

namespace tavrena {

// A nameless file for what must wait until an input has been read whole:
// text held back from standard output, or a copy of an input that cannot be
// read twice. So memory stays the same however long the input is. It goes
// where TMPDIR says, or /tmp, and leaves nothing behind however the run ends
// (a file system without nameless files gets a name, removed at once).
// Throws FileError "Cannot create a temporary file in FOLDER" when it cannot
// be made, and the same from write() when the folder has no room for it.
//
//   TemporaryFile held;
//   held.write(lines);
//   held.passTo(output);   // all of lines, from the start
class TemporaryFile final : public ByteSink {
public:
    TemporaryFile();

    void write(std::string_view bytes) override;

    // Hands on all it holds, from its start. Throws FileError.
    void passTo(OutputSink& output);

    int fd() const noexcept { return fd_.get(); }

private:
    FileError full() const;

    std::string folder_;
    Descriptor fd_;
};

} // namespace tavrena
