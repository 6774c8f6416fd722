#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrena/melody.h"
#include "tavrena/wav.h"

namespace tavrena {

// The pitch a handset sounds: equal temperament with a1 = 880 Hz, so c1 is
// about 523.25 Hz, c3 about 2093 Hz and b3 about 3951 Hz. The semitone may
// lie outside the notes' 0 to kHighestSemitone once transposed:
// frequencyOf(-12) is c1 an octave down, about 261.63 Hz.
double frequencyOf(int semitone) noexcept;

// Below this a note is not heard as a tone.
constexpr double kLowestAudible = 20.0;

// Whether the note, shifted by transpose semitones, lies from kLowestAudible
// up to below half the sample rate, the highest tone the samples can hold.
// At 22,050 samples a second every note is, untransposed; b3 shifted up by 18
// semitones (about 11.2 kHz) is not.
bool isAudible(int semitone, int transpose, std::uint32_t sampleRate) noexcept;

// The sample at which a melody's first `sixtyFourths` 64ths of a whole note
// end, at `tempo` quarter notes a minute (a whole note is four beats), rounded
// to the nearest sample. Notes are cut at these positions of the running
// total, so rounding never adds up: a thousand "32" at tempo 900 (183.75
// samples each) take exactly 183,750 samples.
std::uint64_t samplesAt(std::uint64_t sixtyFourths, int tempo) noexcept;

// Sounds notes as a handset's buzzer would, at kSampleRate: a square wave
// made of its odd harmonics below half the sample rate, so that no harmonic
// folds back as a tone that is not in the melody; at 0.3 of full scale
// (band-limiting lets the peaks reach 4/pi of that, a pure tone's, for b3);
// fading in and out over 5 ms at each end of a note so that two equal notes
// in a row are heard as two and nothing clicks. A pause is silence.
//
// The sound is pulled: read() renders the next samples, taking notes from the
// source as it needs them. The samples are the same however they are pulled,
// a thousand at a time or one by one, so a WAV file and live playback sound
// alike. Memory holds one period of each pitch played, whatever the melody's
// length.
//
//   MelodySound sound(notes, kDefaultTempo);
//   std::int16_t block[512];
//   while (std::size_t n = sound.read(block)) ...   // n < 512 once notes ran out
class MelodySound {
public:
    // transpose shifts every note by that many semitones, at most
    // kMaxTranspose either way (std::out_of_range beyond); notes it makes
    // inaudible come out silent, so check them first with isAudible().
    MelodySound(NoteSource& notes, int tempo, int transpose = 0);

    // Fills out with the next samples; fewer only when the source has no next
    // note. A later call goes on with whatever the source then has.
    std::size_t read(std::span<std::int16_t> out);

    // The tempo of the notes to come, as when a new tune begins; call it
    // between notes, when read() has given fewer samples than asked. The
    // stretch played since the last change keeps its length, samplesAt() of
    // its 64ths at its tempo, and the next one starts where it ended.
    void tempo(int tempo) noexcept;

    // The level of a note's steady part, in sample units, before band-limiting.
    static constexpr double kLevel = 0.3 * 32767;
    static constexpr std::uint64_t kFadeSamples = kSampleRate * 5 / 1000;

private:
    void start(Note note);
    void tone(std::span<std::int16_t> out);
    const float* period(int pitch);

    NoteSource& notes_;
    int tempo_;
    int transpose_;
    // The 64ths played since the tempo last changed, and the sample where
    // they began.
    std::uint64_t sixtyFourths_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t end_ = 0;
    // The note being sounded: its period table, or nullptr for a pause.
    const float* table_ = nullptr;
    double cyclesPerSample_ = 0;
    std::uint64_t at_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t fade_ = 0;
    // One period of each pitch, made when first played, indexed by semitones
    // above the lowest a transposition reaches.
    std::array<std::vector<float>, kSemitones + 2 * kMaxTranspose> periods_;
};

// A melody's length in samples, for a melody whose tempo changes: each
// stretch at one tempo counts samplesAt() of its 64ths, as MelodySound plays it.
struct TotalSamples {
    std::uint64_t count = 0;
};

// Plays notes, in order, into a WAV file, through MelodySound. Memory holds
// one block of samples whatever the melody's length.
class MelodyRenderer {
public:
    // Writes the header at once, announcing a melody of totalSixtyFourths.
    // Throws what WavWriter throws when it is too long for a WAV file.
    MelodyRenderer(ByteSink& sink, int tempo, std::uint64_t totalSixtyFourths, int transpose = 0);
    // The same for a melody whose tempo changes along the way:
    //   MelodyRenderer r(sink, 63, TotalSamples{samplesAt(8, 63) + samplesAt(16, 120)});
    //   r.play(Note{0, 8});  r.tempo(120);  r.play(Note{2, 16});  r.finish();
    MelodyRenderer(ByteSink& sink, int tempo, TotalSamples total, int transpose = 0);

    void play(Note note);
    // The tempo from the next note on; see MelodySound::tempo().
    void tempo(int tempo) noexcept { sound_.tempo(tempo); }

    // Throws Error unless the notes played add up to the announced length.
    void finish() { writer_.finish(); }

private:
    struct OneNote final : NoteSource {
        std::optional<Note> next() override { return std::exchange(note, std::nullopt); }
        std::optional<Note> note;
    };

    WavWriter writer_;
    OneNote next_;
    MelodySound sound_;
    std::array<std::int16_t, 4096> block_;
};

} // namespace tavrena
