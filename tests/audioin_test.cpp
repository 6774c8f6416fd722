/*
 * Checks the way from sound to composer tokens by going round it: tokens become tones, tones
 * become samples, and what transcribe() hears is written as tokens again and compared with those
 * played. The reading tests add a step between, encoding the samples with libsndfile in memory and
 * handing the bytes to readSound() through a descriptor, from a file or a pipe. Tables of cases
 * drive most of it, each row named in the trace so that a failure tells which one broke. Noise and
 * voices are made afresh in each test, and the one test that changes the environment puts it back.
 */
#include "pitch.h"
#include "tavrena/fileerror.h"
#include "tavrena/soundfile.h"
#include "tavrena/transcribe.h"
#include "tones.h"
#include "wholesound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tavrena;
using tavrena::test::synthesize;
using tavrena::test::Tone;
using tavrena::test::tonesOf;
using tavrena::test::Voice;

namespace {

// A token is a length, an optional dot, an optional sharp, the note and its octave, with a dash
// for a pause: 4.e2 is a dotted quarter, 16#g1 a sixteenth, 8- an eighth of silence.
constexpr const char* kOde = "4e2 4e2 4f2 4g2 4g2 4f2 4e2 4d2 4c2 4c2 4d2 4e2 4.e2 8d2 2d2";
constexpr const char* kScale = "8c1 8d1 8e1 8f1 8g1 8a1 8b1 8c2 4- 8c2 8b1 8a1 8g1 4f1";
constexpr const char* kRhythm = "4.a1 8a1 16#g1 16a1 8b1 4c2 8- 8e2 2a1";
constexpr const char* kHigh = "8e3 8#d3 8e3 8#d3 8e3 8b2 8d3 8c3 4a2 8- 8c2 8e2 8a2 4b2";

// One tune and how it is performed. The tokens serve twice, as the score to synthesize and as the
// answer expected, unless the row gives another answer.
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

// A sound file's format, as libsndfile names it, and its channels.
struct Encoding {
    const char* what;
    int format;
    int channels;
};

// The samples in a sound file of the given format, in memory.
std::string encodeSound(const std::vector<float>& mono, int format, int channels, int rate)
{
    // Takes the place of a file on disk. An encoder goes back to complete its header once the
    // length is known, so a position is kept apart from the bytes.
    struct Memory {
        std::string bytes;
        sf_count_t at = 0;
    } memory;
    // The callbacks are plain C function pointers, so the lambdas capture nothing and reach the
    // buffer through the user pointer, which is &memory.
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
        // A position beyond the end makes the difference negative; it is raised to 0 so that
        // memcpy is never given a huge size.
        const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, static_cast<sf_count_t>(mem->bytes.size()) - mem->at));
        std::memcpy(out, mem->bytes.data() + mem->at, static_cast<std::size_t>(n));
        mem->at += n;
        return n;
    };
    io.write = [](const void* in, sf_count_t count, void* m) {
        auto* mem = static_cast<Memory*>(m);
        const auto end = static_cast<std::size_t>(mem->at + count);
        // Grows only when a write passes the end. A header rewritten at the front leaves the
        // samples behind it alone.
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
    // An empty string means that libsndfile would not open this format; the format tables assert
    // against it before reading.
    if (file == nullptr)
        return {};
    std::vector<float> frames;
    // Each sample is repeated once per channel, so two channels turn a, b into a, a, b, b. All
    // channels being equal, mixing them down should give the mono sound back.
    for (float v : mono)
        frames.insert(frames.end(), static_cast<std::size_t>(channels), v);
    // Counted in frames, not floats: the channels are already multiplied into the buffer.
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(mono.size()));
    // The bytes are complete only after closing, which writes out what is buffered and the final
    // header, so the copy returned must be taken after it.
    sf_close(file);
    return memory.bytes;
}

// The composer line of what was heard.
std::string tokens(const HeardMelody& heard)
{
    std::string out;
    for (const Note note : heard.tune.notes) {
        // The space goes before each note but the first, as the comparison with the tables is
        // exact.
        if (!out.empty())
            out += ' ';
        appendNokiaToken(out, note);
    }
    return out;
}

// A square wave has strong odd harmonics, so rows with this voice check that the fundamental is
// named and not a partial.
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
    // Works on its own copy of the voice, so a row can state in place just what differs from the
    // plain whistle or hum.
    auto with = [](Voice v, auto change) {
        change(v);
        return v;
    };
    // Some hums two octaves down still expect their own tokens, because their lowest note needs
    // both octaves back: #g1 in kRhythm sounds in octave -1, and one octave up would leave it in
    // octave 0, below c1.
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
             // At tempo 140 an eighth lasts 0.214 s and the quarter pause 0.429 s. The echo of the
             // c2 before the pause comes 0.3 s after its onset and ends at 0.514 s, wholly inside
             // the pause, which runs from 0.214 to 0.643 s. Taken as a note it would be a second
             // c2.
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
        // With a tempo passed in, transcribe() must return that very number and say that it was
        // not estimated; the note values are then measured against it.
        const HeardMelody heard = transcribe(sound, c.voice.sampleRate, static_cast<int>(c.tempo));
        EXPECT_EQ(tokens(heard), c.expected ? c.expected : c.tokens);
        EXPECT_EQ(heard.tune.tempo, static_cast<int>(c.tempo));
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
        EXPECT_EQ(tokens(heard), c.tokens);
        // The tempo may miss by 3 percent, which is 3.6 at 120, but the note values may not.
        // Hearing the tune at double or half speed fails here and in the tokens too.
        EXPECT_NEAR(heard.tune.tempo, c.tempo, c.tempo * 0.03);
        EXPECT_TRUE(heard.tempoEstimated);
    }
}

TEST(Transcribe, CutsNotesAndNamesThem)
{
    // Tones are given directly in semitones and seconds, so a row can hold what no token can
    // write: a pitch between two notes, a 10 ms gap, or a note outside c1 to b3.
    struct Row {
        const char* what;
        std::vector<Tone> tones;
        Voice voice;
        // Semitones added to what is heard before it is named: 72 raised by 2 is 74, d1.
        int transpose;
        // A rest is cut into lengths that tokens have: at tempo 100, 1.5 s is two and a half
        // quarters, written as 2- (1.2 s) and 8- (0.3 s).
        const char* expected;
    };
    // Fades of 5 ms leave just a brief dip between repeated notes. In the slide row the slide, the
    // gap and the e make 0.06 + 0.01 + 0.23 = 0.3 s, one eighth, so 8e1 comes out only if the
    // slide is counted into it.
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
    // In the two folding rows no octave shift suits the whole tune, the range being 72 to 107.
    // Taking 112 down an octave would take 81 to 69, so 112 alone moves, to 100, e3. Raising 48 by
    // two octaves would raise 85 to 109, so 48 alone moves, to 72, c1.
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        const std::vector<float> sound = synthesize(r.tones, r.voice);
        EXPECT_EQ(tokens(transcribe(sound, r.voice.sampleRate, 100, r.transpose)), r.expected);
    }
}

TEST(Transcribe, BridgesADropoutInsideAHeldNote)
{
    Voice v;
    std::vector<float> sound = synthesize({{81, 0.6}, {84, 0.6}}, v);
    // 15 ms of loud noise in the middle of the first note: the tracker loses
    // the pitch, but the level does not dip, so the note goes on.
    std::uint32_t state = 7;
    // The tune starts after the lead-in and its first note lasts 0.6 s, so 0.3 s further on is the
    // middle of that note.
    const auto from = static_cast<std::size_t>((v.leadIn + 0.3) * v.sampleRate);
    for (std::size_t i = from; i < from + static_cast<std::size_t>(0.015 * v.sampleRate); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, and the seed is fixed, so each run
        // gets the same noise. The upper 24 bits over 2^23 give 0 to just under 2, and taking 1
        // away gives -1 to just under 1.
        state = state * 1664525u + 1013904223u;
        sound[i] = static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
    EXPECT_EQ(tokens(transcribe(sound, v.sampleRate, 100)), "4a1 4c2");
}

TEST(Transcribe, HearsNothingInSilenceOrNoise)
{
    Voice noisy;
    // noiseDb counts down from the level of the tone, so 1 makes the noise nearly as loud as a
    // note would be.
    noisy.noiseDb = 1;
    const std::vector<float> silence(44100, 0.0f);
    const std::vector<float> noise = synthesize({{Tone::kRest, 1.0}}, noisy);
    struct Row {
        const char* what;
        // A view, not a copy: the vectors above must outlive the table.
        std::span<const float> samples;
    };
    const Row kTable[] = {{"no samples", {}}, {"silence", silence}, {"white noise", noise}};
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        const HeardMelody heard = transcribe(r.samples, 44100);
        EXPECT_TRUE(heard.tune.notes.empty());
        EXPECT_TRUE(heard.heard.empty());
        // With no note to judge by, the tempo falls back to 100.
        EXPECT_EQ(heard.tune.tempo, 100);
    }
}

TEST(Transcribe, RefusesArgumentsOutOfRange)
{
    const std::vector<float> sound = synthesize({{81, 0.3}}, Voice{});
    // The refused values lie just outside the limits, one argument at a time. The last call then
    // sits on three limits at once, rate 4000, tempo 900 and transposition -24, to show that the
    // limits themselves are allowed.
    EXPECT_THROW(transcribe(sound, 3999), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 24), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 901), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 100, 25), std::invalid_argument);
    EXPECT_THROW(transcribe(sound, 44100, 100, -25), std::invalid_argument);
    EXPECT_NO_THROW(transcribe(sound, 4000, 900, -24));
}

TEST(Transcribe, TakesSamplesThatAreNotFiniteAsSilence)
{
    Voice v;
    const std::vector<float> clean = synthesize(tonesOf(kScale, 140), v);
    // A NaN stays in any running sum it enters, so two lone samples could silence all that
    // follows. Comparing the whole scale, and not just the notes near them, is what catches that.
    for (const float odd : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        SCOPED_TRACE(odd);
        std::vector<float> sound = clean;
        for (const std::size_t at : {std::size_t{20000}, std::size_t{60000}})
            sound[at] = odd;
        EXPECT_EQ(tokens(transcribe(sound, v.sampleRate, 140)), kScale);
    }
}

// A long recording comes in blocks; how it is cut changes nothing heard,
// through the filter, the bringing down from 44.1 kHz and the frames.
TEST(Transcribe, HearsTheSameHoweverTheSoundIsCutIntoBlocks)
{
    for (const double rate : {22050.0, 44100.0}) {
        Voice v;
        v.sampleRate = rate;
        const std::vector<float> sound = synthesize(tonesOf(std::string(kScale) + " 2- " + kRhythm, 140), v);
        // No tempo is given, so the estimate too has to come out the same for each way of cutting.
        const HeardMelody whole = transcribe(sound, rate);
        // Two empty results would agree with each other, so the tune must first be heard at all.
        ASSERT_FALSE(whole.heard.empty());
        // One sample at a time puts a cut at every place there is, 1000 makes cuts in the midst of
        // notes, and 65536 brings in long stretches at once.
        for (const std::size_t block : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
            SCOPED_TRACE(std::to_string(block) + " samples a block at " + std::to_string(rate) + " Hz");
            Transcriber transcriber(rate);
            for (std::size_t at = 0; at < sound.size(); at += block)
                transcriber.add(std::span<const float>(sound).subspan(at, std::min(block, sound.size() - at)));
            const HeardMelody cut = transcriber.finish();
            EXPECT_EQ(tokens(cut), tokens(whole));
            EXPECT_EQ(cut.tune.tempo, whole.tune.tempo);
            // Fatal, because the loop below indexes both lists by the same number.
            ASSERT_EQ(cut.heard.size(), whole.heard.size());
            for (std::size_t i = 0; i < cut.heard.size(); ++i) {
                // Compared exactly, with no tolerance: whatever is carried over from one block to
                // the next must give the very same arithmetic as one pass over the whole.
                EXPECT_EQ(cut.heard[i].onset, whole.heard[i].onset);
                EXPECT_EQ(cut.heard[i].seconds, whole.heard[i].seconds);
            }
        }
    }
}

// Above b7 a period is a few samples: a tone there is its own pitch class,
// moved in by octaves, never a period of several of its own (a fifth off).
TEST(Transcribe, MovesNotesAboveTheRangeInByOctaves)
{
    struct Row {
        double semitone; // 108 is c8, 4186 Hz
        double rate;
        const char* last;
    };
    // The same note at several rates has very different periods: 110 is 4699 Hz, 9.4 samples at
    // 44100 but just 3.4 at 16000.
    const Row kTable[] = {
        {108, 44100, "8c3"}, {108, 22050, "8c3"}, {108, 48000, "8c3"}, {109, 44100, "8#c3"}, {110, 44100, "8d3"},
        {110, 16000, "8d3"}, {114, 44100, "8#f3"}, {114, 22050, "8#f3"}, {114, 48000, "8#f3"}, {117, 44100, "8a3"},
    };
    for (const Row& r : kTable) {
        SCOPED_TRACE(std::to_string(r.semitone) + " at " + std::to_string(r.rate) + " Hz");
        Voice v;
        v.sampleRate = r.rate;
        // The three quarters hold the tune in its octave, since an octave down would take 81 to
        // 69, under c1 at 72. So the last note alone moves: 108 to 96, c3, and 117 to 105, a3.
        const std::vector<float> sound = synthesize({{81, 0.6}, {83, 0.6}, {85, 0.6}, {r.semitone, 0.3}}, v);
        EXPECT_EQ(tokens(transcribe(sound, r.rate, 100)), std::string("4a1 4b1 4#c2 ") + r.last);
    }
}

// Every composer note up a run at each rate: those up to highestHeardHz()
// at their own pitch, however few samples a period; those above it and
// below half the rate not heard at all, never at another pitch.
TEST(Transcribe, HearsEachNoteTheRateHoldsAtItsOwnPitch)
{
    struct Row {
        const char* what;
        double rate;
        bool square;
    };
    const Row kTable[] = {
        {"4 kHz: e2 is three samples a period, a2 the highest heard", 4000, false},
        {"6 kHz: e2 four and a half samples a period", 6000, false},
        {"8 kHz: a3 heard, b3 not", 8000, false},
        {"8 kHz, a hum's partials cut at half the rate", 8000, true},
        {"11.025 kHz: g3 three and a half samples a period", 11025, false},
        {"16 kHz: a3 four and a half samples a period", 16000, false},
        {"22.05 kHz", 22050, false},
        {"48 kHz brought down to 16 kHz", 48000, false},
    };
    constexpr const char* kNames[] = {"c", "#c", "d", "#d", "e", "f", "#f", "g", "#g", "a", "#a", "b"};
    // For the 4 kHz row: a2 at 1760 Hz is under 1800 and must be heard; #a2 at 1865 and b2 at 1976
    // are played but must not be.
    EXPECT_EQ(highestHeardHz(4000), 1800);
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.what);
        std::vector<Tone> run;
        std::string heard;
        // The 36 semitones from c1, which is 72, to b3, which is 107.
        for (int semitone = 0; semitone < 36; ++semitone) {
            const double hz = 440 * std::exp2((semitone + 72 - 69) / 12.0);
            // Half the rate is the most that samples can hold; a higher tone would fold down to
            // another pitch. At 4 kHz the run ends before c3, at 2093 Hz.
            if (hz >= r.rate / 2)
                break;
            run.push_back({semitone + 72.0, 0.3});
            // The expected text is built beside the run and stops sooner. For semitone 21, 21 % 12
            // is 9, the name a, and 21 / 12 + 1 is 2, so it reads 8a2.
            if (hz <= highestHeardHz(r.rate))
                heard += std::string(heard.empty() ? "" : " ") + "8" + kNames[semitone % 12] + std::to_string(semitone / 12 + 1);
        }
        Voice v = r.square ? hum() : whistle();
        v.sampleRate = r.rate;
        EXPECT_EQ(tokens(transcribe(synthesize(run, v), r.rate, 100)), heard);
    }
}

// Five minutes of silence before a tune keep a few hundred frames, not the
// 60,000 they span, and the tune is heard as without them, later by
// exactly their length.
TEST(Transcribe, KeepsNoFramesOfALongSilence)
{
    constexpr double kRate = 4000;
    constexpr double kSilence = 300;
    Voice v;
    v.sampleRate = kRate;
    const std::vector<float> tune = synthesize(tonesOf("8a1 8- 8e2 4a2", 120), v);
    // A whole number of hops, so that the frames fall where they fall without it.
    const std::vector<float> block(16000, 0.0f);
    // 300 s at 4000 Hz are 1,200,000 samples, 75 blocks of 16000.
    const auto blocks = static_cast<std::size_t>(kSilence * kRate) / block.size();
    // Worked out again from the blocks really fed, so the offset expected below stays right even
    // if the length stops being a multiple of the block.
    const double silence = static_cast<double>(blocks * block.size()) / kRate;

    // Fed the same sound beside the transcriber, as the frames kept can be counted on the tracker.
    audioin::PitchTracker tracker(kRate);
    Transcriber transcriber(kRate);
    for (std::size_t i = 0; i < blocks; ++i) {
        tracker.add(block);
        transcriber.add(block);
    }
    tracker.add(tune);
    transcriber.add(tune);
    const std::vector<audioin::Frame> frames = tracker.finish();
    // A frame every 20 samples, 5 ms at this rate, covers the tune; the further 1000 are room for
    // what is kept of the silence. Keeping it all would add 60,000.
    EXPECT_LT(frames.size(), 1000u + tune.size() / 20);
    ASSERT_FALSE(frames.empty());
    // Frames dropped must still count in the time: the last one has to lie within 10 ms, two hops,
    // of the true end.
    EXPECT_NEAR(frames.back().time, silence + static_cast<double>(tune.size()) / kRate, 0.01);

    const HeardMelody alone = transcribe(tune, kRate, 120);
    const HeardMelody late = transcriber.finish(120);
    EXPECT_EQ(tokens(late), tokens(alone));
    ASSERT_EQ(late.heard.size(), alone.heard.size());
    for (std::size_t i = 0; i < late.heard.size(); ++i) {
        // The times of the late tune are sums with 300 s in them, so they are compared within a
        // microsecond and not exactly.
        EXPECT_NEAR(late.heard[i].onset, alone.heard[i].onset + silence, 1e-6);
        EXPECT_NEAR(late.heard[i].seconds, alone.heard[i].seconds, 1e-6);
    }
}

// Bytes as a descriptor to read: an unnamed file, which seeks, or a pipe
// fed by a thread, which does not; written() counts what the reader took.
class Input {
public:
    Input(const std::string& bytes, bool pipe)
    {
        if (!pipe) {
            file_ = std::tmpfile();
            std::fwrite(bytes.data(), 1, bytes.size(), file_);
            // The reader works on the bare descriptor and sees nothing of stdio's buffer, so the
            // bytes are flushed first and the position then set back to the start.
            std::fflush(file_);
            std::rewind(file_);
            fd_ = fileno(file_);
            return;
        }
        // The reader may close its end before all is written.
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        fd_ = ends[0];
        // A pipe holds only so much before a write blocks, so filling it from the thread that
        // later reads could wait forever. The bytes are captured by copy because the caller's
        // string may be a temporary.
        writer_ = std::thread([this, bytes, in = ends[1]] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t put = ::write(in, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 4096));
                // With SIGPIPE ignored, writing to a pipe whose reader has closed returns -1
                // instead of ending the process, and the loop stops there.
                if (put <= 0)
                    break;
                done += static_cast<std::size_t>(put);
            }
            // Set by the writer thread and read only after join(), so it needs no lock.
            written_ = done;
            ::close(in);
        });
    }
    ~Input()
    {
        // fd_ belongs to file_ here and fclose() closes both, so the pipe's clean-up below must be
        // skipped.
        if (file_ != nullptr) {
            std::fclose(file_);
            return;
        }
        // The reading end goes first: a writer blocked on a full pipe wakes up only when it is
        // closed, and join() before that would wait forever.
        if (fd_ >= 0)
            ::close(fd_);
        if (writer_.joinable())
            writer_.join();
    }
    int fd() const { return fd_; }
    // Once the reader is done: closing the pipe ends the writer.
    std::size_t written()
    {
        ::close(fd_);
        // Tells the destructor that this end is closed already; by then the same number could
        // belong to another descriptor.
        fd_ = -1;
        writer_.join();
        return written_;
    }

private:
    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::thread writer_;
    std::size_t written_ = 0;
};

// Whatever reaches standard error while it lives.
class StandardError {
public:
    // Works on the descriptor, not on a stream object, so what C libraries print is caught as
    // well. The old target is duplicated first, for the destructor to put back.
    StandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) { ::dup2(fileno(file_), STDERR_FILENO); }
    ~StandardError()
    {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string text()
    {
        // Buffered text has to reach the file before its length is taken. pread() then reads from
        // the start without moving the position, which standard error shares, so later output
        // still lands at the end.
        std::fflush(stderr);
        std::string out(static_cast<std::size_t>(::lseek(fileno(file_), 0, SEEK_END)), '\0');
        ::pread(fileno(file_), out.data(), out.size(), 0);
        return out;
    }

private:
    std::FILE* file_;
    int saved_;
};

// Sound files of each kind, made by libsndfile itself in memory, read back
// from a file and from a pipe: the Debian library reads MP3 too.
TEST(ReadSound, ReadsEachFormatAndMixesChannelsDown)
{
    const Encoding kTable[] = {
        {"WAV, 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1},
    };
    Voice v;
    v.sampleRate = 44100;
    const std::vector<float> mono = synthesize(tonesOf("8a1 8e2 4a2", 120), v);
    for (const Encoding& r : kTable) {
        const std::string bytes = encodeSound(mono, r.format, r.channels, 44100);
        ASSERT_FALSE(bytes.empty());
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (pipe ? " from a pipe" : " from a file"));
            // Built anew for each reading, since bytes taken from a pipe are gone.
            Input input(bytes, pipe);
            const SoundSamples sound = readSound(input.fd());
            EXPECT_EQ(sound.sampleRate, 44100);
            // Compared as notes and not sample by sample, because Vorbis and MP3 do not give back
            // the exact samples.
            EXPECT_EQ(tokens(transcribe(sound.samples, sound.sampleRate, 120)), "8a1 8e2 4a2");
        }
    }
}

// A WAV from a pipe is read as it comes, by the reader's own decoding: the
// same samples libsndfile reads from the file, in each plain layout.
TEST(ReadSound, ReadsAPlainWavFromAPipeAsFromAFile)
{
    const Encoding kTable[] = {
        {"8-bit, unsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"32-bit, three channels", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 3},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
        {"extensible, 24-bit stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
        {"extensible, float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1},
        // Compressed samples are read by libsndfile from a copy.
        {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1},
    };
    Voice v;
    v.level = 0.9;
    // Longer than the first bytes read, so that the rest comes from the pipe.
    const std::vector<float> mono = synthesize(tonesOf("8a1 8e2 4a2 8- 8c1", 120), v);
    for (const Encoding& r : kTable) {
        SCOPED_TRACE(r.what);
        const std::string bytes = encodeSound(mono, r.format, r.channels, 44100);
        ASSERT_FALSE(bytes.empty());
        // One input of each kind over the same bytes; the pipe's writer simply waits, once the
        // pipe is full, until the file has been read.
        Input file(bytes, false);
        Input pipe(bytes, true);
        const SoundSamples fromFile = readSound(file.fd());
        const SoundSamples fromPipe = readSound(pipe.fd());
        EXPECT_EQ(fromPipe.sampleRate, 44100);
        // Equal to the last bit, even for A-law and ADPCM: their loss happens in encoding, and
        // both readings decode the same bytes.
        EXPECT_TRUE(fromPipe.samples == fromFile.samples);
    }
}

// A sample not finite, however often, is silence, from a file or a pipe:
// +inf clipped to full scale every 97 samples of a rest would be a note.
TEST(ReadSound, TakesSamplesThatAreNotFiniteAsSilence)
{
    Voice v;
    v.sampleRate = 44100;
    const std::vector<float> clean = synthesize(tonesOf("8a1 4- 8e2", 120), v);
    const auto restFrom = static_cast<std::size_t>((v.leadIn + 0.3) * 44100);
    const auto restTo = static_cast<std::size_t>((v.leadIn + 0.8) * 44100);
    for (const float odd : {HUGE_VALF, -HUGE_VALF, std::nanf("")}) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::to_string(odd) + (pipe ? " from a pipe" : " from a file"));
            std::vector<float> sound = clean;
            // One value every 97 samples at 44100 Hz repeats 455 times a second, a steady pitch
            // that would be heard if these samples were clipped instead of silenced.
            for (std::size_t at = restFrom; at < restTo; at += 97)
                sound[at] = odd;
            Input input(encodeSound(sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100), pipe);
            const SoundSamples read = readSound(input.fd());
            // Two channels went in, so one sample per frame shows that they were mixed; the
            // indexing below also relies on it.
            ASSERT_EQ(read.samples.size(), sound.size());
            for (std::size_t at = restFrom; at < restTo; at += 97)
                ASSERT_EQ(read.samples[at], 0.0f) << at;
            EXPECT_EQ(tokens(transcribe(read.samples, 44100, 120)), "8a1 4- 8e2");
        }
    }
}

// Where a pipe must be copied, the copy follows TMPDIR; a plain WAV needs none.
TEST(ReadSound, CopiesAPipeOnlyWhenItMustAndWhereTmpdirSays)
{
    Voice v;
    const std::vector<float> mono = synthesize(tonesOf("8a1 8e2", 120), v);
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv() may invalidate the text that getenv() pointed to. After it, the old
    // pointer tells only whether the variable was set.
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "/nonexistent/folder", 1);
    {
        // With TMPDIR naming a folder that is not there, reading all the samples shows that a
        // plain WAV needed no temporary file.
        Input wav(encodeSound(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100), true);
        EXPECT_EQ(readSound(wav.fd()).samples.size(), mono.size());
        // FLAC has to be copied from a pipe, so it must fail, and the message must name the folder
        // from TMPDIR and not some other one tried instead.
        Input flac(encodeSound(mono, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100), true);
        try {
            readSound(flac.fd());
            ADD_FAILURE() << "copied a pipe outside TMPDIR";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "Cannot create a temporary file in /nonexistent/folder");
        }
    }
    // Unset and empty are different states, so a variable that was not there before is removed
    // again.
    if (saved != nullptr)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(ReadSound, RefusesWhatIsNotSoundInWordsOfItsOwn)
{
    Voice v;
    const std::vector<float> mono = synthesize(tonesOf("8a1 8e2 4a2", 120), v);
    const std::string mp3 = encodeSound(mono, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100);
    struct Row {
        const char* what;
        // A std::string, as the bytes may hold zeros: the WAV header is given with its length of
        // 12, where a C string would end after 5.
        std::string bytes;
        const char* message;
    };
    // From no bytes at all to a format recognised but not decodable, so each of the three messages
    // is reached; the last two rows get past the check of the first bytes and fail later.
    const Row kTable[] = {
        {"nothing", "", "it is empty"},
        {"composer text", "8c2 8e2 4g2\n", "its first bytes are no sound format known"},
        {"a WAV header alone", std::string("RIFF\x10\0\0\0WAVE", 12), "the sound data is damaged or cut short"},
        {"the first 300 bytes of an MP3", mp3.substr(0, 300), "the sound data is damaged or cut short"},
    };
    for (const Row& r : kTable) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (pipe ? " from a pipe" : " from a file"));
            Input input(r.bytes, pipe);
            StandardError quiet;
            try {
                readSound(input.fd());
                ADD_FAILURE() << "read as sound";
            } catch (const NotSoundError& error) {
                EXPECT_STREQ(error.what(), r.message);
            }
            EXPECT_EQ(quiet.text(), "") << "the decoder's own messages are not shown";
        }
    }
}

TEST(ReadSound, StopsAtTheFirstBytesOfWhatIsNotSound)
{
    // 64 MiB of zeros from a pipe, far more than anyone needs to see that they are no sound.
    Input zeros(std::string(std::size_t{64} << 20, '\0'), true);
    EXPECT_THROW(readSound(zeros.fd()), NotSoundError);
    // Bytes the pipe had accepted but nobody read are counted too, so the limit of 1 MiB leaves
    // room for the pipe's own buffer. written() closes the reading end, which releases the writer
    // from the rest.
    EXPECT_LT(zeros.written(), std::size_t{1} << 20);
}

TEST(ReadSound, KeepsALowSampleRateForTheCallerToJudge)
{
    // One second at 3999 Hz, just under the lowest rate transcribe() takes: readSound() has to
    // report it as it is, and refusing it is left to the next step.
    const std::string wav = encodeSound(std::vector<float>(3999, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3999);
    Input input(wav, false);
    EXPECT_EQ(readSound(input.fd()).sampleRate, 3999);
}

