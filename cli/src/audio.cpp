#include "audio.h"

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"

namespace tavrena {

namespace {

// Empty when every composer note is heard at rate.
std::string unheardAt(double rate)
{
    int highest = kHighestSemitone;
    // c1 is MIDI note 72, a (440 Hz) 69.
    while (highest >= 0 && 440 * std::exp2((highest + 72 - 69) / 12.0) > highestHeardHz(rate))
        --highest;
    if (highest == kHighestSemitone)
        return {};
    // A quarter's token less its length.
    const std::string name = nokiaToken(Note(static_cast<std::int8_t>(highest), 16)).substr(1);
    return "a sample rate of " + std::to_string(static_cast<long long>(rate)) + " Hz holds no note above " + name
        + ": higher notes are not heard";
}

} // namespace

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
    return {std::move(heard.tune), heard.tempoEstimated, unheardAt(rate)};
}

} // namespace tavrena
