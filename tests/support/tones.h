#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrena::test {

// One note of a made-up recording: pitch in semitones (69 is 440 Hz), or a rest.
struct Tone {
    static constexpr double kRest = -1000;
    double pitch = kRest;
    double seconds = 0;
    bool isRest() const noexcept { return pitch == kRest; }
};

// How the tones are played.
struct Voice {
    double sampleRate = 44100;
    bool square = false;         // a band-limited square wave instead of a sine
    double level = 0.5;          // peak of the steady part
    double vibratoCents = 0;     // depth either way
    double vibratoHz = 5.5;
    double driftCents = 0;       // the tuning moves this far by the end, steadily
    double scoopSemitones = 0;   // each note starts this far below and glides up
    double scoopSeconds = 0.05;
    double sounding = 1.0;       // the share of a note's time it sounds, the rest silent
    double tremoloDb = 0;        // the level swings this far either way
    double tremoloHz = 5;
    double accentDb = 0;         // each note starts this much louder, settling over accentSeconds
    double accentSeconds = 0.08;
    double attack = 0.01;
    double release = 0.01;
    double noiseDb = 0;          // when set, white noise this far below the tone's level
    double echoDelay = 0;        // when set, one echo at echoLevel, this many seconds late
    double echoLevel = 0.3;
    double offset = 0;           // a microphone's offset from zero, added throughout
    double leadIn = 0.2;         // silence before the first note and after the last
};

std::vector<float> synthesize(const std::vector<Tone>& tones, const Voice& voice, std::uint32_t seed = 1);

// Composer tokens as tones at a tempo, shifted by octaves (-2 sounds two
// octaves below the written notes, as a hummed tune would); rubato makes each
// note's beat last up to that share longer or shorter, slowly swaying.
std::vector<Tone> tonesOf(std::string_view tokens, double tempo, int octaves = 0, double rubato = 0);

} // namespace tavrena::test
