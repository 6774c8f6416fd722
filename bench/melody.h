#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrena::bench {

// Melodies as people write them for the benchmarks: notes and pauses of
// every duration, some dotted, some sharp, over three octaves, about 60
// tokens a line separated by single spaces. Every token converts without
// error, and the same seed always gives the same melody.
class MelodyWriter {
public:
    explicit MelodyWriter(std::uint64_t seed = 1) : state_(seed) {}

    // Appends one line and lineBreak to out.
    void appendLine(std::string& out, std::string_view lineBreak);

private:
    std::uint32_t next(std::uint32_t below);

    std::uint64_t state_;
};

// Whole lines, as many as fit in maxBytes.
std::string makeMelody(std::size_t maxBytes, std::string_view lineBreak = "\n");

} // namespace tavrena::bench
