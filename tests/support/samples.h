#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Measures on recorded or rendered 16-bit mono samples, shared by the tests
// that listen to what the program plays or writes.
namespace tavrena::test {

// Louder than this is sound; a melody plays at about 9,800.
constexpr int kLoud = 1000;

// The largest magnitude among s[from, to); to may lie past the end.
int loudest(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to);

// The index of the first sample louder than kLoud; s.size() when none is.
std::size_t firstLoud(const std::vector<std::int16_t>& s);

// One past the index of the last sample louder than kLoud; 0 when none is.
std::size_t pastLastLoud(const std::vector<std::int16_t>& s);

// The frequency in Hz of the tone in s[from, to), from its rising zero
// crossings interpolated between samples; 0 without two of them. An 880 Hz
// tone at 22,050 samples a second over 0.5 s measures 880 within 0.1 %.
double pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, double rate);

} // namespace tavrena::test
