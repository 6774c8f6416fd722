/*
 * Checks the path from composer text to sound. The text reader is tested first, through a handler
 * that turns its calls into a string. Rendered melodies are then taken apart as WAV bytes: the
 * header's fields, exact sample counts, pitch, the purity of the tone, and level and fades. The
 * last tests hold live playback to the file, by pulling the sound in uneven pieces and by asking
 * which token sounds at a given sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "samples.h"
#include "wavrender.h"
#include "tavrena/melody.h"
#include "tavrena/nokia.h"
#include "tavrena/render.h"
#include "tavrena/soundingnote.h"
#include "tavrena/wav.h"

namespace tavrena {
namespace {

using test::render;

// Reads a little-endian number of up to four bytes. The cast to unsigned char comes first because
// a negative char would be sign-extended and set the higher bits as well.
std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

std::vector<std::int16_t> samplesOf(std::string_view wav)
{
    std::vector<std::int16_t> samples;
    // Skips the 44 bytes of header. The cast brings the sign back: 0xFFFE becomes -2.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(le(wav, at, 2)));
    return samples;
}

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// What a scan finds, as text: "13/8" a note, "-/24" a pause,
// "!2:9:8c#2" a refused token at line 2, column 9.
struct Events final : MelodyHandler {
    void note(Note n) override
    {
        add((n.isPause() ? std::string("-") : std::to_string(n.semitone)) + "/" + std::to_string(n.sixtyFourths));
        notes.push_back(n);
    }
    void error(std::size_t line, std::size_t column, std::string_view) override
    {
        add("!" + std::to_string(line) + ":" + std::to_string(column) + ":" + std::string(scanner->text()));
    }
    void add(const std::string& event) { text += (text.empty() ? "" : " ") + event; }

    // The refused token's text is asked of the reader, so this has to be set before the first
    // feed. It points to a local of scan() and must not be followed once that has returned.
    const NokiaReader* scanner = nullptr;
    std::string text;
    std::vector<Note> notes;
};

Events scan(std::string_view text, std::size_t chunk = 4096)
{
    Events events;
    NokiaReader scanner(events);
    events.scanner = &scanner;
    for (std::size_t at = 0; at < text.size(); at += chunk)
        scanner.feed(text.substr(at, chunk));
    // A token at the very end has no separator behind it and could still go on, so only finish()
    // can settle it.
    scanner.finish();
    return events;
}

TEST(StrictReading, ReportsEachBadTokenWhereItStandsInTheLineAsRead)
{
    static const struct {
        const char* what;
        std::string_view text;
        const char* events;
    } kTable[] = {
        {"notes and pauses", "8#c2 4.-\r\n32b3", "13/8 -/24 35/2"},
        {"sharp after the letter", "8c2 8c2 8c#2", "12/8 12/8 !1:9:8c#2"},
        {"column counts the leading blanks", "\t 8c2  8x2 ", "12/8 !1:8:8x2"},
        {"blank lines and doubled spaces are skipped", "\n  \n8c2   4-\n\n", "12/8 -/16"},
        {"every line break kind", "x\r\ny\rz\n\rw", "!1:1:x !2:1:y !3:1:z !5:1:w"},
        {"all bad tokens, in order", "8e#1 4-\n8c9 zz 8c1", "!1:1:8e#1 -/16 !2:1:8c9 !2:5:zz 0/8"},
        {"tabs and no-break spaces separate", "8a1\xa0 8e2\t4-\xa0\xa0" "x\xa0", "9/8 16/8 -/16 !1:14:x"},
        {"other control bytes separate", "\x0c" "8c1\x1a" "4-\x01", "0/8 -/16"},
        {"bytes above 127 belong to tokens", "8c1\xe9 \xff", "!1:1:8c1\xe9 !1:6:\xff"},
        {"a zero byte ends the text", std::string_view("8c1\0 zz\n", 8), "0/8"},
        {"a zero byte ends a token", std::string_view("8c1 8x\0x", 8), "0/8 !1:5:8x"},
        {"a byte-order mark at the start is skipped", "\xef\xbb\xbf" "8c1 8x", "0/8 !1:5:8x"},
        {"a byte-order mark elsewhere is a token", "8c1 \xef\xbb\xbf", "0/8 !1:5:\xef\xbb\xbf"},
        {"the start of a mark is a token", "\xef\xbb 8c1", "!1:1:\xef\xbb 0/8"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(scan(row.text).text, row.events);
        // Single bytes split CR LF and the byte-order mark between feeds, so the reader has to
        // carry its state across them.
        EXPECT_EQ(scan(row.text, 1).text, row.events) << "fed a byte at a time";
    }
}

// Memory holds no line: a token of any length is kept to its first bytes,
// its position and length counted.
TEST(StrictReading, KeepsOnlyTheStartOfAHugeToken)
{
    struct Where final : MelodyHandler {
        void note(Note) override { ++notes; }
        void error(std::size_t line, std::size_t column, std::string_view) override
        {
            text = scanner->text();
            at = {line, column, scanner->tokenOffset(), scanner->tokenLength()};
        }
        const NokiaReader* scanner = nullptr;
        int notes = 0;
        std::string text;
        std::array<std::uint64_t, 4> at{};
    };
    const std::string huge = "4c1 4-\r\n  8d2 " + std::string(3'000'000, 'x') + "y 8e3";
    // The sizes give many feeds with the token running through them, the whole text of 3,000,019
    // bytes at once, and tiny pieces that also cut the ordinary notes.
    for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{4'000'000}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        Where where;
        NokiaReader s(where);
        where.scanner = &s;
        for (std::size_t at = 0; at < huge.size(); at += chunk)
            s.feed(std::string_view(huge).substr(at, chunk));
        s.finish();
        // The pause counts as a note, and 8e3 shows that reading goes on after the huge token.
        EXPECT_EQ(where.notes, 4);
        EXPECT_EQ(where.text, std::string(NokiaReader::kKeptTokenBytes, 'x'));
        EXPECT_EQ(where.at, (std::array<std::uint64_t, 4>{2, 7, 14, 3'000'001}));
    }
}

TEST(Render, TransposedNotesMustStayAudible)
{
    // 35 is b3. Raised by 17 semitones it sounds at about 10,548 Hz, below 11,025, half the sample
    // rate; one semitone more gives about 11,176 Hz.
    EXPECT_TRUE(isAudible(35, 17, kSampleRate));
    EXPECT_FALSE(isAudible(35, 18, kSampleRate));
    EXPECT_FALSE(isAudible(35, 0, 7000)) << "b3 is above half of 7000";
    StringSink sink;
    EXPECT_THROW(MelodyRenderer(sink, kDefaultTempo, 0, kMaxTranspose + 1), std::out_of_range);
}

TEST(Wav, HeaderFields)
{
    const std::string h = wavHeader(1000);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own field and the four bytes before it, hence 36 and not 44 on
    // top of the data.
    EXPECT_EQ(le(h, 4, 4), 36u + 2000u);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(h, 16, 4), 16u);     // fmt chunk size
    EXPECT_EQ(le(h, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(h, 22, 2), 1u);      // mono
    EXPECT_EQ(le(h, 24, 4), 22050u);  // sample rate
    EXPECT_EQ(le(h, 28, 4), 44100u);  // bytes a second
    EXPECT_EQ(le(h, 32, 2), 2u);      // bytes a frame
    EXPECT_EQ(le(h, 34, 2), 16u);     // bits a sample
    EXPECT_EQ(h.substr(36, 4), "data");
    EXPECT_EQ(le(h, 40, 4), 2000u);

    // The size field is full at this count: one more sample would add 2 to 0xFFFFFFFE and wrap to
    // 0.
    EXPECT_EQ(le(wavHeader(kMaxWavSamples), 4, 4), 0xFFFFFFFFu - 1);
}

TEST(Wav, RefusesToWriteOtherThanWhatTheHeaderAnnounced)
{
    StringSink sink;
    // The sink is used again below, where the bytes from 44 on must be the samples, so the refused
    // writer must not have written to it.
    EXPECT_THROW(WavWriter(sink, kMaxWavSamples + 1), Error);

    WavWriter writer(sink, 3);
    const std::int16_t two[] = {1, -2};
    writer.write(two);
    // One of the three samples is missing here, and two more would make four. Both refusals have
    // to leave the writer as it was, so that a single sample and a second finish() still complete
    // the file.
    EXPECT_THROW(writer.finish(), Error);
    EXPECT_THROW(writer.write(two), Error);
    writer.write(std::span(two, 1));
    writer.finish();
    EXPECT_EQ(sink.text.substr(44), std::string_view("\x01\x00\xfe\xff\x01\x00", 6));
}

TEST(Render, EachNoteTakesItsExactLength)
{
    std::string thousandShortest;
    for (int i = 0; i < 1000; ++i)
        thousandShortest += i % 2 ? "32c3 " : "32- ";
    // A sixty-fourth lasts 82,687.5 / tempo samples. The second row has 114 of them at 1,378.125,
    // which is 157,106.25. At 900 a thirty-second takes 183.75; rounding each to 184 would make a
    // thousand of them 250 samples too long, so the fractions must be carried from note to note.
    static const struct {
        const char* what;
        std::string melody;
        int tempo;
        std::uint32_t samples;
    } kTable[] = {
        {"a quarter at the default tempo is 0.6 s", "4c1", 100, 13230},
        {"every duration, dotted, a pause", "4c1 4- 8.e2 16#f3 32- 1a1", 60, 157106},  // 7.125 s
        {"the longest note at the slowest tempo", "1.c1", 25, 317520},                    // 14.4 s
        {"183.75 samples each, without drift", thousandShortest, 900, 183750},
        {"nothing", "", 100, 0},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const std::string wav = render(row.melody, row.tempo);
        EXPECT_EQ(le(wav, 40, 4), 2 * row.samples);
        EXPECT_EQ(wav.size(), 44 + 2 * std::size_t{row.samples});
    }
}

TEST(Render, TempoChangesBetweenTunesJoinTheirStretches)
{
    // Each stretch is rounded on its own, so the melody is exactly the two
    // stretches rendered apart, one after the other.
    const std::string first = "8a1 32- 16.#c2";
    const std::string second = "4c2 32e3";
    const Events one = scan(first);
    const Events two = scan(second);
    std::uint64_t firstLength = 0;
    std::uint64_t secondLength = 0;
    for (const Note n : one.notes)
        firstLength += n.sixtyFourths;
    for (const Note n : two.notes)
        secondLength += n.sixtyFourths;
    StringSink sink;
    // The total is given in samples because sixty-fourths cannot be converted at one tempo here.
    // The first stretch is 16 sixty-fourths at 1,312.5 samples, 21,000; the second 18 at 91.875,
    // which is 1,653.75 and has to be rounded.
    MelodyRenderer renderer(sink, 63, TotalSamples{samplesAt(firstLength, 63) + samplesAt(secondLength, 900)});
    for (const Note n : one.notes)
        renderer.play(n);
    // Must come after the last note of the first tune and before the next one, as it ends the
    // stretch that is rounded together.
    renderer.tempo(900);
    for (const Note n : two.notes)
        renderer.play(n);
    renderer.finish();

    std::vector<std::int16_t> joined = samplesOf(render(first, 63));
    const std::vector<std::int16_t> after = samplesOf(render(second, 900));
    joined.insert(joined.end(), after.begin(), after.end());
    EXPECT_EQ(samplesOf(sink.text), joined);
    EXPECT_EQ(le(sink.text, 40, 4), 2 * joined.size());
}

// The frequency of a note's steady part.
double measuredPitch(const std::vector<std::int16_t>& s)
{
    // Leaves out twice the fade at both ends, where the changing level would disturb the
    // measurement.
    return test::pitch(s, 2 * MelodySound::kFadeSamples, s.size() - 2 * MelodySound::kFadeSamples, kSampleRate);
}

std::vector<std::int16_t> renderTransposed(std::string_view melody, int transpose)
{
    const Events events = scan(melody);
    std::uint64_t length = 0;
    for (const Note n : events.notes)
        length += n.sixtyFourths;
    StringSink sink;
    // At tempo 60 a quarter lasts one second, so the single quarters rendered here give 22,050
    // samples.
    MelodyRenderer renderer(sink, 60, length, transpose);
    for (const Note n : events.notes)
        renderer.play(n);
    renderer.finish();
    return samplesOf(sink.text);
}

TEST(Render, PitchIsTheHandsetsEqualTemperamentFromA880)
{
    // a1 is semitone 9 and sounds at 880 Hz, each semitone multiplying by the twelfth root of 2:
    // c1 is 880 * 2^(-9/12) = 523.251. The tolerance of 0.2 % is far below the 6 % between
    // neighbouring semitones.
    static const struct {
        const char* note;
        int transpose;
        double hertz;
    } kTable[] = {
        {"4a1", 0, 880.0},     {"4c1", 0, 523.251},   {"4#c2", 0, 1108.731}, {"4c3", 0, 2093.005},
        {"4b3", 0, 3951.066},  {"4a1", -12, 440.0},   {"4a1", 3, 1046.502},  {"4c1", -24, 130.813},
        {"4b3", 17, 10548.08},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.note) + " transposed by " + std::to_string(row.transpose));
        const std::vector<std::int16_t> samples = renderTransposed(row.note, row.transpose);
        ASSERT_EQ(samples.size(), 22050u);
        EXPECT_NEAR(measuredPitch(samples), row.hertz, row.hertz * 0.002);
    }
}

// In place, for a power-of-two length.
void fft(std::vector<std::complex<double>>& a)
{
    // An iterative radix-2 transform: the values are first put in bit-reversed order, then blocks
    // of 2, 4, 8 and so on are combined. Both halves rely on the length being a power of two.
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds 1 to j with its bits mirrored, carrying from the top bit down. For a length of 8, j
        // goes 4, 2, 6, 1 while i goes 1, 2, 3, 4. Swapping only when i is smaller keeps a pair
        // from being swapped back.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                // Both inputs are read before either is overwritten, which is what lets the
                // transform work in place.
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// A square wave sampled naively folds its harmonics above half the sample
// rate back as other tones: at b3, the 5th harmonic would sound at 2.3 kHz.
TEST(Render, NoToneButTheNotesHarmonics)
{
    // The rows range from a low note, with many harmonics below half the sample rate, to b3 raised
    // by 17, where even the second harmonic lies above it.
    static const struct {
        const char* note;
        int transpose;
    } kTable[] = {{"4b3", 0}, {"4#f3", 0}, {"4c1", 0}, {"4c1", -24}, {"4b3", 17}};
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.note) + " transposed by " + std::to_string(row.transpose));
        const std::vector<std::int16_t> samples = renderTransposed(row.note, row.transpose);
        constexpr std::size_t kPoints = 8192;
        std::vector<std::complex<double>> spectrum(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            // Blackman-Harris: its side lobes lie 92 dB down, below what is measured.
            const double x = 2 * std::numbers::pi * static_cast<double>(i) / kPoints;
            const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            // 4,000 samples in, the onset is over, and 4,000 + 8,192 stays well within the 22,050
            // of a quarter.
            spectrum[i] = window * samples[4000 + i];
        }
        fft(spectrum);
        const double f = frequencyOf(parseNote(row.note)->semitone + row.transpose);
        // About 2.69 Hz. The lowest note, 130.8 Hz, has its harmonics some 48 bins apart, so
        // leaving out five bins either side still tests most of the range.
        const double binHertz = static_cast<double>(kSampleRate) / kPoints;
        double fundamental = 0;
        double other = 0;
        // The input is real, so the upper half only mirrors the lower. Bin 0, the constant part,
        // is left out.
        for (std::size_t bin = 1; bin < kPoints / 2; ++bin) {
            const double energy = std::norm(spectrum[bin]);
            const double harmonic = static_cast<double>(bin) * binHertz / f;
            // The window's main lobe spans four bins either side of a tone.
            const bool onHarmonic = std::abs(harmonic - std::round(harmonic)) * f < 5 * binHertz && harmonic > 0.5;
            // Energy on higher harmonics belongs to the wave and goes to neither sum. What lies
            // between the harmonics, or below half the fundamental, counts as foreign.
            if (onHarmonic && std::round(harmonic) == 1)
                fundamental += energy;
            else if (!onHarmonic)
                other += energy;
        }
        // These are sums of energy, so -40 dB allows one ten-thousandth of the fundamental.
        EXPECT_LT(10 * std::log10(other / fundamental), -40);
    }
}

TEST(Render, ModerateLevelAndFadesBetweenEqualNotes)
{
    std::string everyNote;
    for (const char* letter : {"c", "#c", "d", "#d", "e", "f", "#f", "g", "#g", "a", "#a", "b"})
        for (const char* octave : {"1", "2", "3"})
            everyNote += std::string("16") + letter + octave + " ";
    const std::vector<std::int16_t> all = samplesOf(render(everyNote, 120));
    const auto [low, high] = std::minmax_element(all.begin(), all.end());
    // A square wave's fundamental is 4 / pi, about 1.27, times as high as the wave itself. At b3
    // the third harmonic, 11,853 Hz, is above half the sample rate, so the bare fundamental is
    // left and can reach that height. The 1 added below allows for rounding.
    const double peak = 4 / std::numbers::pi * MelodySound::kLevel;
    EXPECT_GE(*high, 0.3 * 32767);
    EXPECT_LE(*high, peak + 1);
    EXPECT_GE(*low, -peak - 1);

    // Two equal notes: the wave fades to silence at the boundary and at both
    // ends, so they are heard as two and nothing clicks.
    const std::vector<std::int16_t> two = samplesOf(render("8a1 8a1", 100));
    // 6,615 samples, the length of one eighth at 100.
    const std::size_t boundary = samplesAt(8, 100);
    ASSERT_EQ(two.size(), 2 * boundary);
    const double quiet = 0.05 * peak;
    for (const std::size_t at : {std::size_t{0}, boundary - 2, boundary - 1, boundary, boundary + 1, two.size() - 1}) {
        SCOPED_TRACE(at);
        EXPECT_LE(std::abs(two[at]), quiet);
    }
    const auto loudest = [&](std::size_t from, std::size_t to) {
        int m = 0;
        for (std::size_t i = from; i < to; ++i)
            m = std::max(m, std::abs(int{two[i]}));
        return m;
    };
    // The dip has to be 40 samples wide, not just touch zero at the boundary, where any wave may
    // cross it. The middle of the note is the counterpart: 100 samples hold about four periods of
    // a1, so the full level must show up there.
    EXPECT_LE(loudest(boundary - 20, boundary + 20), 0.25 * MelodySound::kLevel);
    EXPECT_GE(loudest(boundary / 2, boundary / 2 + 100), 0.95 * MelodySound::kLevel);
}

// Live playback pulls the sound in whatever pieces the device asks for; the
// samples must be those of the WAV file.
TEST(Render, PulledInAnyPiecesGivesTheWavFilesSamples)
{
    const std::string melody = "8a1 8a1 4.- 16#c2\n32b3 1c1\t2.#g2 32- 8e3";
    const std::vector<std::int16_t> wav = samplesOf(render(melody, 100));
    // The sizes are taken in turn, so 7 and 333 alternate and the ends of pieces fall all over the
    // notes and fades.
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{1}, {7, 333}, {4096}, {1, 2, 3, 5000}}) {
        SCOPED_TRACE(testing::PrintToString(pieces));
        TextNotes notes(melody);
        MelodySound sound(notes, 100);
        std::vector<std::int16_t> pulled;
        for (std::size_t i = 0;; ++i) {
            std::vector<std::int16_t> piece(pieces[i % pieces.size()]);
            const std::size_t got = sound.read(piece);
            pulled.insert(pulled.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
            // A short read is the only sign of the end. The melody has 168 sixty-fourths, 138,915
            // samples: pieces of 4,096 end with one of 3,747, while pieces of 1 come out even and
            // need another read that gives 0.
            if (got < piece.size())
                break;
        }
        EXPECT_EQ(pulled, wav);
        std::int16_t more[4];
        // Reading on after the end must go on giving nothing.
        EXPECT_EQ(sound.read(more), 0u);
    }
}

// Where the mark goes at given times: each token from the sample where the
// sound starts it, wherever it stands in the text.
TEST(SoundingNote, TokenAtGivenSamples)
{
    struct Case {
        // The tokens of a row are flat: three numbers for a sample within the melody, a single -1
        // for one past its end.
        const char* name;
        std::string_view text;
        std::vector<std::uint64_t> samples;
        // index, offset and length of the token at each sample; -1 once over.
        std::vector<int> tokens;
    };
    // An eighth at tempo 100 lasts 6,615 samples, a quarter 13,230.
    const Case kTable[] = {
        {"first and last samples of each", "8c2 4- 8e2", {0, 6614, 6615, 19844, 19845, 26459, 26460},
         {0, 0, 3, 0, 0, 3, 1, 4, 2, 1, 4, 2, 2, 7, 3, 2, 7, 3, -1}},
        {"lines, tabs and no-break spaces between", "\t8c2\r\n\r\n 8.#d2\xa0" "32g3", {0, 6615, 16600, 18191},
         {0, 1, 3, 1, 9, 5, 2, 15, 4, -1}},
        {"jumping over notes", "32c1 32d1 32e1 32f1 1g1", {6615, 59534, 59535}, {4, 20, 3, 4, 20, 3, -1}},
        {"no notes", " \r\n", {0}, {-1}},
    };
    for (const Case& c : kTable) {
        SCOPED_TRACE(c.name);
        TextNotes notes(c.text);
        // One follower serves the whole row, and the samples asked for only go up.
        SoundingNote follow(notes, kDefaultTempo);
        std::vector<int> got;
        for (const std::uint64_t sample : c.samples) {
            const std::optional<SoundingNote::Token> token = follow.at(sample);
            if (!token) {
                got.push_back(-1);
                continue;
            }
            // The token's own bounds must agree with the sample asked for, beyond the three
            // numbers in the table.
            EXPECT_TRUE(token->start <= sample && sample < token->end) << sample;
            got.insert(got.end(), {static_cast<int>(token->index), static_cast<int>(token->offset),
                                   static_cast<int>(token->length)});
        }
        EXPECT_EQ(got, c.tokens);
    }
}

} // namespace
} // namespace tavrena
