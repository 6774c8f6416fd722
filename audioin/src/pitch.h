#pragma once

#include <memory>
#include <span>
#include <vector>

namespace tavrena::audioin {

// What the tracker hears in one short stretch of sound.
struct Frame {
    double time = 0;       // seconds, the centre of the stretch
    double pitch = 0;      // in semitones, 69 for 440 Hz; meaningful only when voiced
    double level = -120;   // loudness in dB of full scale, over half a hop around the centre
    double aperiodicity = 1; // 0 for a perfectly periodic stretch, about 1 for noise
    // How far the spectrum left the course the two frames before set
    // (magnitudes and phase advances kept), as a share of its size: near 0
    // for a held tone, high where a note starts again.
    double change = 0;
    bool voiced = false;
};

// Seconds between frames.
constexpr double kHop = 0.005;
constexpr double kChangeSeconds = 0.04;

// Pitch and level every kHop seconds, by YIN: the difference function from an
// FFT cross-correlation, cumulative mean normalisation, the first dip below a
// threshold, parabolic interpolation. Sound above about 32 kHz is first
// brought down by an integer factor, as pitches heard here stay below 4 kHz.
// A tone whose period is a few samples long, or above that range, is read
// from the spectrum's peak, never as a period of several of its own; one
// above highestHeardHz() is not voiced. Frames are marked voiced on
// periodicity alone; the caller judges level. The spectrum's change is
// measured over a Hann window of kChangeSeconds. Samples are clipped to
// [-1, 1]; those not finite hold the one before.
//
// Sound comes in blocks of any size, and only the stretch the next frames
// need is kept, so memory grows with the frames alone (48 bytes each). A
// stretch of more than 400 frames none of them voiced (silence, noise)
// keeps its first and last 200, so frames are found by their time, not
// their place:
//   PitchTracker tracker(44100);
//   tracker.add(block); ...                 // the frames are the same however cut
//   std::vector<Frame> frames = tracker.finish();
// Throws std::invalid_argument for a sample rate below kLowestSampleRate.
class PitchTracker {
public:
    explicit PitchTracker(double sampleRate);
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    void add(std::span<const float> samples);
    // Call once, after the last add().
    std::vector<Frame> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// All of samples at once.
std::vector<Frame> trackPitch(std::span<const float> samples, double sampleRate);

} // namespace tavrena::audioin
