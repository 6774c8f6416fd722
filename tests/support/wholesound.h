#pragma once

#include <vector>

#include "tavrena/soundfile.h"

namespace tavrena {

// A recording read whole, 4 bytes a sample.
struct SoundSamples {
    std::vector<float> samples;
    double sampleRate = 0;
};
SoundSamples readSound(int fd);

} // namespace tavrena
