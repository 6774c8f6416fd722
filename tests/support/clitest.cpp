/*
 * Runs the converter's command line inside the test process: run puts the input text in a memory
 * file and passes its descriptor to runFrom, which collects the status and both outputs.
 */
#include "clitest.h"

#include <utility>

#include "memfile.h"
#include "tavrena/cli.h"

namespace tavrena::test {

Outcome CliTest::run(std::vector<std::string> args, std::string_view stdinBytes, std::size_t readBuffer)
{
    MemFile in(stdinBytes);
    return runFrom(in.fd(), std::move(args), readBuffer);
}

Outcome CliTest::runFrom(int in, std::vector<std::string> args, std::size_t readBuffer)
{
    args.insert(args.begin(), "tavrena-convert");
    std::vector<const char*> argv;
    // The pointers are taken after the program name goes in, since inserting may move the strings.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    MemFile out, err;
    const int status =
        runConvertCli(static_cast<int>(args.size()), argv.data(), CliStreams{in, out.fd(), err.fd(), readBuffer});
    return {status, out.bytes(), err.bytes()};
}

} // namespace tavrena::test
