#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/rtttl.h"

namespace tavrena {

// A place where a player plays a ringtone otherwise than RtttlReader reads
// it, or plays nothing: line and column are 1-based, the column a byte
// position in its line, as MelodyHandler::error() gives them.
struct RtttlFinding {
    enum class Kind : std::uint8_t {
        Name,      // ESPHome: a name longer than 15 bytes; the tune is not played
        Controls,  // d=, o= and b= missing or in another order
        Setting,   // a setting's value read otherwise
        Blank,     // a blank the player does not skip, inside a note or around it
        Case,      // ESPHome: an upper-case letter
        Dot,       // the dot on the side of the octave that the player does not read
        Octave,    // ESPHome: outside octaves 4 to 7; the Flipper: octave 0
        Letter,    // the Flipper: h for b
        Empty,     // the Flipper: nothing between two commas
        SecondTune,  // the Flipper: a tune after the first in a file
        Other,
    };
    std::size_t line;
    std::size_t column;
    Kind kind;
    std::string message;
};

// Checks ringtone text, one tune a line as RtttlReader reads it, against
// what player (Esphome or Flipper, as RtttlPlayer describes them) makes of
// it, and gives every place that plays otherwise, in the order of the text.
// A note is compared by its pitch and length, so "8c." and "8c5." are alike
// to a player whatever they look like; a finding of a tune's settings that
// keeps the player from playing it at all is the tune's only one. What
// RtttlReader itself refuses (a bad header, "8x5") is left to it; the
// composer's octaves are no limit here. For ESPHome:
//   checkRtttl("Ode:d=4,o=5,b=120:e,2g6.,F", Esphome) gives
//   {1, 21, Dot, "the dot after the octave: ESPHome plays the note undotted, then a pause: \"2g6.\""}
//   {1, 26, Case, "an upper-case letter: ESPHome reads lower-case notes only: \"F\""}
// Nokia, whose description RtttlReader reads, finds nothing.
std::vector<RtttlFinding> checkRtttl(std::string_view text, RtttlPlayer player);

// checkRtttl() of a text that arrives in chunks of any size, which holds a
// line at a time however many lines the text has; the text ends at its
// first zero byte, as LineSplitter cuts it.
class RtttlChecker {
public:
    explicit RtttlChecker(RtttlPlayer player);
    ~RtttlChecker();
    RtttlChecker(const RtttlChecker&) = delete;
    RtttlChecker& operator=(const RtttlChecker&) = delete;

    void feed(std::string_view chunk);
    // Checks the last line. Call once, after the last feed().
    void finish();
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept;
    // The findings since the last take(), in the order of the text.
    std::vector<RtttlFinding> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrena
