// Scores the transcription of known tunes: renders by sampled instruments
// (fluidsynth with the General MIDI sound font) and made-up humanised tones.
// Prints, for each set, the note F-measure (onset within 50 ms, pitch exact),
// the share of composer tokens exact at the right tempo and with the tempo
// estimated, and the CPU seconds spent per minute of sound.
//
//   audioin_bench [SOUNDFONT]
//
// AUDIOIN_BENCH_VERBOSE=1 prints each tune that does not come back exact;
// AUDIOIN_BENCH_RENDERS=DIR keeps the renders there and reuses them.

#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"
#include "tones.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tavrena::test::Tone;
using tavrena::test::Voice;

struct Tune {
    const char* name;
    const char* tokens;
    int tempo;
};

// Each has a good share of its notes in the first octave, so that a hummed
// rendering two octaves down comes back in the written octaves.
const Tune kTunes[] = {
    {"ode", "4a1 4a1 4#a1 4c2 4c2 4#a1 4a1 4g1 4f1 4f1 4g1 4a1 4.a1 8g1 2g1", 120},
    {"scale", "8c1 8d1 8e1 8f1 8g1 8a1 8b1 8c2 4- 8c2 8b1 8a1 8g1 4f1 4e1 2c1", 140},
    {"dotted", "4.a1 8a1 16#g1 16a1 8b1 4c2 8- 8e2 2a1 8g1 8f1 4e1 4.d1 8e1 2c1", 100},
    {"repeated", "8g1 8g1 8g1 4#d1 8- 8f1 8f1 8f1 4d1 8- 8g1 8g1 8g1 8#d1 8#g1 8#g1 8#g1 8g1 8#d2 8#d2 8#d2 4c2", 150},
    {"sixteenths", "16e2 16#d2 16e2 16#d2 16e2 16b1 16d2 16c2 8a1 16- 16c1 16e1 16a1 8b1 16- 16e1 16#g1 16b1 8c2", 90},
    {"waltz", "4c1 4e1 4g1 2.c2 4b1 4a1 4g1 2.e1 4f1 4a1 4c2 2e2 4d2 2.c2", 160},
    {"high", "8e2 8g2 8c3 8e3 4d3 8c3 8b2 4c3 8- 8g2 4a2 4g2 2e2 4c1 4c2", 120},
    // Kept apart while the rules were tuned on the seven above, to show how far they carry.
    {"twinkle", "4c1 4c1 4g1 4g1 4a1 4a1 2g1 4f1 4f1 4e1 4e1 4d1 4d1 2c1", 110},
    {"round", "4f1 4g1 4a1 4f1 4f1 4g1 4a1 4f1 4a1 4#a1 2c2 4a1 4#a1 2c2 8c2 8d2 8c2 8#a1 4a1 4f1", 120},
    {"lamb", "4.e1 8d1 4c1 4d1 4e1 4e1 2e1 4d1 4d1 2d1 4e1 4g1 2g1", 130},
    {"six-eight", "8a1 4c2 8d2 8.e2 16f2 8e2 4d2 8b1 8.g1 16a1 8b1 4c2 8a1 8.a1 16#g1 8a1 4b1 8#g1 4e1", 100},
    {"run", "16c1 16d1 16e1 16f1 8g1 8g1 16a1 16a1 16a1 16a1 4g1 8- 16f1 16f1 16f1 16f1 8e1 8e1 4c1", 110},
};

// A written note: semitones above c1, or a pause, and its length in beats.
struct Written {
    int semitone = -1;
    double beats = 0;
};

std::vector<Written> parse(const std::string& tokens)
{
    std::vector<Written> out;
    std::istringstream in(tokens);
    std::string token;
    static const std::string kLetters = "c d ef g a b";
    while (in >> token) {
        std::size_t i = 0;
        const int value = std::stoi(token, &i);
        Written w;
        w.beats = 4.0 / value;
        if (token[i] == '.') {
            w.beats *= 1.5;
            ++i;
        }
        if (token[i] != '-') {
            const bool sharp = token[i] == '#';
            i += sharp ? 1 : 0;
            w.semitone = static_cast<int>(kLetters.find(token[i])) + (sharp ? 1 : 0) + 12 * (token[i + 1] - '1');
        }
        out.push_back(w);
    }
    return out;
}

std::vector<std::string> split(const std::string& tokens)
{
    std::istringstream in(tokens);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

void variableLength(std::string& out, unsigned value)
{
    std::string bytes(1, static_cast<char>(value & 0x7f));
    while (value >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7f)));
    out += bytes;
}

// A one-track MIDI file of the tune on one General MIDI program (1-based),
// moved by semitones.
std::string midiOf(const Tune& tune, int program, int shift)
{
    constexpr unsigned kDivision = 480;
    std::string track;
    const unsigned micros = 60000000u / static_cast<unsigned>(tune.tempo);
    track += std::string("\x00\xff\x51\x03", 4);
    track += static_cast<char>(micros >> 16);
    track += static_cast<char>(micros >> 8);
    track += static_cast<char>(micros);
    track += std::string("\x00\xc0", 2);
    track += static_cast<char>(program - 1);
    unsigned delay = 0;
    for (const Written& w : parse(tune.tokens)) {
        const auto ticks = static_cast<unsigned>(w.beats * kDivision + 0.5);
        if (w.semitone < 0) {
            delay += ticks;
            continue;
        }
        const auto key = static_cast<char>(72 + w.semitone + shift);
        variableLength(track, delay);
        track += '\x90';
        track += key;
        track += '\x64';
        variableLength(track, ticks);
        track += '\x80';
        track += key;
        track += '\x00';
        delay = 0;
    }
    track += std::string("\x00\xff\x2f\x00", 4);
    std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01", 12);
    file += static_cast<char>(kDivision >> 8);
    file += static_cast<char>(kDivision & 0xff);
    file += "MTrk";
    const auto length = static_cast<unsigned>(track.size());
    for (int s = 24; s >= 0; s -= 8)
        file += static_cast<char>(length >> s);
    return file + track;
}

struct TrueNote {
    double onset;
    int semitone;
};

std::vector<TrueNote> truthOf(const Tune& tune, const std::vector<Tone>& tones, double leadIn)
{
    std::vector<TrueNote> out;
    const std::vector<Written> written = parse(tune.tokens);
    double at = leadIn;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].semitone >= 0)
            out.push_back({at, written[i].semitone});
        at += tones.empty() ? written[i].beats * 60 / tune.tempo : tones[i].seconds;
    }
    return out;
}

// Greedy matching in time order: a heard note counts once, for the first
// true note of its pitch whose onset lies within 50 ms.
double fMeasure(const std::vector<TrueNote>& truth, const std::vector<tavrena::HeardNote>& heard, int& matched)
{
    std::vector<bool> used(heard.size(), false);
    matched = 0;
    for (const TrueNote& t : truth) {
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (!used[i] && heard[i].semitone == t.semitone && std::abs(heard[i].onset - t.onset) <= 0.05) {
                used[i] = true;
                ++matched;
                break;
            }
        }
    }
    if (truth.empty() || heard.empty())
        return 0;
    const double precision = double(matched) / double(heard.size());
    const double recall = double(matched) / double(truth.size());
    return matched == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

// Tokens in common in order (the longest common subsequence).
int tokensExact(const std::string& truth, const std::string& heard)
{
    const std::vector<std::string> a = split(truth);
    const std::vector<std::string> b = split(heard);
    std::vector<std::vector<int>> table(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Score {
    int trueNotes = 0;
    int heardNotes = 0;
    int matched = 0;
    int tokens = 0;
    int exactGiven = 0;
    int exactEstimated = 0;
    int tempoRight = 0;
    int tunes = 0;
    double soundSeconds = 0;
    double cpu = 0;

    void add(const Tune& tune, const std::vector<TrueNote>& truth, std::span<const float> samples, double rate,
             bool verbose)
    {
        const double before = cpuSeconds();
        const tavrena::HeardMelody given = tavrena::transcribe(samples, rate, tune.tempo);
        cpu += cpuSeconds() - before;
        const tavrena::HeardMelody estimated = tavrena::transcribe(samples, rate);
        soundSeconds += static_cast<double>(samples.size()) / rate;
        int m = 0;
        fMeasure(truth, given.notes, m);
        matched += m;
        trueNotes += static_cast<int>(truth.size());
        heardNotes += static_cast<int>(given.notes.size());
        tokens += static_cast<int>(split(tune.tokens).size());
        exactGiven += tokensExact(tune.tokens, given.tokens);
        exactEstimated += tokensExact(tune.tokens, estimated.tokens);
        tempoRight += std::abs(estimated.tempo - tune.tempo) <= tune.tempo * 0.04 ? 1 : 0;
        ++tunes;
        if (verbose && given.tokens != tune.tokens)
            std::printf("    %-10s given    %s\n               heard    %s\n", tune.name, tune.tokens, given.tokens.c_str());
        if (verbose && estimated.tokens != tune.tokens)
            std::printf("    %-10s at %3d   %s\n", tune.name, estimated.tempo, estimated.tokens.c_str());
    }

    void print(const char* name) const
    {
        const double precision = heardNotes ? double(matched) / heardNotes : 0;
        const double recall = trueNotes ? double(matched) / trueNotes : 0;
        const double f = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
        std::printf("%-22s F %.3f (P %.3f R %.3f)  tokens exact %5.1f %% given, %5.1f %% estimated"
                    " (tempo right %d/%d)  CPU %.2f s/min\n",
                    name, f, precision, recall, 100.0 * exactGiven / tokens, 100.0 * exactEstimated / tokens,
                    tempoRight, tunes, cpu / soundSeconds * 60);
    }
};

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string soundFont = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const bool verbose = std::getenv("AUDIOIN_BENCH_VERBOSE") != nullptr;

    Score total;
    struct Program {
        const char* name;
        int number;
        int shift; // semitones against the written notes
    };
    const Program kPrograms[] = {
        {"79 Whistle", 79, 0}, {"54 Voice Oohs", 54, -24}, {"75 Recorder", 75, 0}, {"74 Flute", 74, 0}};

    char folder[] = "/tmp/audioin_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const char* keep = std::getenv("AUDIOIN_BENCH_RENDERS");
    const std::filesystem::path dir = keep != nullptr ? std::filesystem::path(keep) : std::filesystem::path(folder);
    std::filesystem::create_directories(dir);
    bool rendered = std::filesystem::exists(soundFont);
    if (!rendered)
        std::printf("no sound font at %s: sampled renders skipped\n", soundFont.c_str());
    for (const Program& p : kPrograms) {
        if (!rendered)
            break;
        Score score;
        for (const Tune& tune : kTunes) {
            const std::string stem = std::to_string(p.number) + "-" + tune.name;
            const std::filesystem::path mid = dir / (stem + ".mid");
            const std::filesystem::path wav = dir / (stem + ".wav");
            std::ofstream(mid, std::ios::binary) << midiOf(tune, p.number, p.shift);
            const std::string command = "fluidsynth -ni -q -r 44100 -g 0.6 -F '" + wav.string() + "' '" + soundFont
                + "' '" + mid.string() + "' >/dev/null 2>&1";
            if (!(keep != nullptr && std::filesystem::exists(wav)) && std::system(command.c_str()) != 0) {
                std::printf("fluidsynth failed: sampled renders skipped\n");
                rendered = false;
                break;
            }
            const tavrena::SoundSamples sound = tavrena::readSound(readAll(wav));
            score.add(tune, truthOf(tune, {}, 0), sound.samples, sound.sampleRate, verbose);
            total.add(tune, truthOf(tune, {}, 0), sound.samples, sound.sampleRate, false);
        }
        if (rendered)
            score.print(p.name);
    }
    std::filesystem::remove_all(folder);

    struct Human {
        const char* name;
        int octaves;
        Voice voice;
    };
    Voice whistle;
    whistle.vibratoCents = 30;
    whistle.driftCents = 40;
    whistle.sounding = 0.9;
    whistle.noiseDb = 20;
    whistle.attack = 0.02;
    whistle.release = 0.03;
    Voice hum = whistle;
    hum.square = true;
    hum.level = 0.3;
    hum.driftCents = -50;
    hum.scoopSemitones = 1.5;
    const Human kHumans[] = {{"humanised whistle", 0, whistle}, {"humanised hum", -2, hum}};
    for (const Human& h : kHumans) {
        Score score;
        std::uint32_t seed = 1;
        for (const Tune& tune : kTunes) {
            const std::vector<Tone> tones = tavrena::test::tonesOf(tune.tokens, tune.tempo, h.octaves, 0.08);
            const std::vector<float> samples = tavrena::test::synthesize(tones, h.voice, seed++);
            score.add(tune, truthOf(tune, tones, h.voice.leadIn), samples, h.voice.sampleRate, verbose);
            total.add(tune, truthOf(tune, tones, h.voice.leadIn), samples, h.voice.sampleRate, false);
        }
        score.print(h.name);
    }
    total.print("all");
    return 0;
}
