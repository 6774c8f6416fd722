#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "tavrena/error.h"

namespace tavrena {

// What SoundReader throws when the bytes are no sound it can read. what()
// says why, in words of its own: "its first bytes are no sound format known".
class NotSoundError : public Error {
public:
    using Error::Error;
};

// Reads WAV, FLAC, Ogg Vorbis or Opus, MP3 and the other formats libsndfile
// knows, a block at a time, the channels averaged; a sample that is not
// finite counts as 0 in the average, silence whatever its sign. A
// descriptor that cannot seek (a pipe) is refused after its first 64 KiB
// when they hold no sound it knows. From such a descriptor a WAV of plain
// samples (8 to 32-bit integers, 32 or 64-bit floats) is read as it comes;
// any other sound, whose decoder seeks, is first copied to a TemporaryFile
// (where TMPDIR says), so memory stays small however long the sound. The
// decoder's own messages to standard error are silenced while it works
// (standard error is pointed elsewhere for the moment: not for use while
// other threads write to it). Throws FileError when reading the descriptor
// or copying it fails ("Cannot create a temporary file in FOLDER").
//   SoundReader sound(fd);                        // throws NotSoundError
//   std::vector<float> block(4096);
//   while (std::size_t n = sound.read(block)) ... // n samples at sound.sampleRate()
class SoundReader {
public:
    explicit SoundReader(int fd);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    double sampleRate() const noexcept;
    // The samples the header promises: exact for WAV and FLAC, a guess for
    // some formats, for reserving room only.
    std::size_t expectedSamples() const noexcept;
    // Up to out.size() mono samples in [-1, 1]; 0 at the end, or where the
    // data stops making sense.
    std::size_t read(std::span<float> out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrena
