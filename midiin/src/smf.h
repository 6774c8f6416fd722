#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The reading of the file itself, before any choice of voice.
namespace tavrena::midiin::detail {

// 16 bytes a note, as a file takes 6 or more for one: the notes are most of
// the memory a song takes.
struct RawNote {
    std::uint64_t start = 0;
    std::uint32_t length = 0; // ticks; a longer note is cut to this many
    std::uint16_t track = 0;  // 0-based
    std::uint8_t channel = 0; // 0-based
    std::uint8_t key = 0;

    std::uint64_t end() const noexcept { return start + length; }
};

struct Track {
    // As the file holds it, at most 80 bytes, escaped as quoted() escapes.
    std::string name;
    std::array<std::int16_t, 16> programs; // -1 where none
};

struct SmfFile {
    // Ticks of a quarter note; files timed in SMPTE frames count their ticks
    // twice over, so that a quarter is half a second.
    std::uint64_t ticksPerQuarter = 0;
    // The first tempo in time, 25 to 900 quarters a minute; 0 when none.
    int tempo = 0;
    std::vector<RawNote> notes;
    std::vector<Track> tracks;
};

SmfFile parseSmf(std::string_view bytes);

} // namespace tavrena::midiin::detail
