#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

// File helpers shared by the tests of reading, writing and the command line.
namespace tavrena::test {

// The whole of a file's bytes; "" when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// Replaces a file's bytes with these.
void spit(const std::filesystem::path& path, std::string_view bytes);

// Standard input that cannot be read twice, holding a short text (no more
// than a pipe's buffer).
class Pipe {
public:
    explicit Pipe(std::string_view bytes);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A fixture with a folder of its own, $TMPDIR/tavrena-TAG-PID, made before
// each test and removed with all it holds after it.
class FolderTest : public testing::Test {
protected:
    explicit FolderTest(std::string tag) : tag_(std::move(tag)) {}
    void SetUp() override;
    void TearDown() override;

    // The path of a name in the folder.
    std::string path(std::string_view name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;

private:
    std::string tag_;
};

} // namespace tavrena::test
