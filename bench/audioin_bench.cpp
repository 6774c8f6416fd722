// Scores the transcription of sound on renders of known tunes: sampled
// instruments (fluidsynth with the General MIDI sound font, plain or with a
// player's timing and pitch bends) and a made-up whistle-like tone with a
// player's timing, scoops, vibrato, drift, tremolo and level, each with two
// seeds, and the synthesised tone and the bent voice again in pink room
// noise. Prints, for each condition, the note F-measure (onset within 50
// ms, pitch exact) and the share of composer tokens exact, with the tempo
// given and with it estimated, the share of the written notes whose pitches
// alone come back in order (pauses and lengths left out: what is lost between
// it and the exact share is lost to the rhythm), how often the estimated tempo
// is within 4 % of the written one (and, apart, of twice or half of it), and
// the CPU seconds spent per minute of sound.
//
//   audioin_bench [--tunes FILE] [--part first|last|all] [SOUNDFONT]
//
// FILE (or AUDIOIN_BENCH_TUNES) holds RTTTL ringtones, one a line: they stay
// outside the repository. --part first scores the first half of them (to
// tune on), last the second half (held out), all every one;
// AUDIOIN_BENCH_EVERY=N keeps every Nth of those. Without FILE the tunes
// below are scored. AUDIOIN_BENCH_VERBOSE=1 prints each tune
// that does not come back exact; AUDIOIN_BENCH_JOBS=N renders and hears N at
// once (8 unless set); AUDIOIN_BENCH_KEEP=1 keeps the sampled renders;
// AUDIOIN_BENCH_TEMPOS=1 prints each tune's tempo and the one estimated;
// AUDIOIN_BENCH_SET=rhythm.heldShare=0.7,notes.pitchStep=0.5 sets the
// parameters of tavrena/hearing.h by their names.

#include "tavrena/formattable.h"
#include "tavrena/hearing.h"
#include "tavrena/nokia.h"
#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"
#include "wholesound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Tune {
    std::string name;
    std::string tokens;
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
    {"twinkle", "4c1 4c1 4g1 4g1 4a1 4a1 2g1 4f1 4f1 4e1 4e1 4d1 4d1 2c1", 110},
    {"round", "4f1 4g1 4a1 4f1 4f1 4g1 4a1 4f1 4a1 4#a1 2c2 4a1 4#a1 2c2 8c2 8d2 8c2 8#a1 4a1 4f1", 120},
    {"lamb", "4.e1 8d1 4c1 4d1 4e1 4e1 2e1 4d1 4d1 2d1 4e1 4g1 2g1", 130},
    {"six-eight", "8a1 4c2 8d2 8.e2 16f2 8e2 4d2 8b1 8.g1 16a1 8b1 4c2 8a1 8.a1 16#g1 8a1 4b1 8#g1 4e1", 100},
    {"run", "16c1 16d1 16e1 16f1 8g1 8g1 16a1 16a1 16a1 16a1 4g1 8- 16f1 16f1 16f1 16f1 8e1 8e1 4c1", 110},
    // Sixteenths of 88 and 75 ms.
    {"fast run", "16c1 16d1 16e1 16f1 16g1 16a1 16b1 16c2 4c2 16c2 16b1 16a1 16g1 16f1 16e1 16d1 16c1 4c1", 170},
    {"faster run", "16c1 16d1 16e1 16f1 16g1 16a1 16b1 16c2 4c2 16c2 16b1 16a1 16g1 16f1 16e1 16d1 16c1 4c1", 200},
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

std::vector<Tune> readRtttl(const std::string& path)
{
    std::ifstream in(path);
    std::vector<Tune> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(':') == std::string::npos)
            continue;
        std::string tokens = tavrena::composerText(*tavrena::formatNamed("rtttl"), line);
        while (!tokens.empty() && (tokens.back() == '\n' || tokens.back() == '\r'))
            tokens.pop_back();
        // Trailing pauses are silence a recording cannot show.
        std::vector<std::string> parts = split(tokens);
        while (!parts.empty() && parts.back().back() == '-')
            parts.pop_back();
        while (!parts.empty() && parts.front().back() == '-')
            parts.erase(parts.begin());
        std::string joined;
        for (const std::string& p : parts)
            joined += (joined.empty() ? "" : " ") + p;
        int tempo = 63;
        const std::size_t header = line.find(':');
        const std::string settings = line.substr(header + 1, line.find(':', header + 1) - header - 1);
        if (const std::size_t b = settings.find("b="); b != std::string::npos)
            tempo = std::clamp(std::atoi(settings.c_str() + b + 2), tavrena::kMinTempo, tavrena::kMaxTempo);
        if (!joined.empty())
            out.push_back({line.substr(0, header), joined, tempo});
    }
    return out;
}

// A note as played: its onset, how long it sounds, its pitch (69 is 440 Hz).
struct Played {
    double onset = 0;
    double seconds = 0;
    double pitch = 0;
    double gainDb = 0;
};

struct Performance {
    std::vector<Played> notes;
    double length = 0;
};

constexpr double kLeadIn = 0.3;

// The written tune in time, moved by shift semitones; human adds the
// player's timing: onsets off by up to 12 ms, the beat swaying by up to 7 %.
// Levels differ by up to 2.5 dB either way.
Performance perform(const Tune& tune, int shift, bool human, double sounding, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(-1, 1);
    const double phase = unit(random) * 3;
    Performance out;
    double at = kLeadIn;
    double beat = 0;
    for (const Written& w : parse(tune.tokens)) {
        const double sway = human ? 1 + 0.07 * std::sin(beat * 0.9 + phase) : 1;
        const double slot = w.beats * 60 / tune.tempo * sway;
        if (w.semitone >= 0) {
            Played p;
            p.onset = at + (human ? 0.012 * unit(random) : 0);
            p.seconds = slot * sounding;
            p.pitch = 72 + w.semitone + shift;
            p.gainDb = 2.5 * unit(random);
            out.notes.push_back(p);
        }
        at += slot;
        beat += w.beats;
    }
    out.length = at + 0.5;
    return out;
}

void variableLength(std::string& out, unsigned value)
{
    std::string bytes(1, static_cast<char>(value & 0x7f));
    while (value >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7f)));
    out += bytes;
}

// A one-track MIDI file of the performance on one General MIDI program
// (1-based), ticks of half a millisecond; bends scoop into each note from
// up to 80 cents below and leave it up to 15 cents off.
std::string midiOf(const Performance& performance, int program, bool bends, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    struct Event {
        unsigned tick;
        std::string bytes;
    };
    std::vector<Event> events;
    auto tick = [](double seconds) { return static_cast<unsigned>(std::lround(seconds * 2000)); };
    auto bend = [](double semitones) {
        // Two semitones either way, the General MIDI default.
        const int value = std::clamp(8192 + static_cast<int>(std::lround(semitones / 2 * 8192)), 0, 16383);
        return std::string{'\xe0', static_cast<char>(value & 0x7f), static_cast<char>(value >> 7)};
    };
    for (const Played& p : performance.notes) {
        const auto key = static_cast<char>(std::lround(p.pitch));
        const auto velocity = static_cast<char>(std::clamp(100 + static_cast<int>(p.gainDb * 4), 1, 127));
        if (bends) {
            const double scoop = -0.8 * unit(random);
            const double off = 0.3 * (unit(random) - 0.5);
            for (int k = 0; k <= 6; ++k)
                events.push_back({tick(p.onset + k * 0.01), bend(off + scoop * (1 - k / 6.0))});
        }
        events.push_back({tick(p.onset), std::string{'\x90', key, velocity}});
        events.push_back({tick(p.onset + p.seconds), std::string{'\x80', key, '\x00'}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::string track;
    track += std::string("\x00\xff\x51\x03\x07\xa1\x20", 7); // 500000 us a quarter
    track += std::string("\x00\xc0", 2);
    track += static_cast<char>(program - 1);
    unsigned last = 0;
    for (const Event& e : events) {
        variableLength(track, e.tick - last);
        track += e.bytes;
        last = e.tick;
    }
    variableLength(track, tick(performance.length) - last);
    track += std::string("\xff\x2f\x00", 3);
    std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xe8", 14); // 1000 ticks a quarter
    file += "MTrk";
    const auto length = static_cast<unsigned>(track.size());
    for (int s = 24; s >= 0; s -= 8)
        file += static_cast<char>(length >> s);
    return file + track;
}

constexpr double kSynthRate = 22050;

// A whistle-like tone: a sine with a little of its octave and breath, each
// note scooping up from below, with vibrato of 30 cents at 5.5 Hz, the
// tuning drifting up to 35 cents, tremolo of 10 % at 4 Hz.
std::vector<float> whistle(const Performance& performance, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(-1, 1);
    std::normal_distribution<double> breath(0, 1);
    std::vector<float> out(static_cast<std::size_t>(performance.length * kSynthRate), 0.0f);
    const double driftPhase = unit(random) * 3;
    const double driftRate = 0.05 + 0.05 * (unit(random) + 1);
    for (const Played& p : performance.notes) {
        const double scoop = 0.3 + 0.7 * (unit(random) + 1) / 2;
        const double vibratoPhase = unit(random) * 3;
        double phase = 0;
        const auto first = static_cast<std::size_t>(std::max(0.0, p.onset) * kSynthRate);
        const auto count = static_cast<std::size_t>((p.seconds + 0.02) * kSynthRate);
        for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
            const double s = static_cast<double>(i) / kSynthRate;
            const double t = p.onset + s;
            const double cents = 35 * std::sin(2 * std::numbers::pi * driftRate * t + driftPhase)
                + 30 * std::sin(2 * std::numbers::pi * 5.5 * t + vibratoPhase) - 100 * scoop * std::max(0.0, 1 - s / 0.05);
            const double hz = 440 * std::pow(2, (p.pitch - 69 + cents / 100) / 12);
            phase += hz / kSynthRate;
            double gain = std::pow(10, p.gainDb / 20) * (1 + 0.1 * std::sin(2 * std::numbers::pi * 4 * t));
            gain *= std::min({1.0, s / 0.015, std::max(0.0, (p.seconds + 0.02 - s) / 0.02)});
            const double value = std::sin(2 * std::numbers::pi * phase) + 0.08 * std::sin(4 * std::numbers::pi * phase)
                + 0.02 * breath(random);
            out[first + i] += static_cast<float>(0.3 * gain * value);
        }
    }
    return out;
}

// Pink noise (a sum of one-pole filters of white noise, each octave
// weighted alike) at db below the sound's level while it sounds.
void addRoomNoise(std::vector<float>& samples, double db, std::mt19937& random)
{
    double power = 0;
    std::size_t loud = 0;
    for (const float v : samples) {
        if (std::abs(v) > 1e-3) {
            power += double(v) * v;
            ++loud;
        }
    }
    if (loud == 0)
        return;
    std::normal_distribution<double> white(0, 1);
    std::vector<double> noise(samples.size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double noisePower = 0;
    for (double& n : noise) {
        const double w = white(random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        n = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        noisePower += n * n;
    }
    const double scale = std::sqrt(power / static_cast<double>(loud) / (noisePower / static_cast<double>(noise.size())))
        * std::pow(10, -db / 20);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::clamp(samples[i] + scale * noise[i], -1.0, 1.0));
}

struct Condition {
    const char* name;
    int program; // 0 for the synthesised tone
    int shift;   // semitones against the written notes
    bool human;
    double noiseDb; // 0 for none
};

const Condition kConditions[] = {
    {"sampled whistle", 79, 0, false, 0},
    {"sampled voice \"ooh\"", 54, -24, false, 0},
    {"sampled choir \"aah\"", 53, -12, false, 0},
    {"recorder", 75, 0, false, 0},
    {"flute", 74, 0, false, 0},
    {"human whistle tone", 0, 0, true, 0},
    {"voice, human bends", 54, -24, true, 0},
    {"whistle tone, noise", 0, 0, true, 20},
    {"voice bends, noise", 54, -24, true, 20},
};

// Greedy matching in time order: a heard note counts once, for the first
// true note of its pitch whose onset lies within 50 ms.
int matches(const std::vector<Played>& truth, const std::vector<int>& semitones, const std::vector<tavrena::HeardNote>& heard)
{
    std::vector<bool> used(heard.size(), false);
    int matched = 0;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (!used[i] && heard[i].semitone == semitones[t] && std::abs(heard[i].onset - truth[t].onset) <= 0.05) {
                used[i] = true;
                ++matched;
                break;
            }
        }
    }
    return matched;
}

// Tokens in common in order (the longest common subsequence).
int commonInOrder(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<int>> table(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

// The notes' pitches alone ("#c2"), pauses and lengths left out.
std::vector<std::string> pitchesOf(const std::vector<std::string>& tokens)
{
    std::vector<std::string> out;
    for (const std::string& t : tokens)
        if (t.back() != '-')
            out.push_back(t.substr(t.find_first_not_of("0123456789.")));
    return out;
}

std::string line(const tavrena::HeardMelody& heard)
{
    std::string out;
    for (const tavrena::Note note : heard.tune.notes) {
        if (!out.empty())
            out += ' ';
        tavrena::appendNokiaToken(out, note);
    }
    return out;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Score {
    long trueNotes = 0;
    long heard[2] = {0, 0};
    long matched[2] = {0, 0};
    long tokens = 0;
    long exact[2] = {0, 0};
    long writtenNotes = 0;
    long pitchRight[2] = {0, 0};
    int tempoRight = 0;
    int tempoOctave = 0;
    int tunes = 0;
    double soundSeconds = 0;
    double cpu = 0;

    void add(const Score& o)
    {
        trueNotes += o.trueNotes;
        tokens += o.tokens;
        writtenNotes += o.writtenNotes;
        for (int k = 0; k < 2; ++k) {
            heard[k] += o.heard[k];
            matched[k] += o.matched[k];
            exact[k] += o.exact[k];
            pitchRight[k] += o.pitchRight[k];
        }
        tempoRight += o.tempoRight;
        tempoOctave += o.tempoOctave;
        tunes += o.tunes;
        soundSeconds += o.soundSeconds;
        cpu += o.cpu;
    }

    double f(int k) const
    {
        const double precision = heard[k] ? double(matched[k]) / double(heard[k]) : 0;
        const double recall = trueNotes ? double(matched[k]) / double(trueNotes) : 0;
        return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    }

    void print(const char* name) const
    {
        auto share = [](long part, long whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; };
        std::printf("%-22s given: F %.3f, %5.1f %% exact, %5.1f %% pitch   estimated: F %.3f, %5.1f %% exact, %5.1f %% pitch,"
                    " tempo right %3d/%3d (%d twice or half)   CPU %.2f s/min\n",
                    name, f(0), share(exact[0], tokens), share(pitchRight[0], writtenNotes), f(1), share(exact[1], tokens),
                    share(pitchRight[1], writtenNotes), tempoRight, tunes, tempoOctave, cpu / soundSeconds * 60);
    }
};

// Sets one parameter by its name ("rhythm.heldShare") as a number; false for
// a name not known.
bool setParameter(tavrena::HearingParameters& p, const std::string& name, double value)
{
    const auto count = [&](std::size_t& field) { field = static_cast<std::size_t>(std::lround(value)); };
    const struct {
        const char* name;
        double* number;
        std::size_t* count;
    } kNames[] = {
        {"voicing.quietRange", &p.voicing.quietRange, nullptr},
        {"voicing.silentLevel", &p.voicing.silentLevel, nullptr},
        {"voicing.slipReach", nullptr, &p.voicing.slipReach},
        {"voicing.bridgeFrames", nullptr, &p.voicing.bridgeFrames},
        {"voicing.bridgeStep", &p.voicing.bridgeStep, nullptr},
        {"voicing.bridgeDip", &p.voicing.bridgeDip, nullptr},
        {"notes.pitchStep", &p.notes.pitchStep, nullptr},
        {"notes.heldFrames", nullptr, &p.notes.heldFrames},
        {"notes.glideStart", &p.notes.glideStart, nullptr},
        {"notes.glideFrames", nullptr, &p.notes.glideFrames},
        {"notes.dipDepth", &p.notes.dipDepth, nullptr},
        {"notes.dipReach", nullptr, &p.notes.dipReach},
        {"notes.broadDipDepth", &p.notes.broadDipDepth, nullptr},
        {"notes.shallowDipDepth", &p.notes.shallowDipDepth, nullptr},
        {"notes.breathFrames", nullptr, &p.notes.breathFrames},
        {"notes.breathRise", &p.notes.breathRise, nullptr},
        {"notes.settleFrames", nullptr, &p.notes.settleFrames},
        {"notes.swell", &p.notes.swell, nullptr},
        {"notes.swellFrames", nullptr, &p.notes.swellFrames},
        {"notes.restartLeast", &p.notes.restartLeast, nullptr},
        {"notes.restartPeak", nullptr, &p.notes.restartPeak},
        {"notes.restartAbove", &p.notes.restartAbove, nullptr},
        {"notes.restartAround", nullptr, &p.notes.restartAround},
        {"notes.restartOverUsual", &p.notes.restartOverUsual, nullptr},
        {"notes.restartUsual", nullptr, &p.notes.restartUsual},
        {"notes.restartLead", nullptr, &p.notes.restartLead},
        {"notes.restartNoise", &p.notes.restartNoise, nullptr},
        {"notes.tailDrop", &p.notes.tailDrop, nullptr},
        {"notes.shortestFrames", nullptr, &p.notes.shortestFrames},
        {"notes.faintNote", &p.notes.faintNote, nullptr},
        {"notes.echoDrop", &p.notes.echoDrop, nullptr},
        {"notes.echoGap", nullptr, &p.notes.echoGap},
        {"notes.shortestShare", &p.notes.shortestShare, nullptr},
        {"notes.touching", &p.notes.touching, nullptr},
        {"notes.slideStep", &p.notes.slideStep, nullptr},
        {"naming.tuningNotes", nullptr, &p.naming.tuningNotes},
        {"naming.tuningFollow", &p.naming.tuningFollow, nullptr},
        {"naming.shiftTolerance", &p.naming.shiftTolerance, nullptr},
        {"rhythm.timingSpread", &p.rhythm.timingSpread, nullptr},
        {"rhythm.timingJitter", &p.rhythm.timingJitter, nullptr},
        {"rhythm.tempoDrift", &p.rhythm.tempoDrift, nullptr},
        {"rhythm.givenTempoRoom", &p.rhythm.givenTempoRoom, nullptr},
        {"rhythm.heldShare", &p.rhythm.heldShare, nullptr},
        {"rhythm.detachSpread", &p.rhythm.detachSpread, nullptr},
        {"rhythm.ringSpread", &p.rhythm.ringSpread, nullptr},
        {"rhythm.shortSpread", &p.rhythm.shortSpread, nullptr},
        {"rhythm.priorWeight", &p.rhythm.priorWeight, nullptr},
        {"rhythm.tempoPriorWeight", &p.rhythm.tempoPriorWeight, nullptr},
    };
    for (const auto& n : kNames) {
        if (name != n.name)
            continue;
        if (n.number)
            *n.number = value;
        else
            count(*n.count);
        return true;
    }
    return false;
}

std::string renderWithFluidsynth(const std::string& midi, const std::string& soundFont, const std::filesystem::path& dir,
                                 const std::string& stem)
{
    const std::filesystem::path mid = dir / (stem + ".mid");
    const std::filesystem::path wav = dir / (stem + ".wav");
    std::ofstream(mid, std::ios::binary) << midi;
    const std::string command = "fluidsynth -ni -q -r 44100 -g 0.6 -F '" + wav.string() + "' '" + soundFont + "' '"
        + mid.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::filesystem::remove(mid);
    return status == 0 ? wav.string() : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    std::string soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::string tunesFile = std::getenv("AUDIOIN_BENCH_TUNES") ? std::getenv("AUDIOIN_BENCH_TUNES") : "";
    std::string part = "all";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tunes" && i + 1 < argc)
            tunesFile = argv[++i];
        else if (arg == "--part" && i + 1 < argc)
            part = argv[++i];
        else
            soundFont = arg;
    }
    const bool verbose = std::getenv("AUDIOIN_BENCH_VERBOSE") != nullptr;
    const int jobs = std::getenv("AUDIOIN_BENCH_JOBS") ? std::max(1, std::atoi(std::getenv("AUDIOIN_BENCH_JOBS"))) : 8;

    std::vector<Tune> tunes;
    if (tunesFile.empty()) {
        tunes.assign(std::begin(kTunes), std::end(kTunes));
        std::printf("the benchmark's own %zu tunes\n", tunes.size());
    } else {
        const std::vector<Tune> all = readRtttl(tunesFile);
        if (all.empty()) {
            std::printf("no tunes read from %s\n", tunesFile.c_str());
            return 2;
        }
        const std::size_t half = all.size() / 2;
        const std::size_t from = part == "last" ? half : 0;
        const std::size_t to = part == "first" ? half : all.size();
        // AUDIOIN_BENCH_EVERY=N keeps every Nth, for a quicker look.
        const std::size_t every = std::getenv("AUDIOIN_BENCH_EVERY") ? std::max(1, std::atoi(std::getenv("AUDIOIN_BENCH_EVERY"))) : 1;
        for (std::size_t i = from; i < to; i += every)
            tunes.push_back(all[i]);
        std::printf("%zu tunes of %s (%s, lines %zu to %zu, every %zu)\n", tunes.size(), tunesFile.c_str(), part.c_str(),
                    from + 1, to, every);
    }
    tavrena::HearingParameters parameters;
    if (const char* set = std::getenv("AUDIOIN_BENCH_SET")) {
        std::istringstream in(set);
        for (std::string item; std::getline(in, item, ',');) {
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos || !setParameter(parameters, item.substr(0, equals), std::atof(item.c_str() + equals + 1))) {
                std::printf("no parameter %s\n", item.c_str());
                return 2;
            }
        }
        std::printf("parameters set: %s\n", set);
    }
    const bool sampled = std::filesystem::exists(soundFont);
    if (!sampled)
        std::printf("no sound font at %s: sampled renders skipped\n", soundFont.c_str());

    char folder[] = "/tmp/audioin_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path dir(folder);

    constexpr int kSeeds = 2;
    const std::size_t conditions = std::size(kConditions);
    std::vector<Score> scores(conditions);
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const std::size_t total = conditions * tunes.size() * kSeeds;
    auto work = [&] {
        for (std::size_t job; (job = next++) < total;) {
            const std::size_t c = job % conditions;
            const std::size_t t = job / conditions / kSeeds;
            const int seed = static_cast<int>(job / conditions % kSeeds) + 1;
            const Condition& condition = kConditions[c];
            const Tune& tune = tunes[t];
            if (condition.program != 0 && !sampled)
                continue;
            std::mt19937 random(static_cast<std::uint32_t>(seed * 7919 + t * 104729 + c));
            const Performance played = perform(tune, condition.shift, condition.human, condition.program ? 1.0 : 0.9, random);
            std::vector<float> samples;
            double rate = kSynthRate;
            if (condition.program == 0) {
                samples = whistle(played, random);
            } else {
                const std::string wav = renderWithFluidsynth(midiOf(played, condition.program, condition.human, random),
                                                             soundFont, dir, std::to_string(job));
                if (wav.empty())
                    continue;
                const int fd = ::open(wav.c_str(), O_RDONLY);
                tavrena::SoundSamples sound = tavrena::readSound(fd);
                ::close(fd);
                if (std::getenv("AUDIOIN_BENCH_KEEP") == nullptr)
                    std::filesystem::remove(wav);
                samples = std::move(sound.samples);
                rate = sound.sampleRate;
            }
            if (condition.noiseDb > 0)
                addRoomNoise(samples, condition.noiseDb, random);

            const double before = cpuSeconds();
            const tavrena::HeardMelody given = tavrena::transcribe(samples, rate, tune.tempo, 0, parameters);
            const double cpu = cpuSeconds() - before;
            const tavrena::HeardMelody estimated = tavrena::transcribe(samples, rate, 0, 0, parameters);

            // The truth in the octaves the transcription puts it, fitted the same way.
            std::vector<int> semitones;
            std::vector<double> weights;
            for (const Played& p : played.notes) {
                semitones.push_back(static_cast<int>(std::lround(p.pitch)) - condition.shift - 72);
                weights.push_back(1);
            }
            const std::vector<std::string> truth = split(tune.tokens);
            Score s;
            s.trueNotes = static_cast<long>(played.notes.size());
            s.tokens = static_cast<long>(truth.size());
            s.writtenNotes = static_cast<long>(pitchesOf(truth).size());
            const tavrena::HeardMelody* heard[2] = {&given, &estimated};
            std::string lines[2];
            for (int k = 0; k < 2; ++k) {
                s.heard[k] = static_cast<long>(heard[k]->heard.size());
                s.matched[k] = matches(played.notes, semitones, heard[k]->heard);
                lines[k] = line(*heard[k]);
                const std::vector<std::string> tokens = split(lines[k]);
                s.exact[k] = commonInOrder(truth, tokens);
                s.pitchRight[k] = commonInOrder(pitchesOf(truth), pitchesOf(tokens));
            }
            const auto near = [&](double tempo) { return std::abs(estimated.tune.tempo - tempo) <= tempo * 0.04; };
            s.tempoRight = near(tune.tempo) ? 1 : 0;
            s.tempoOctave = !s.tempoRight && (near(tune.tempo * 2.0) || near(tune.tempo / 2.0)) ? 1 : 0;
            s.tunes = 1;
            s.soundSeconds = static_cast<double>(samples.size()) / rate;
            s.cpu = cpu;
            const std::lock_guard<std::mutex> hold(lock);
            scores[c].add(s);
            if (std::getenv("AUDIOIN_BENCH_TEMPOS") != nullptr)
                std::printf("tempo %s %d %d\n", condition.name, tune.tempo, estimated.tune.tempo);
            if (verbose && lines[0] != tune.tokens)
                std::printf("  %s / %s / %d\n    written %s\n    given   %s\n    at %3d  %s\n", condition.name,
                            tune.name.c_str(), seed, tune.tokens.c_str(), lines[0].c_str(), estimated.tune.tempo,
                            lines[1].c_str());
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    if (std::getenv("AUDIOIN_BENCH_KEEP") == nullptr)
        std::filesystem::remove_all(dir);
    else
        std::printf("sampled renders kept in %s, named by job\n", folder);

    Score all;
    for (std::size_t c = 0; c < conditions; ++c) {
        if (scores[c].tunes == 0)
            continue;
        scores[c].print(kConditions[c].name);
        all.add(scores[c]);
    }
    all.print("all");
    return 0;
}
