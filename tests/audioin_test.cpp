#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"
#include "tones.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>

using namespace tavrena;
using tavrena::test::synthesize;
using tavrena::test::Tone;
using tavrena::test::tonesOf;
using tavrena::test::Voice;

namespace {

constexpr const char* kOde = "4e2 4e2 4f2 4g2 4g2 4f2 4e2 4d2 4c2 4c2 4d2 4e2 4.e2 8d2 2d2";
constexpr const char* kScale = "8c1 8d1 8e1 8f1 8g1 8a1 8b1 8c2 4- 8c2 8b1 8a1 8g1 4f1";
constexpr const char* kRhythm = "4.a1 8a1 16#g1 16a1 8b1 4c2 8- 8e2 2a1";
constexpr const char* kHigh = "8e3 8#d3 8e3 8#d3 8e3 8b2 8d3 8c3 4a2 8- 8c2 8e2 8a2 4b2";

struct Case {
    const char* what;
    const char* tokens;
    double tempo;
    int octaves;   // where the tune sounds against its tokens
    Voice voice;
    double rubato = 0;
    const char* expected = nullptr; // when not the tokens played
};

Voice whistle()
{
    return Voice{};
}

// The samples in a sound file of the given format, in memory.
std::string encodeSound(const std::vector<float>& mono, int format, int channels, int rate)
{
    struct Memory {
        std::string bytes;
        sf_count_t at = 0;
    } memory;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* m) { return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* m) {
        auto* mem = static_cast<Memory*>(m);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? mem->at : static_cast<sf_count_t>(mem->bytes.size());
        mem->at = base + offset;
        return mem->at;
    };
    io.read = [](void* out, sf_count_t count, void* m) {
        auto* mem = static_cast<Memory*>(m);
        const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, static_cast<sf_count_t>(mem->bytes.size()) - mem->at));
        std::memcpy(out, mem->bytes.data() + mem->at, static_cast<std::size_t>(n));
        mem->at += n;
        return n;
    };
    io.write = [](const void* in, sf_count_t count, void* m) {
        auto* mem = static_cast<Memory*>(m);
        const auto end = static_cast<std::size_t>(mem->at + count);
        if (mem->bytes.size() < end)
            mem->bytes.resize(end);
        std::memcpy(mem->bytes.data() + mem->at, in, static_cast<std::size_t>(count));
        mem->at += count;
        return count;
    };
    io.tell = [](void* m) { return static_cast<Memory*>(m)->at; };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr)
        return {};
    std::vector<float> frames;
    for (float v : mono)
        frames.insert(frames.end(), static_cast<std::size_t>(channels), v);
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
    return memory.bytes;
}

Voice hum()
{
    Voice v;
    v.square = true;
    v.level = 0.3;
    return v;
}

} // namespace

TEST(Transcribe, KnownTunesAtTheGivenTempo)
{
    auto with = [](Voice v, auto change) {
        change(v);
        return v;
    };
    const Case kTable[] = {
        {"sine whistle", kOde, 120, 0, whistle()},
        // The smallest octave shift that fits the whole tune is one, not two.
        {"square hum two octaves down", kOde, 120, -2, hum(), 0,
         "4e1 4e1 4f1 4g1 4g1 4f1 4e1 4d1 4c1 4c1 4d1 4e1 4.e1 8d1 2d1"},
        {"scale with a pause", kScale, 140, 0, whistle()},
        {"dotted values and sharps", kRhythm, 100, 0, whistle()},
        {"high whistle", kHigh, 160, 0, whistle()},
        {"hum at 8 kHz", kRhythm, 100, -2, with(hum(), [](Voice& v) { v.sampleRate = 8000; })},
        {"whistle at 96 kHz", kScale, 140, 0, with(whistle(), [](Voice& v) { v.sampleRate = 96000; })},
        {"vibrato of 30 cents", kOde, 120, 0, with(whistle(), [](Voice& v) { v.vibratoCents = 30; })},
        {"hummed vibrato", kRhythm, 100, -2, with(hum(), [](Voice& v) { v.vibratoCents = 30; })},
        {"drift of 80 cents", kOde, 120, 0, with(whistle(), [](Voice& v) { v.driftCents = 80; })},
        {"scoop into each note", kScale, 140, -1, with(hum(), [](Voice& v) { v.scoopSemitones = 2; })},
        {"detached notes", kRhythm, 100, 0, with(whistle(), [](Voice& v) { v.sounding = 0.85; })},
        {"noise 20 dB down", kOde, 120, 0, with(whistle(), [](Voice& v) { v.noiseDb = 20; })},
        {"hum in noise", kScale, 140, -2, with(hum(), [](Voice& v) { v.noiseDb = 20; })},
        {"room echo", kScale, 140, 0, with(whistle(), [](Voice& v) { v.echoDelay = 0.06; })},
        {"late faint echo in a pause", kScale, 140, 0, with(whistle(), [](Voice& v) {
             v.echoDelay = 0.3;
             v.echoLevel = 0.2;
         })},
        // Legato with no fall in level between repeated notes: only the swell of each attack.
        {"repeated notes told by their accent", kOde, 120, 0, with(whistle(), [](Voice& v) {
             v.attack = 0;
             v.release = 0;
             v.accentDb = 8;
         })},
        {"rubato", kOde, 120, 0, whistle(), 0.1},
        {"tremolo of 3 dB, notes detached", kOde, 120, 0, with(whistle(), [](Voice& v) {
             v.tremoloDb = 3;
             v.sounding = 0.9;
         })},
        {"microphone off zero, in a room", kScale, 140, 0, with(whistle(), [](Voice& v) {
             v.offset = 0.1;
             v.echoDelay = 0.3;
             v.echoLevel = 0.05;
         })},
    };
    for (const Case& c : kTable) {
        SCOPED_TRACE(c.what);
        const std::vector<float> sound = synthesize(tonesOf(c.tokens, c.tempo, c.octaves, c.rubato), c.voice);
        const HeardMelody heard = transcribe(sound, c.voice.sampleRate, static_cast<int>(c.tempo));
        EXPECT_EQ(heard.tokens, c.expected ? c.expected : c.tokens);
        EXPECT_EQ(heard.tempo, static_cast<int>(c.tempo));
        EXPECT_FALSE(heard.tempoEstimated);
    }
}

TEST(Transcribe, EstimatesTheTempo)
{
    const Case kTable[] = {
        {"whistle at 120", kOde, 120, 0, whistle()},
        {"hum at 100", kRhythm, 100, -2, hum()},
        {"scale at 140", kScale, 140, 0, whistle()},
        {"high whistle at 160", kHigh, 160, 0, whistle()},
        {"rubato at 90", kOde, 90, 0, whistle(), 0.08},
    };
    for (const Case& c : kTable) {
        SCOPED_TRACE(c.what);
        const std::vector<float> sound = synthesize(tonesOf(c.tokens, c.tempo, c.octaves, c.rubato), c.voice);
        const HeardMelody heard = transcribe(sound, c.voice.sampleRate);
        EXPECT_EQ(heard.tokens, c.tokens);
        EXPECT_NEAR(heard.tempo, c.tempo, c.tempo * 0.03);
        EXPECT_TRUE(heard.tempoEstimated);
    }
}

TEST(Transcribe, CutsNotesAndNamesThem)
{
    struct Row {
        const char* what;
        std::vector<Tone> tones;
        Voice voice;
        int transpose;
        const char* expected;
    };
    auto quick = [] {
        Voice v;
        v.attack = 0.005;
        v.release = 0.005;
        return v;
    };
    // At tempo 100 a quarter lasts 0.6 s; 69 is a (440 Hz), 81 is a1.
    const Row kTable[] = {
        {"repeated notes with only a fade between", {{81, 0.3}, {81, 0.3}, {81, 0.15}, {81, 0.15}, {81, 0.6}},
         quick(), 0, "8a1 8a1 16a1 16a1 4a1"},
        {"a slide cut off from the note it reaches still belongs to it",
         {{81, 0.3}, {78.5, 0.06}, {Tone::kRest, 0.01}, {76, 0.23}, {81, 0.3}}, quick(), 0, "8a1 8e1 8a1"},
        {"a low hum near 80 Hz", {{40, 0.6}, {43, 0.6}}, Voice{}, 0, "4e1 4g1"},
        {"a whistle near 3 kHz", {{102, 0.3}, {103, 0.3}}, Voice{}, 0, "8#f3 8g3"},
        {"transposed up before naming", {{72, 0.3}, {74, 0.3}}, Voice{}, 2, "8d1 8e1"},
        {"transposed down an octave", {{84, 0.3}, {86, 0.3}}, Voice{}, -12, "8c1 8d1"},
        {"a note above b3 folds into the range", {{81, 0.6}, {83, 0.6}, {85, 0.6}, {112, 0.3}}, Voice{}, 0,
         "4a1 4b1 4#c2 8e3"},
        {"a note below c1 folds into the range", {{81, 0.6}, {83, 0.6}, {85, 0.6}, {48, 0.3}}, Voice{}, 0,
         "4a1 4b1 4#c2 8c1"},
        {"a rest after the last note adds nothing", {{81, 0.6}, {Tone::kRest, 1.2}}, Voice{}, 0, "4a1"},
        {"a long rest splits into pause values", {{81, 0.3}, {Tone::kRest, 1.5}, {83, 0.3}}, Voice{}, 0,
         "8a1 2- 8- 8b1"},
    };
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        const std::vector<float> sound = synthesize(r.tones, r.voice);
        EXPECT_EQ(transcribe(sound, r.voice.sampleRate, 100, r.transpose).tokens, r.expected);
    }
}

TEST(Transcribe, BridgesADropoutInsideAHeldNote)
{
    Voice v;
    std::vector<float> sound = synthesize({{81, 0.6}, {84, 0.6}}, v);
    // 15 ms of loud noise in the middle of the first note: the tracker loses
    // the pitch, but the level does not dip, so the note goes on.
    std::uint32_t state = 7;
    const auto from = static_cast<std::size_t>((v.leadIn + 0.3) * v.sampleRate);
    for (std::size_t i = from; i < from + static_cast<std::size_t>(0.015 * v.sampleRate); ++i) {
        state = state * 1664525u + 1013904223u;
        sound[i] = static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
    EXPECT_EQ(transcribe(sound, v.sampleRate, 100).tokens, "4a1 4c2");
}

TEST(Transcribe, HearsNothingInSilenceOrNoise)
{
    Voice noisy;
    noisy.noiseDb = 1;
    const std::vector<float> silence(44100, 0.0f);
    const std::vector<float> noise = synthesize({{Tone::kRest, 1.0}}, noisy);
    struct Row {
        const char* what;
        std::span<const float> samples;
    };
    const Row kTable[] = {{"no samples", {}}, {"silence", silence}, {"white noise", noise}};
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        const HeardMelody heard = transcribe(r.samples, 44100);
        EXPECT_EQ(heard.tokens, "");
        EXPECT_TRUE(heard.notes.empty());
        EXPECT_EQ(heard.tempo, 100);
    }
}

TEST(Transcribe, RefusesArgumentsOutOfRange)
{
    const std::vector<float> sound = synthesize({{81, 0.3}}, Voice{});
    EXPECT_THROW(transcribe(sound, 3999), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 24), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 901), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 100, 25), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 100, -25), std::invalid_argument);
    EXPECT_NO_THROW(transcribe(sound, 4000, 900, -24));
}

// Sound files of each kind, made by libsndfile itself in memory, read back:
// the Debian library reads MP3 too.
TEST(ReadSound, ReadsEachFormatAndMixesChannelsDown)
{
    struct Row {
        const char* what;
        int format;
        int channels;
    };
    const Row kTable[] = {
        {"WAV, 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1},
    };
    Voice v;
    v.sampleRate = 44100;
    const std::vector<float> mono = synthesize(tonesOf("8a1 8e2 4a2", 120), v);
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        const std::string bytes = encodeSound(mono, r.format, r.channels, 44100);
        ASSERT_FALSE(bytes.empty());
        const SoundSamples sound = readSound(bytes);
        EXPECT_EQ(sound.sampleRate, 44100);
        EXPECT_EQ(transcribe(sound.samples, sound.sampleRate, 120).tokens, "8a1 8e2 4a2");
    }
}

TEST(ReadSound, RefusesWhatIsNotSound)
{
    for (const std::string& bytes : {std::string(), std::string("8c2 8e2 4g2\n"), std::string("RIFF\x10\0\0\0WAVE", 12)}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(readSound(bytes), NotSoundError);
    }
}
