#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace tavrena::test {

// What a run of the command line gave: its exit status and all it wrote to
// standard output and standard error.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A folder fixture that runs tavrena-convert in this process, its standard
// streams files in memory.
class CliTest : public FolderTest {
protected:
    using FolderTest::FolderTest;

    // run({"--to=siemens"}, "4a1") reads "4a1" from standard input, which
    // can be read twice; readBuffer is the size of the program's reads.
    Outcome run(std::vector<std::string> args, std::string_view stdinBytes = {}, std::size_t readBuffer = 1 << 16);

    // The same with standard input on descriptor in.
    Outcome runFrom(int in, std::vector<std::string> args, std::size_t readBuffer = 1 << 16);
};

} // namespace tavrena::test
