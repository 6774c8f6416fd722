#include "tones.h"

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace tavrena::test {

std::vector<float> synthesize(const std::vector<Tone>& tones, const Voice& voice, std::uint32_t seed)
{
    const double rate = voice.sampleRate;
    double total = 2 * voice.leadIn;
    for (const Tone& t : tones)
        total += t.seconds;
    std::vector<float> out(static_cast<std::size_t>(total * rate), 0.0f);

    double start = voice.leadIn;
    double phase = 0;
    for (const Tone& t : tones) {
        const auto first = static_cast<std::size_t>(start * rate);
        const double length = t.seconds * voice.sounding;
        const auto count = static_cast<std::size_t>(length * rate);
        start += t.seconds;
        if (t.isRest())
            continue;
        for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
            const double s = static_cast<double>(i) / rate;
            const double at = (static_cast<double>(first + i) / rate) / total;
            double pitch = t.pitch + voice.driftCents / 100 * at
                + voice.vibratoCents / 100 * std::sin(2 * std::numbers::pi * voice.vibratoHz * s);
            if (s < voice.scoopSeconds && voice.scoopSemitones > 0)
                pitch -= voice.scoopSemitones * (1 - s / voice.scoopSeconds);
            const double hertz = 440 * std::exp2((pitch - 69) / 12);
            phase += hertz / rate;
            phase -= std::floor(phase);
            double value = 0;
            if (voice.square) {
                for (int k = 1; k * hertz < rate / 2; k += 2)
                    value += std::sin(2 * std::numbers::pi * k * phase) / k;
                value *= 4 / std::numbers::pi * 0.75;
            } else {
                value = std::sin(2 * std::numbers::pi * phase);
            }
            double gain = std::pow(10, voice.accentDb / 20 * std::max(0.0, 1 - s / voice.accentSeconds)
                                       + voice.tremoloDb / 20 * std::sin(2 * std::numbers::pi * voice.tremoloHz * s));
            if (s < voice.attack)
                gain = s / voice.attack;
            if (length - s < voice.release)
                gain = std::min(gain, (length - s) / voice.release);
            out[first + i] += static_cast<float>(voice.level * gain * value);
        }
    }
    if (voice.echoDelay > 0) {
        const auto delay = static_cast<std::size_t>(voice.echoDelay * rate);
        for (std::size_t i = out.size(); i-- > delay;)
            out[i] += static_cast<float>(voice.echoLevel) * out[i - delay];
    }
    if (voice.noiseDb > 0) {
        // The tone's power is the level's squared over two for a sine.
        const double sigma = voice.level / std::sqrt(2.0) * std::pow(10, -voice.noiseDb / 20);
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0, sigma);
        for (float& v : out)
            v += static_cast<float>(noise(random));
    }
    for (float& v : out)
        v += static_cast<float>(voice.offset);
    return out;
}

std::vector<Tone> tonesOf(std::string_view tokens, double tempo, int octaves, double rubato)
{
    static constexpr std::string_view kLetters = "c d ef g a b";
    std::vector<Tone> out;
    std::size_t at = 0;
    int index = 0;
    while (at < tokens.size()) {
        const std::size_t end = std::min(tokens.find(' ', at), tokens.size());
        const std::string token(tokens.substr(at, end - at));
        at = end + 1;
        if (token.empty())
            continue;
        std::size_t i = 0;
        const int value = std::stoi(token, &i);
        double beats = 4.0 / value;
        if (i < token.size() && token[i] == '.') {
            beats *= 1.5;
            ++i;
        }
        Tone tone;
        const double sway = 1 + rubato * std::sin(index++ * 0.7);
        tone.seconds = beats * 60 / tempo * sway;
        if (token[i] != '-') {
            const bool sharp = token[i] == '#';
            i += sharp ? 1 : 0;
            const auto letter = kLetters.find(token[i]);
            if (letter == std::string_view::npos || i + 1 >= token.size())
                throw std::invalid_argument("not a note: " + token);
            const int octave = token[i + 1] - '1';
            tone.pitch = 72 + 12 * (octave + octaves) + static_cast<int>(letter) + (sharp ? 1 : 0);
        }
        out.push_back(tone);
    }
    return out;
}

} // namespace tavrena::test
