#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tavrena/melody.h"

namespace tavrena {

// Which token of a melody sounds at a given sample, as MelodySound plays the
// melody at one tempo: a note (or pause) sounds from samplesAt() of the 64ths
// before it up to samplesAt() of the 64ths up to its end. The notes are taken
// from their source only as the samples asked for move on, so memory holds
// what the source holds whatever the melody's length. For the window to
// follow the sound with.
//
//   TextNotes notes("8c2 4-");
//   SoundingNote follow(notes, kDefaultTempo);  // an eighth is 6,615 samples
//   follow.at(0);       // {index 0, offset 0, length 3, start 0, end 6615}
//   follow.at(6615);    // {index 1, offset 4, length 2, start 6615, end 19845}
//   follow.at(19845);   // std::nullopt: the melody is over
class SoundingNote {
public:
    struct Token {
        // The note's place among the melody's notes, counted from 0.
        std::size_t index;
        // Its bytes in the text.
        std::uint64_t offset;
        std::uint64_t length;
        // The samples it sounds, [start, end).
        std::uint64_t start;
        std::uint64_t end;

        bool operator==(const Token&) const = default;
    };

    // notes is read from here on, and must outlive the object.
    SoundingNote(PlacedNoteSource& notes, int tempo);

    // The token sounding at sample, or std::nullopt once the melody is over.
    // sample must not go back from one call to the next.
    std::optional<Token> at(std::uint64_t sample);

private:
    // Moves current_ to the next note; false when there is none.
    bool next();

    PlacedNoteSource& notes_;
    int tempo_;
    std::uint64_t sixtyFourths_ = 0;
    std::optional<Token> current_;
};

} // namespace tavrena
