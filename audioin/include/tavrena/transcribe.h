#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tavrena/hearing.h"
#include "tavrena/tune.h"

namespace tavrena {

// Sound below this rate (Hz) holds too little of a tune's range to hear it.
constexpr double kLowestSampleRate = 4000;

// The highest pitch (Hz) heard in sound at sampleRate: 0.45 of the rate (or
// of the rate it is brought down to, never below 7200 Hz from 16 kHz up).
// A tone above it is not heard rather than heard at another pitch, so a
// rate below 8781 Hz cannot hold the top of the composer's range:
//   highestHeardHz(4000) == 1800    // a2 (1760 Hz) is heard, #a2 is not
//   highestHeardHz(8000) == 3600    // a3 is heard, #a3 and b3 are not
double highestHeardHz(double sampleRate);

// One note as heard, for checking the transcription against a known melody.
struct HeardNote {
    double onset = 0;    // seconds from the start of the sound
    double seconds = 0;  // how long it sounded, release and echo left out
    int semitone = 0;    // as its Note has it: semitones above c1, 0 to 35
};

// A melody heard in a recording. appendNokiaToken() writes each note of
// tune as the composer's token.
struct HeardMelody {
    Tune tune;                    // no notes when none were heard, then the tempo given or kDefaultTempo
    bool tempoEstimated = false;
    std::vector<HeardNote> heard; // the notes of tune, in order, pauses left out
};

// Follows the pitch (YIN), cuts it into notes, names each note as the composer would, the whole melody
// moved by the octaves that fit most of it into c1 to b3, and any note still
// outside moved in by octaves, and hands the notes to the rhythm stage
// (tavrena/rhythm.h) for their lengths and the tempo:
//   a 440 Hz sine for 0.6 s, then 0.3 s of 660 Hz, at tempo 100 -> 4a1 8e2
//   the same hummed an octave lower (220 and 330 Hz)           -> 4a1 8e2
// Throws std::invalid_argument for a sample rate below kLowestSampleRate or
// a tempo or transposition out of range.
// samples: mono, in [-1, 1] (others are clipped, and those not finite are
// silence), at any sampleRate. tempo 0 means estimate it. transpose: semitones, -24..24, applied first.
// parameters: what each stage listens for (tavrena/hearing.h).
HeardMelody transcribe(std::span<const float> samples, double sampleRate, int tempo = 0, int transpose = 0,
                       const HearingParameters& parameters = {});

// The same for a recording that comes in blocks, so that it need not be
// held whole: memory grows by about 10 KB a second of sound, and not at all
// over silence or noise.
//   Transcriber transcriber(44100);          // throws as transcribe() does
//   while (...) transcriber.add(block);
//   HeardMelody heard = transcriber.finish(tempo, transpose);  // once
class Transcriber {
public:
    explicit Transcriber(double sampleRate, const HearingParameters& parameters = {});
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    void add(std::span<const float> samples);
    HeardMelody finish(int tempo = 0, int transpose = 0);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrena
