/*
 * Checks how played notes, given as onsets and ends in seconds, are turned into composer notes. A
 * melody in tokens is first turned into such timings, with gaps and small errors like a player's,
 * then written back and compared with the tokens it came from. Some tests give the tempo and
 * others leave it to be found; the rest cover long silences, refused input and the choice of a
 * single length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrena/melody.h"
#include "tavrena/rhythm.h"

namespace tavrena::rhythm {
namespace {

// A melody in composer tokens played at `tempo`: each note sounds for
// `sounding` of its length, and its onset is moved by the next of `offsets`
// (seconds, taken in turn).
std::vector<TimedNote> played(const std::string& tokens, double tempo, double sounding,
                              const std::vector<double>& offsets = {0})
{
    // Offsets must not be empty, since its size is the divisor below. A token that cannot be
    // parsed makes value() throw.
    std::vector<TimedNote> notes;
    std::istringstream in(tokens);
    double at = 0;
    std::size_t k = 0;
    for (std::string token; in >> token;) {
        const Note note = parseNote(token).value();
        // A whole note lasts 240 / tempo seconds, so a sixty-fourth lasts 3.75 / tempo: a quarter
        // at 120 is 16 * 3.75 / 120 = 0.5 s.
        const double seconds = note.sixtyFourths * 3.75 / tempo;
        if (!note.isPause()) {
            // Only sounding notes use up an offset. The offset moves the note's onset and end but
            // not the running time, so errors never add up.
            const double onset = at + offsets[k++ % offsets.size()];
            notes.push_back({onset, onset + seconds * sounding, note.semitone, 1});
        }
        at += seconds;
    }
    return notes;
}

std::string text(const Tune& tune)
{
    std::string out;
    for (const Note note : tune.notes) {
        if (!out.empty())
            out += ' ';
        appendNokiaToken(out, note);
    }
    return out;
}

std::string repeated(const std::string& bar, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        if (!out.empty())
            out += ' ';
        out += bar;
    }
    return out;
}

TEST(Rhythm, WritesWhatWasPlayed)
{
    const std::vector<double> late = {0, 0.015, -0.012, 0.008, -0.015};
    // A quarter at 100 lasts 0.6 s. Sounding for 0.45 of it leaves 0.33 s of silence, nearer to an
    // eighth than to nothing, hence 8c1 8-; the last note has no pause after it because nothing
    // follows. With the late offsets two neighbours can be 27 ms off against each other, while an
    // eighth at 140 lasts 214 ms. The repeated bar has five notes, 200 in all.
    const struct {
        const char* name;
        std::string tokens;
        double tempo;
        double sounding;
        std::vector<double> offsets;
        std::string expected; // the tokens when empty
    } kTable[] = {
        {"the small gap a player leaves between notes is no pause", "8e2 8e2 8e2 4c2 8d2 8d2 8d2 4b1", 120, 0.9, {0}, ""},
        {"a note that stops halfway leaves a pause", "4c1 4d1 4e1 4c1", 100, 0.45, {0}, "8c1 8- 8d1 8- 8e1 8- 8c1"},
        {"written rests stay", "4c1 4- 8d1 8e1 2- 4f1 4g1", 120, 0.95, {0}, ""},
        {"dotted notes and sixteenths", "4.a1 8a1 16#g1 16a1 8b1 4c2 8- 8e2 2a1", 100, 0.9, {0}, ""},
        {"onsets up to 15 ms off", "8c1 8d1 8e1 8f1 4g1 4g1 8a1 8a1 8a1 8a1 2g1", 140, 0.9, late, ""},
        {"a fast run of sixteenths", "16c1 16d1 16e1 16f1 16g1 16a1 16b1 16c2 4c2", 200, 0.9, {0}, ""},
        {"decided the same far beyond the notes kept for deciding", repeated("8c1 8d1 4e1 8- 8e1 4d1", 40), 120, 0.9,
         late, ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        const std::vector<TimedNote> notes = played(row.tokens, row.tempo, row.sounding, row.offsets);
        const Written written = write(notes, static_cast<int>(row.tempo));
        EXPECT_EQ(text(written.tune), row.expected.empty() ? row.tokens : row.expected);
        EXPECT_EQ(written.tune.tempo, static_cast<int>(row.tempo));
        // Each played note must have its place in the tune. The sizes are checked first because
        // noteAt is used as an index below.
        ASSERT_EQ(written.noteAt.size(), notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ(written.tune.notes[written.noteAt[i]].semitone, notes[i].semitone);
    }
}

// The tempo found is the one written, not twice or half of it, and the
// lengths with it.
TEST(Rhythm, FindsTheTempo)
{
    const struct {
        const char* name;
        std::string tokens;
        double tempo;
    } kTable[] = {
        {"quarters at 120", "4e2 4e2 4f2 4g2 4g2 4f2 4e2 4d2 4c2 4c2 4d2 4e2 4.e2 8d2 2d2", 120},
        {"eighths and quarters at 90", "8c1 8d1 8e1 8f1 4g1 4g1 8a1 8a1 8a1 8a1 2g1", 90},
        {"quarters at 160", "4c1 4e1 4g1 2.c2 4b1 4a1 4g1 2.e1", 160},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        // Tempo 0 asks write() to find the tempo itself. It may be 3 % off, 3.6 at 120, but the
        // lengths must be exact.
        const Written written = write(played(row.tokens, row.tempo, 0.9), 0);
        EXPECT_NEAR(written.tune.tempo, row.tempo, row.tempo * 0.03);
        EXPECT_EQ(text(written.tune), row.tokens);
    }
}

// Ten seconds of silence at 120 are twenty quarters: a ringtone has no use
// for them, and the pauses written stop at four whole notes.
TEST(Rhythm, CutsALongSilence)
{
    const std::vector<TimedNote> notes = {{0, 0.5, 0, 1}, {10.5, 11, 2, 1}};
    const Tune tune = write(notes, 120).tune;
    ASSERT_GE(tune.notes.size(), 3u);
    EXPECT_EQ(nokiaToken(tune.notes.front()), "4c1");
    EXPECT_EQ(nokiaToken(tune.notes.back()), "4d1");
    // The silence may be split, since one note holds at most a dotted whole, 96 sixty-fourths.
    // Uncut it would come to 320; the sum must lie within 192 and 256.
    int pause = 0;
    for (std::size_t i = 1; i + 1 < tune.notes.size(); ++i) {
        EXPECT_TRUE(tune.notes[i].isPause());
        pause += tune.notes[i].sixtyFourths;
    }
    EXPECT_LE(pause, 4 * 64);
    EXPECT_GE(pause, 3 * 64);
}

TEST(Rhythm, RefusesWhatItCannotWrite)
{
    const std::vector<TimedNote> one = {{0, 0.5, 0, 1}};
    EXPECT_THROW(write({}, 120), std::invalid_argument);
    EXPECT_THROW(write(one, kMinTempo - 1), std::invalid_argument);
    EXPECT_THROW(write(one, kMaxTempo + 1), std::invalid_argument);
    // The same note at a valid tempo is written, so the refusals above come from the tempo.
    EXPECT_EQ(text(write(one, 120).tune), "4c1");
}

TEST(Rhythm, LengthWithinLeavesNoSixtyFourth)
{
    // The longest length that fits is taken unless it leaves a single sixty-fourth, which no note
    // can fill. For 7 a dotted sixteenth (6) would leave 1, so it is 4, leaving 3; for 5 it is 3,
    // leaving 2. Only 1 itself is rounded up, to 2.
    const struct {
        unsigned sixtyFourths;
        unsigned length;
    } kTable[] = {{1, 2}, {2, 2}, {4, 4}, {5, 3}, {7, 4}, {64, 64}, {95, 64}, {100, 96}, {300, 96}};
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.sixtyFourths);
        EXPECT_EQ(lengthWithin(row.sixtyFourths), row.length);
    }
}

} // namespace
} // namespace tavrena::rhythm
