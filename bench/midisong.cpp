/*
 * Builds MIDI files in memory, as byte strings wrapped in chunks. A note track opens with a zero
 * delta time and its channel status, and later events rely on running status, so their data bytes
 * must stay below 0x80. Fixed starting states make the same size give the same file.
 */
#include "midisong.h"

#include <algorithm>
#include <cstdint>

namespace tavrena::bench {

namespace {

// Writes the low bytes of v, highest first: be(480, 2) gives 01 E0.
std::string be(std::uint32_t v, int bytes)
{
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

// The length field counts the body alone, not the id or itself.
std::string chunk(const char* id, const std::string& body)
{
    return std::string(id) + be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

} // namespace

std::string makeMidiSong(std::size_t bytes)
{
    // A bar takes 156 bytes: 8 tune notes of 7, 8 drums of 8, 2 chords of 18.
    const std::size_t bars = std::max<std::size_t>(1, bytes / 156);
    // The explicit length is needed because the literal begins with a zero byte, where a plain
    // conversion would stop.
    std::string tune("\0\x90", 2);
    std::string chords("\0\x91", 2);
    std::string drums("\0\x99", 2);
    std::uint32_t state = 7;
    auto next = [&](std::uint32_t below) {
        // Wraps modulo 2^32; the low eight bits are dropped because they repeat soonest in such a
        // generator.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    int key = 72;
    for (std::size_t bar = 0; bar < bars; ++bar) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            // Moves by -2 to +2 and stays within 60 to 84.
            key = std::clamp(key + static_cast<int>(next(5)) - 2, 60, 84);
            // The first event's delta time already stands before the status byte, so only later
            // ones add their own.
            const bool first = bar == 0 && eighth == 0;
            // 83 60 is 3 * 128 + 96 = 480 ticks, and the second key with velocity 0 ends the note.
            tune += (first ? std::string() : std::string("\x00", 1)) + static_cast<char>(key) + "\x64" + "\x83\x60" +
                    static_cast<char>(key) + std::string("\0", 1);
            drums += (first ? std::string() : std::string("\x00", 1)) + "\x2a\x50\x3c\x2a" + std::string("\0", 1) +
                     "\x81\x2c";
        }
        for (int half = 0; half < 2; ++half) {
            const bool first = bar == 0 && half == 0;
            const char root = static_cast<char>(48 + next(12));
            chords += (first ? std::string() : std::string("\x00", 1)) + root + "\x50" + std::string("\0", 1) +
                      static_cast<char>(root + 4) + "\x50" + std::string("\0", 1) + static_cast<char>(root + 7) + "\x50" +
                      "\x8f\x00" + root + std::string("\0\0", 2) + static_cast<char>(root + 4) + std::string("\0\0", 2) +
                      static_cast<char>(root + 7) + std::string("\0", 1);
        }
    }
    const std::string end("\0\xFF\x2F\0", 4);
    // The track count of 4 must match the MTrk chunks that follow, the first of which holds only
    // the tempo: 07 A1 20 is 500000 microseconds per quarter.
    return chunk("MThd", be(1, 2) + be(4, 2) + be(480, 2)) +
           chunk("MTrk", std::string("\0\xFF\x51\x03\x07\xA1\x20", 7) + end) + chunk("MTrk", tune + end) +
           chunk("MTrk", chords + end) + chunk("MTrk", drums + end);
}

std::string makeMidiLine(std::size_t bytes)
{
    // Seven bytes a note: delta, key, velocity, two of delta, key, zero velocity.
    const std::size_t notes = std::max<std::size_t>(1, bytes / 7);
    std::string line("\0\x90", 2);
    line.reserve(notes * 7 + 8);
    std::uint32_t state = 11;
    int key = 72;
    for (std::size_t i = 0; i < notes; ++i) {
        state = state * 1664525u + 1013904223u;
        key = std::clamp(key + static_cast<int>((state >> 8) % 5) - 2, 60, 84);
        if (i > 0)
            line += '\0';
        line += static_cast<char>(key);
        line += "\x64\x83\x60";
        line += static_cast<char>(key);
        line += '\0';
    }
    line += std::string("\0\xFF\x2F\0", 4);
    return chunk("MThd", be(0, 2) + be(1, 2) + be(480, 2)) + chunk("MTrk", line);
}

} // namespace tavrena::bench
