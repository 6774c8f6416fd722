#include "wholesound.h"

#include <algorithm>
#include <cstddef>

namespace tavrena {

SoundSamples readSound(int fd)
{
    SoundReader reader(fd);
    SoundSamples sound;
    sound.sampleRate = reader.sampleRate();
    // Room reserved is not yet memory used, so a header that promises too much costs nothing.
    sound.samples.reserve(std::min<std::size_t>(reader.expectedSamples(), std::size_t{1} << 28));
    std::vector<float> block(1 << 14);
    while (const std::size_t n = reader.read(block))
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return sound;
}

} // namespace tavrena
