#include "audio.h"

#include <string>
#include <utility>

#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"

namespace tavrena {

HeardText hearMelody(int in, std::optional<int> tempo, int transpose)
{
    SoundSamples sound;
    try {
        sound = readSound(in);
    } catch (const NotSoundError& error) {
        throw AudioInputError(std::string("not a sound file: ") + error.what());
    }
    if (sound.sampleRate < kLowestSampleRate)
        throw AudioInputError("a sample rate of " + std::to_string(static_cast<long long>(sound.sampleRate))
                              + " Hz is too low to hear a tune in ("
                              + std::to_string(static_cast<int>(kLowestSampleRate)) + " Hz at least)");
    const HeardMelody heard = transcribe(std::move(sound.samples), sound.sampleRate, tempo.value_or(0), transpose);
    if (heard.tune.notes.empty())
        throw AudioInputError("no notes were heard");
    std::string text;
    for (const Note note : heard.tune.notes) {
        if (!text.empty())
            text += ' ';
        appendNokiaToken(text, note);
    }
    return {fileHolding(text + "\n"), heard.tune.tempo, heard.tempoEstimated};
}

} // namespace tavrena
