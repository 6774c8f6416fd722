#pragma once

#include <array>
#include <cstdint>

#include "tavrena/melody.h"
#include "tavrena/wav.h"

namespace tavrena {

// The sample at which a melody's first `sixtyFourths` 64ths of a whole note
// end, at `tempo` quarter notes a minute (a whole note is four beats), rounded
// to the nearest sample. Notes are cut at these positions of the running
// total, so rounding never adds up: a thousand "32" at tempo 900 (183.75
// samples each) take exactly 183,750 samples.
std::uint64_t samplesAt(std::uint64_t sixtyFourths, int tempo) noexcept;

// Plays notes, in order, into a WAV file as a handset's buzzer would: a square
// wave at about 0.3 of full scale, band-limited at its edges so high notes do
// not alias, fading in and out over 5 ms at each end of a note so that two
// equal notes in a row are heard as two and nothing clicks. A pause is
// silence. Memory holds one block of samples whatever the melody's length.
class MelodyRenderer {
public:
    // Writes the header at once, announcing a melody of totalSixtyFourths.
    // Throws what WavWriter throws when it is too long for a WAV file.
    MelodyRenderer(ByteSink& sink, int tempo, std::uint64_t totalSixtyFourths);

    void play(Note note);

    // Throws Error unless the notes played add up to the announced length.
    void finish() { writer_.finish(); }

    // The level of a note's steady part, in sample units.
    static constexpr double kLevel = 0.3 * 32767;
    static constexpr std::uint64_t kFadeSamples = kSampleRate * 5 / 1000;

private:
    void tone(double frequency, std::uint64_t count);

    WavWriter writer_;
    int tempo_;
    std::uint64_t sixtyFourths_ = 0;
    std::uint64_t position_ = 0;
    std::array<std::int16_t, 4096> block_;
};

} // namespace tavrena
