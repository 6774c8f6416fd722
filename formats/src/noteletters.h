#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "tavrena/melody.h"

namespace tavrena {

// The index of a duration among 1 2 4 8 16 32, or -1.
constexpr int durationIndex(int duration) noexcept
{
    for (int i = 0; i < 6; ++i)
        if (duration == 1 << i)
            return i;
    return -1;
}

// Semitones above c of a note letter, b or h, in either case; -1 for p, a
// pause; -2 for any other byte. A table, as a switch here costs a jump that
// the processor guesses wrong for most notes of a melody.
constexpr std::array<std::int8_t, 256> kLetters = [] {
    std::array<std::int8_t, 256> letters{};
    letters.fill(-2);
    const std::pair<char, std::int8_t> known[] = {{'c', 0}, {'d', 2}, {'e', 4}, {'f', 5}, {'g', 7},
                                                  {'a', 9}, {'b', 11}, {'h', 11}, {'p', -1}};
    for (const auto& [letter, semitone] : known) {
        letters[static_cast<unsigned char>(letter)] = semitone;
        letters[static_cast<unsigned char>(letter - 'a' + 'A')] = semitone;
    }
    return letters;
}();

inline int letterSemitone(char c) noexcept { return kLetters[static_cast<unsigned char>(c)]; }

} // namespace tavrena
