#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace tavrena {

// A note's length as a duration (1 to 32) and a dot.
struct Length {
    int duration;
    bool dotted;
};

constexpr std::uint8_t sixtyFourthsOf(int duration, bool dotted) noexcept
{
    return static_cast<std::uint8_t>((dotted ? 96 : 64) / duration);
}

// std::nullopt for a length no duration and dot make, e.g. 5.
constexpr std::optional<Length> lengthOf(std::uint8_t sixtyFourths) noexcept
{
    for (int duration = 1; duration <= 32; duration *= 2) {
        if (sixtyFourths == sixtyFourthsOf(duration, false))
            return Length{duration, false};
        if (sixtyFourths == sixtyFourthsOf(duration, true))
            return Length{duration, true};
    }
    return std::nullopt;
}

// The index of a duration among 1 2 4 8 16 32, or -1.
constexpr int durationIndex(int duration) noexcept
{
    for (int i = 0; i < 6; ++i)
        if (duration == 1 << i)
            return i;
    return -1;
}

// Semitones above c of a note letter, b or h, in either case; -1 for p, a
// pause; -2 for any other byte.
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

// "c", "c#" ... "b": a pitch class spelled with sharps only.
constexpr const char* kPitchNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

} // namespace tavrena
