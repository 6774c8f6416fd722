#include "audio.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"

namespace tavrena {

HeardTune hearMelody(int in, std::optional<int> tempo, int transpose)
{
    std::unique_ptr<SoundReader> sound;
    try {
        sound = std::make_unique<SoundReader>(in);
    } catch (const NotSoundError& error) {
        throw AudioInputError(std::string("not a sound file: ") + error.what());
    }
    const double rate = sound->sampleRate();
    if (rate < kLowestSampleRate)
        throw AudioInputError("a sample rate of " + std::to_string(static_cast<long long>(rate))
                              + " Hz is too low to hear a tune in ("
                              + std::to_string(static_cast<int>(kLowestSampleRate)) + " Hz at least)");
    Transcriber transcriber(rate);
    std::vector<float> block(std::size_t{1} << 14);
    while (const std::size_t n = sound->read(block))
        transcriber.add(std::span<const float>(block).first(n));
    HeardMelody heard = transcriber.finish(tempo.value_or(0), transpose);
    if (heard.tune.notes.empty())
        throw AudioInputError("no notes were heard");
    return {std::move(heard.tune), heard.tempoEstimated};
}

} // namespace tavrena
