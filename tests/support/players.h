#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tavrena/rtttl.h"

// Tiny readers of one ringtone line as each player reads it, from the
// players' rules as RtttlPlayer states them, to hear what a writer's text
// plays there.
namespace tavrena::test {

// A note as a player plays it: semitones above c0 (a4 = 57) or -1 for a
// pause, and its length in whole notes.
struct Heard {
    int semitone;
    double wholes;
    bool operator==(const Heard&) const = default;
};

struct Playing {
    int tempo = 0;
    std::vector<Heard> notes;
};

// What player plays of the line, or nullopt when it plays none of it or
// stops before its end.
std::optional<Playing> playOn(RtttlPlayer player, std::string_view line);

} // namespace tavrena::test
