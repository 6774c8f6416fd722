/*
 * Builds MIDI files in memory, reads them back and compares the tune found as composer tokens.
 * melody() turns tokens into timed notes, other generators add the parts around them,
 * trackEvents() writes notes as a track body, and smf() wraps the bodies in chunks. tokens() then
 * runs the reader and gives either the tune or the error as one string, so both kinds of result
 * fit the same tables. Times are in ticks and scale with the ticks a quarter, and random offsets
 * come from given seeds. Later tests cover the voice list, files read from disk and the output of
 * MidiWriter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/melody.h"
#include "tavrena/midi.h"
#include "tavrena/midiin.h"
#include "tavrena/nokia.h"

namespace tavrena::midiin {
namespace {

// A tiny Standard MIDI File writer, so that each case shows its file.

std::string quantity(std::uint32_t v)
{
    // Seven bits go into each byte, the highest first, with the top bit set on all but the last
    // byte. 200 gives 0x48 here, then 0x81 in front of it. Making the last byte before the loop
    // lets 0 come out as one zero byte.
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

std::string be(std::uint32_t v, int bytes)
{
    std::string out;
    // The shift is signed so that it can fall below 0 and end the loop. Two bytes of 480, which is
    // 0x1E0, come out as 0x01 0xE0; bits above the width asked for are dropped.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

struct N {
    std::uint32_t start;
    std::uint32_t length;
    int key;
    // Counted from 0, as the status byte holds it, while Choice and Voice count from 1: a note
    // with 9 here is found with .channel = 10.
    int channel = 0;
};

// A timed event; at one tick, ends go before starts.
struct Event {
    std::uint32_t tick;
    // Breaks ties at one tick: 0 for the end of a note, 1 for its start, and 2 for the tempo
    // changes that the tables add, which therefore follow both.
    int order;
    std::string data;
};

std::string meta(int type, std::string_view data)
{
    // The length counts the data alone, without the type byte or itself, and is a variable-length
    // quantity like a delta time.
    return bytes({0xFF, type}) + quantity(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

// The event holds microseconds a quarter, so 96 a minute becomes 625000; a fraction is dropped.
// Three bytes hold at most 16777215, which means that bpm must be 4 or more: 3 would need
// 20000000.
std::string tempoMeta(int bpm) { return meta(0x51, be(60000000 / static_cast<std::uint32_t>(bpm), 3)); }

// An event at delta time 0.
std::string now(const std::string& event) { return '\0' + event; }

// The notes as note on and note off (a note on at velocity 0 for channel 1,
// a real note off for the others), after the events of `head`, their delta
// times included, with `extra` events placed in time.
std::string trackEvents(const std::vector<N>& notes, const std::string& head = "", std::vector<Event> extra = {},
                        bool endOfTrack = true)
{
    std::vector<Event> events = std::move(extra);
    for (const N& n : notes) {
        events.push_back(Event{n.start, 1, bytes({0x90 | n.channel, n.key, 100})});
        events.push_back(Event{n.start + n.length, 0,
                               n.channel == 0 ? bytes({0x90, n.key, 0}) : bytes({0x80 | n.channel, n.key, 64})});
    }
    // Ends before starts means that a key struck twice in a row is released before it sounds
    // again. The sort is stable so that notes of a chord stay in the order in which the caller
    // gave them.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::string out = head;
    // From here on the name means the running tick and hides the function now().
    std::uint32_t now = 0;
    for (const Event& e : events) {
        // The file stores the distance from the event before, not the tick itself. The subtraction
        // is unsigned and relies on the sort above. The events of the head are not counted, so a
        // delay written there would move every note; the callers use 0.
        out += quantity(e.tick - now) + e.data;
        now = e.tick;
    }
    // Without the closing event a caller can append raw bytes that are still read as part of the
    // track, as the error cases do.
    if (endOfTrack)
        out += '\0' + meta(0x2F, "");
    return out;
}

std::string chunk(std::string_view id, const std::string& body)
{
    // The length covers the body and not these 8 bytes. A header chunk with a 6-byte body
    // therefore ends at byte 14, where the first track chunk starts, and the events of that track
    // start at byte 22. The positions in the expected errors rest on this.
    return std::string(id) + be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string smf(int format, int division, const std::vector<std::string>& tracks, int announced = -1)
{
    // The track count in the header is the true one unless the caller announces another, which
    // lets a file promise more tracks than follow.
    std::string out = chunk("MThd", be(static_cast<std::uint32_t>(format), 2) +
                                        be(static_cast<std::uint32_t>(announced < 0 ? tracks.size() : announced), 2) +
                                        be(static_cast<std::uint32_t>(division), 2));
    for (const std::string& t : tracks)
        out += chunk("MTrk", t);
    return out;
}

// A melody in composer tokens as notes from tick `from`, c1 sounding as MIDI
// note `c1`, each note held for `held` of its length.
std::vector<N> melody(std::string_view tokens, int tpq, int c1 = 60, double held = 1.0, int channel = 0,
                      std::uint32_t from = 0)
{
    std::vector<N> notes;
    std::uint32_t at = from;
    std::string text(tokens);
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        const auto note = parseNote(token);
        EXPECT_TRUE(note) << token;
        // A quarter is 16 sixty-fourths. Multiplying before dividing keeps short notes exact: a
        // dotted 32nd at 96 a quarter is 3 * 96 / 16 = 18 ticks.
        const auto length = static_cast<std::uint32_t>(note->sixtyFourths * tpq / 16);
        // Only the sounding part is shortened by `held`, never the step to the next note: at 0.9 a
        // quarter of 480 ticks sounds for 432 and leaves 48 silent. A pause adds no note and just
        // moves the time on. No note gets shorter than one tick.
        if (!note->isPause())
            notes.push_back(N{at, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(length * held)),
                              c1 + note->semitone, channel});
        at += length;
    }
    return notes;
}

// Moves every start and end by up to `ticks` either way, the same draw for a run.
std::vector<N> jitter(std::vector<N> notes, int ticks, unsigned seed)
{
    // The standard fixes the numbers of mt19937 but not how the distribution maps them, so a seed
    // repeats its draws with one standard library and may give others with another.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> by(-ticks, ticks);
    for (N& n : notes) {
        const int s = by(random);
        const int e = by(random);
        // The extra `ticks` shifts the whole part later, so that a note at tick 0 drawn early does
        // not fall before the start of the file. With 5 ticks, a note ends up 0 to 10 ticks after
        // its written place.
        n.start = static_cast<std::uint32_t>(std::max(0, static_cast<int>(n.start) + s + ticks));
        // The length takes the difference of the two draws, so that the end moves by its own draw
        // and not by that of the start: 480 ticks with +3 and -2 become 475.
        n.length = static_cast<std::uint32_t>(std::max(1, static_cast<int>(n.length) + e - s));
    }
    return notes;
}

std::vector<N> operator+(std::vector<N> a, const std::vector<N>& b)
{
    // The result is not in order of time, and need not be, since trackEvents() sorts its events.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// This tune and kTwinkle last 16 quarters, which is four bars, and the parts set beside them are
// mostly asked for in four bars too. kJacques lasts 24 quarters, or six bars, and the pad and the
// bass beside it run for seven, so they outlast the tune.
constexpr std::string_view kOde = "4e1 4e1 4f1 4g1 4g1 4f1 4e1 4d1 4c1 4c1 4d1 4e1 4.e1 8d1 2d1";
constexpr std::string_view kJacques = "4c1 4d1 4e1 4c1 4c1 4d1 4e1 4c1 4e1 4f1 2g1 4e1 4f1 2g1 "
                                      "8g1 8a1 8g1 8f1 4e1 4c1 8g1 8a1 8g1 8f1 4e1 4c1";
constexpr std::string_view kTwinkle = "4c1 4c1 4g1 4g1 4a1 4a1 2g1 4f1 4f1 4e1 4e1 4d1 4d1 2c1";

// Accompaniment bar by bar in C (I IV V I), four quarters a bar, `bars` of them.
const int kChords[4][3] = {{48, 52, 55}, {48, 53, 57}, {47, 50, 55}, {48, 52, 55}};

std::vector<N> blockChords(int tpq, int bars, int channel, int lift = 12)
{
    std::vector<N> notes;
    for (int bar = 0; bar < bars; ++bar) {
        // Two half-note chords a bar, on beats 0 and 2. With the usual lift of 12 the keys run
        // from 59 to 69; with 24 they reach 81 and come out above a tune whose c1 is key 72.
        for (int beat = 0; beat < 4; beat += 2) {
            for (int k : kChords[bar % 4])
                notes.push_back(N{static_cast<std::uint32_t>((bar * 4 + beat) * tpq), static_cast<std::uint32_t>(2 * tpq),
                                  k + lift, channel});
        }
    }
    return notes;
}

std::vector<N> bass(int tpq, int bars, int channel)
{
    std::vector<N> notes;
    for (int bar = 0; bar < bars; ++bar) {
        // Even beats take the lowest note of the chord and odd beats the highest, both an octave
        // down: 36 and 43 in the first bar. A tenth of each quarter stays silent.
        for (int beat = 0; beat < 4; ++beat)
            notes.push_back(N{static_cast<std::uint32_t>((bar * 4 + beat) * tpq), static_cast<std::uint32_t>(tpq * 9 / 10),
                              kChords[bar % 4][beat % 2 ? 2 : 0] - 12, channel});
    }
    return notes;
}

std::vector<N> arpeggio(int tpq, int bars, int channel)
{
    std::vector<N> notes;
    for (int bar = 0; bar < bars; ++bar) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            static constexpr int kPattern[8] = {0, 1, 2, 3, 2, 1, 0, 1};
            const int* chord = kChords[bar % 4];
            const int step = kPattern[eighth];
            // Step 3 stands for the lowest chord note an octave up, as a chord has only three
            // notes. The first bar sounds as 60 64 67 72 67 64 60 64, so it goes above the 67 that
            // kOde reaches when its c1 is key 60.
            const int key = step == 3 ? chord[0] + 12 : chord[step];
            notes.push_back(N{static_cast<std::uint32_t>((bar * 8 + eighth) * tpq / 2), static_cast<std::uint32_t>(tpq / 2),
                              key + 12, channel});
        }
    }
    return notes;
}

// Channel 10, high: a triangle and a wood block on every eighth.
std::vector<N> drums(int tpq, int bars)
{
    std::vector<N> notes;
    // Channel 9 here is channel 10 to a user. Both keys lie above the 67 that kOde reaches from
    // key 60, so choosing by height alone would take these.
    for (int i = 0; i < bars * 8; ++i)
        notes.push_back(N{static_cast<std::uint32_t>(i * tpq / 2), static_cast<std::uint32_t>(tpq / 8), i % 2 ? 81 : 76, 9});
    return notes;
}

// Whole-note triads high above the tune, as strings hold them.
std::vector<N> pad(int tpq, int bars, int channel)
{
    std::vector<N> notes;
    for (int bar = 0; bar < bars; ++bar) {
        // All three keys last the whole bar. Raised by 36 they lie between 83 and 93, above each
        // tune that the tests set against them.
        for (int k : kChords[bar % 4])
            notes.push_back(N{static_cast<std::uint32_t>(bar * 4 * tpq), static_cast<std::uint32_t>(4 * tpq), k + 36, channel});
    }
    return notes;
}

// A bass walking by step in quarters, low.
std::vector<N> walkingBass(int tpq, int bars, int channel)
{
    static constexpr int kWalk[16] = {36, 38, 40, 41, 41, 40, 38, 36, 35, 36, 38, 35, 36, 38, 40, 43};
    std::vector<N> notes;
    // The walk is 16 quarters long and starts again after four bars, so any number of bars may be
    // asked for.
    for (int i = 0; i < bars * 4; ++i)
        notes.push_back(N{static_cast<std::uint32_t>(i * tpq), static_cast<std::uint32_t>(tpq), kWalk[i % 16], channel});
    return notes;
}

// The tune a third (in C major) below, as a second voice sings it.
std::vector<N> thirdBelow(std::vector<N> notes, int channel)
{
    // Starts and lengths stay as they are, so this voice moves in the same rhythm as the notes
    // passed in. Given the channel of the tune as well, the two become one voice of chords.
    for (N& n : notes) {
        const int pc = n.key % 12;
        n.key -= (pc == 0 || pc == 5 || pc == 7) ? 4 : 3;
        n.channel = channel;
    }
    return notes;
}

// Chords strummed down a guitar: each string a few ticks after the last.
std::vector<N> strummed(int tpq, int bars, int channel)
{
    std::vector<N> notes;
    for (int bar = 0; bar < bars; ++bar) {
        for (int beat = 0; beat < 4; ++beat) {
            std::uint32_t at = static_cast<std::uint32_t>((bar * 4 + beat) * tpq);
            for (int k : kChords[bar % 4]) {
                notes.push_back(N{at, static_cast<std::uint32_t>(tpq * 3 / 4), k + 12, channel});
                // The keys of a chord are listed from low to high, so the top one enters last: at
                // 480 a quarter the three start 0, 12 and 24 ticks after the beat. Their ends are
                // spread in the same way, as all have one length.
                at += static_cast<std::uint32_t>(tpq / 40);
            }
        }
    }
    return notes;
}

std::string text(const std::vector<Note>& notes)
{
    std::string out;
    for (const Note& n : notes) {
        if (!out.empty())
            out += ' ';
        appendNokiaToken(out, n);
    }
    return out;
}

std::string tokens(std::string_view file, Choice choice = {})
{
    // Turning a MidiError into text lets one string comparison check tunes and failures alike; the
    // "! " keeps a message from being mistaken for tokens. Any other exception passes through and
    // fails the test that called.
    try {
        return text(readSong(file, choice).tune.notes);
    } catch (const MidiError& e) {
        return std::string("! ") + e.what();
    }
}

TEST(MidiIn, FindsTheTuneAndItsRhythm)
{
    // A track without notes, as many files have first. It still counts in the numbering, so the
    // parts after it start at track 2.
    const std::string conductor = trackEvents({}, now(meta(0x03, "Conductor")) + now(tempoMeta(96)));
    const std::string ode = std::string(kOde);
    const struct {
        // How merged pauses are counted, in the row that keeps their length: the first note ends
        // at tick 480 and the next starts at 690. At 480 a quarter a sixty-fourth is 30 ticks, so
        // the 210 between them are 7 sixty-fourths, written as a 16th (4) and a dotted 32nd (3).
        const char* name;
        // In the row with the long held note, the quarter of silence before the first note is left
        // out. That note starts at quarter 1 and the next at quarter 8, and these 7 quarters come
        // out as a whole note and a dotted half pause. The last note sounds for 7 quarters and is
        // written as a dotted whole, which is 6.
        std::string file;
        // An empty choice leaves the part to the rule. Tracks and channels count from 1, so
        // .channel = 5 picks the notes that melody() was given channel 4 for.
        Choice choice;
        // Key 72 is c1 when no octave shift is needed. Tunes built from key 60 therefore come back
        // with the same tokens, one octave up. In the transpose row 81 and 83 become 84 and 86,
        // which are c2 and d2 and need no shift.
        std::string expected;
    } kTable[] = {
        {"one voice, exact, format 0", smf(0, 480, {trackEvents(melody("8c1 16.d1 32.#d1 4- 2g3", 480, 72))}), {},
         "8c1 16.d1 32.#d1 4- 2g3"},
        {"chords give their top note",
         smf(0, 96, {trackEvents(melody("4e1 4g1 2c2", 96) + melody("4c1 4e1 2g1", 96) + melody("4g1 4c2 2e2", 96, 48))}), {},
         "4e1 4g1 2c2"},
        {"an inner voice under a held note is dropped",
         smf(0, 96, {trackEvents(melody("2e2 2d2", 96) + melody("8- 8c2 8d2 8c2 8- 8b1 8a1 8b1", 96, 48))}), {},
         "2e1 2d1"},
        {"a note entering late under a held one, a sixth below it, is still an inner voice",
         smf(0, 96, {trackEvents({{0, 192, 76}, {168, 24, 67}, {192, 192, 74}})}), {}, "2e1 2d1"},
        {"legato: a lower note entering as the higher ends cuts it",
         smf(0, 96, {trackEvents({{0, 100, 67}, {96, 100, 65}, {192, 100, 64}, {288, 96, 62}})}), {},
         "4g1 4f1 4e1 4d1"},
        {"a higher note entering over a held one cuts it", smf(0, 96, {trackEvents({{0, 384, 60}, {192, 192, 64}})}), {},
         "2c1 2e1"},
        {"drums above the tune are left out",
         smf(0, 480, {trackEvents(melody(kOde, 480) + drums(480, 4))}), {}, ode},
        {"channel 10 on purpose", smf(0, 480, {trackEvents(melody(kOde, 480) + drums(480, 1))}), {.channel = 10},
         "32e1 16.- 32a1 16.- 32e1 16.- 32a1 16.- 32e1 16.- 32a1 16.- 32e1 16.- 32a1"},
        {"format 1: conductor, chords, bass and tune on their own tracks",
         smf(1, 480, {conductor, trackEvents(blockChords(480, 4, 1)), trackEvents(bass(480, 4, 2)),
                      trackEvents(melody(kOde, 480, 60, 0.9, 3))}),
         {}, ode},
        {"the arpeggio that moves more than the tune is not taken",
         smf(1, 480, {conductor, trackEvents(arpeggio(480, 4, 1)), trackEvents(melody(kOde, 480, 60, 0.9, 0))}), {}, ode},
        {"format 0, chords under the tune on one channel, bass and drums",
         smf(0, 960, {trackEvents(melody(kOde, 960, 72, 0.95) + blockChords(960, 4, 0, 12) + bass(960, 4, 1) +
                                  drums(960, 4))}),
         {}, ode},
        {"a track named for the tune wins over a higher one",
         smf(1, 480, {trackEvents(melody(kTwinkle, 480, 84), now(meta(0x03, "Strings"))),
                      trackEvents(melody(kOde, 480, 60), now(meta(0x03, "Lead Vocal")))}),
         {}, ode},
        {"an instrument name counts too",
         smf(1, 480, {trackEvents(melody(kTwinkle, 480, 84)),
                      trackEvents(melody(kOde, 480, 60), now(meta(0x04, "Solo flute")))}),
         {}, ode},
        {"articulated and jittered by a few ticks, 96 a quarter",
         smf(0, 96, {trackEvents(jitter(melody(kJacques, 96, 60, 0.85), 3, 1))}), {}, std::string(kJacques)},
        {"jittered, 960 a quarter, all late by a constant 37 ticks",
         smf(0, 960, {trackEvents(jitter(melody(kJacques, 960, 60, 0.9, 0, 37), 12, 2))}), {}, std::string(kJacques)},
        {"tempo changes do not move the notes",
         smf(0, 480, {trackEvents(melody(kTwinkle, 480), now(tempoMeta(90)),
                                  {{960, 2, tempoMeta(60)}, {2400, 2, tempoMeta(200)}})}),
         {}, std::string(kTwinkle)},
        {"format 2: the rule takes one track of the two",
         smf(2, 96, {trackEvents(melody("4c1 4d1 4e1", 96)), trackEvents(melody("1c1 1g1", 96, 36))}), {}, "4c1 4d1 4e1"},
        {"a held note longer than a token, pauses in a row merge",
         smf(0, 96, {trackEvents({{96, 96 * 5, 60}, {96 * 8, 96, 62}, {96 * 9 + 48, 96 * 7, 64}})}), {},
         "1c1 2.- 4d1 8- 1.e1"},
        {"pauses that merge keep their length", smf(0, 480, {trackEvents({{0, 480, 72}, {690, 480, 74}})}), {},
         "4c1 16- 32.- 4d1"},
        {"a silence of half the note or more is no part of it: a half note held a 32nd over, a rest of almost a half",
         smf(0, 96, {trackEvents({{0, 93, 72}, {96, 206, 76}, {480, 93, 74}})}), {}, "4c1 2e1 2- 4d1"},
        {"a silence beyond four whole notes is cut to four", smf(0, 96, {trackEvents({{0, 96, 60}, {96 * 40, 96, 62}})}), {},
         "4c1 1.- 1.- 1- 4d1"},
        {"articulation: short silences after notes are held, longer ones are pauses",
         smf(0, 100, {trackEvents({{0, 75, 60}, {100, 88, 62}, {300, 50, 64}, {400, 95, 65}})}), {},
         "4c1 4d1 4- 8e1 8- 4f1"},
        {"--track and --channel choose by hand", smf(1, 96, {trackEvents(melody(kOde, 96)), trackEvents(melody("2c1 2g2", 96, 60, 1.0, 4))}),
         {.track = 2, .channel = 5}, "2c1 2g2"},
        {"the octave that fits the most notes, the rest folded",
         smf(0, 96, {trackEvents(melody("4c1 4c2 4c3 4c3", 96, 36) + std::vector<N>{{4 * 96, 96, 25}})}), {},
         "4c1 4c2 4c3 4c3 4#c1"},
        {"--transpose goes first", smf(0, 96, {trackEvents(melody("4a1 4b1", 96, 72))}), {.transpose = 3}, "4c2 4d2"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokens(row.file, row.choice), row.expected);
    }
}

// Songs built the way arrangements are, each a known tune among parts that
// the rule must pass over, at 96, 480 and 960 ticks a quarter, exact and
// played by hand (every start and end a few ticks off); the rule's weights
// were chosen on these.
TEST(MidiIn, FindsKnownTunesInArrangements)
{
    using Parts = std::vector<std::vector<N>>;
    const struct {
        const char* name;
        // A function rather than a list, so that each row can be built anew for every resolution.
        // The lambdas capture nothing, which is what lets them turn into plain function pointers.
        Parts (*parts)(int tpq);
        std::string_view tune;
    } kTable[] = {
        {"strings held above, a walking bass",
         [](int q) { return Parts{melody(kJacques, q, 60, 0.9, 0), pad(q, 7, 1), walkingBass(q, 7, 2)}; }, kJacques},
        {"a second voice a third below, strummed chords",
         [](int q) { return Parts{thirdBelow(melody(kOde, q, 72), 1), melody(kOde, q, 72, 0.95, 0), strummed(q, 4, 2)}; },
         kOde},
        {"a low tune under a high arpeggio", [](int q) { return Parts{arpeggio(q, 4, 1), melody(kTwinkle, q, 60, 0.9, 0)}; },
         kTwinkle},
        {"a tune doubled an octave below by strings",
         [](int q) { return Parts{melody(kTwinkle, q, 48, 1.0, 1), melody(kTwinkle, q, 60, 0.8, 0), blockChords(q, 4, 2)}; },
         kTwinkle},
        {"block chords on every beat, moving by step at the top",
         [](int q) { return Parts{blockChords(q, 4, 1, 24), melody(kOde, q, 72, 0.9, 0)}; }, kOde},
    };
    for (const auto& row : kTable) {
        for (const int tpq : {96, 480, 960}) {
            // The second value is a 48th of a quarter: 2, 10 and 20 ticks at the three
            // resolutions, so the unevenness stays the same in musical time.
            for (const int off : {0, tpq / 48}) {
                SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(tpq) + " a quarter, jitter " + std::to_string(off));
                std::vector<std::string> tracks{trackEvents({}, now(tempoMeta(110)))};
                unsigned seed = 1;
                // Every part is drawn with its own seed, or notes written together would move
                // together and the parts would stay aligned. The count starts again at 1 for each
                // file, so one run does not depend on those before it.
                for (const std::vector<N>& part : row.parts(tpq))
                    tracks.push_back(trackEvents(off ? jitter(part, off, seed++) : part));
                tracks.push_back(trackEvents(drums(tpq, 4)));
                EXPECT_EQ(tokens(smf(1, tpq, tracks)), row.tune);
            }
        }
    }
}

// Sixteenths up and down the chords, `lift` semitones above them.
std::vector<N> fastArpeggio(int tpq, int bars, int channel, int lift)
{
    static constexpr int kPattern[4] = {0, 1, 2, 1};
    std::vector<N> notes;
    // Sixteen notes a bar, one chord a bar. Over four bars that makes 64 notes against the 15 of
    // kOde, so a rule that favours the busiest part would take these.
    for (int i = 0; i < bars * 16; ++i)
        notes.push_back(N{static_cast<std::uint32_t>(i * tpq / 4), static_cast<std::uint32_t>(tpq / 4),
                          kChords[i / 16 % 4][kPattern[i % 4]] + lift, channel});
    return notes;
}

// Each note held on into the next by `ticks`, as a line played legato.
std::vector<N> overlapping(std::vector<N> notes, std::uint32_t ticks)
{
    // The last note has nothing to run into and keeps its length. The test is written as i + 1 <
    // size() because size() - 1 would wrap round to a huge number for an empty list.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i)
        notes[i].length += ticks;
    return notes;
}

// The parts that a tune is found among, each one that a rule of height,
// steps or business alone would take.
TEST(MidiIn, TakesTheTuneAPersonWouldHum)
{
    const std::string ode(kOde);
    const auto named = [](std::string_view name, const std::vector<N>& notes) {
        return trackEvents(notes, now(meta(0x03, name)));
    };
    const struct {
        const char* name;
        // What tells a grace note from a short one in these rows is its length: 30 ticks at 480 a
        // quarter is a 16th of a quarter and is dropped, while a 32nd at 96 a quarter is 12 ticks,
        // an eighth of a quarter, and is kept.
        std::string file;
        std::string expected;
    } kTable[] = {
        {"a descant in half notes an octave above, moving by steps, and a bass",
         smf(1, 480, {trackEvents(melody(kOde, 480, 72, 0.9, 0)),
                      trackEvents(melody("2c3 2b2 2a2 2g2 2a2 2b2 2c3 2b2", 480, 72, 0.95, 1)),
                      trackEvents(walkingBass(480, 4, 2))}),
         ode},
        {"sixteenths arpeggiated an octave above, four times as busy",
         smf(1, 480, {trackEvents(melody(kOde, 480, 72, 0.9, 0)), trackEvents(fastArpeggio(480, 4, 1, 36))}), ode},
        {"held choir chords named for their sound, 'Voice Oohs'",
         smf(1, 480, {named("Voice Oohs", pad(480, 4, 1)), named("Flute", melody(kOde, 480, 72, 0.9, 0))}), ode},
        {"one line played legato, each note held 0.15 beat into the next",
         smf(0, 480, {trackEvents(overlapping(melody(kJacques, 480, 72), 72))}), std::string(kJacques)},
        {"a legato line under held chords on its own track",
         smf(1, 480, {trackEvents(overlapping(melody(kOde, 480, 72), 72)), trackEvents(blockChords(480, 4, 1))}), ode},
        {"an upper grace note of 30 ticks before the beat",
         smf(0, 480, {trackEvents(melody("4c1 4d1 4e1 4g1", 480, 72) + std::vector<N>{{930, 30, 77}})}),
         "4c1 4d1 4e1 4g1"},
        {"a lower grace note at 960 a quarter, and one before the first note",
         smf(0, 960, {trackEvents(melody("4e1 4d1 2c1", 960, 72) + std::vector<N>{{1900, 20, 73}, {0, 40, 73}})}),
         "4e1 4d1 2c1"},
        {"a line of 32nds is no run of grace notes", smf(0, 96, {trackEvents(melody("32c1 32d1 32e1 32f1 4g1", 96, 72))}),
         "32c1 32d1 32e1 32f1 4g1"},
        {"'Lead Vocal' over busier 'Backing Vocals' below it, and 'Bass'",
         smf(1, 480, {named("Lead Vocal", melody(kOde, 480, 72, 0.9, 0)), named("Backing Vocals", arpeggio(480, 4, 1)),
                      named("Bass", bass(480, 4, 2))}),
         ode},
        {"'Melody' and 'Melody 2 (harmony)' a third above it",
         smf(1, 480, {named("Melody", melody(kOde, 480, 72, 0.9, 0)), named("Melody 2 (harmony)", melody(kOde, 480, 76, 0.9, 1))}),
         ode},
        {"a flute and a walking bass named 'Main Bass'",
         smf(1, 480, {named("Flute", melody(kOde, 480, 72, 0.9, 0)), named("Main Bass", walkingBass(480, 4, 1))}), ode},
        {"a flute and marimba chords named 'Tuned Percussion'",
         smf(1, 480, {named("Flute", melody(kOde, 480, 72, 0.9, 0)), named("Tuned Percussion", blockChords(480, 4, 1, 24))}),
         ode},
        {"each note 70 ticks after its chord on the same channel, as a rolled chord", [] {
             std::vector<N> notes = melody(kOde, 480, 72, 0.9, 0, 70);
             // The count is taken before the loop because the body adds to the same list. With
             // size() in the condition the loop would go on to put chords under the notes it had
             // just added.
             for (std::size_t i = 0, count = notes.size(); i < count; ++i) {
                 // A bar is 4 * 480 = 1920 ticks, so the division finds the chord of the bar. The
                 // 70 ticks by which the tune is late never carry a note into the next bar, as all
                 // its starts lie on eighths of 240. The chord starts on the beat and ends
                 // together with its tune note.
                 for (const int key : kChords[notes[i].start / 1920 % 4])
                     notes.push_back(N{notes[i].start - 70, notes[i].length + 70, key + 12, 0});
             }
             return smf(0, 480, {trackEvents(notes)});
         }(), ode},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokens(row.file), row.expected);
    }
}

// A name says which part is the tune when it names the part, not its sound.
TEST(MidiIn, NamesOfPartsAndOfSounds)
{
    const struct {
        const char* name;
        // True when the name must outweigh everything else about the two tracks, false when the
        // track called "Flute" must still be taken.
        bool tune;
    } kTable[] = {
        {"Melody", true},       {"Vocal", true},          {"Lead", true},         {"Tune", true},
        {"Solo", true},         {"Lead Vox", true},       {"Voice", true},        {"Voice 2 (alto)", true},
        {"voice oohs", false},  {"Voice Oohs", false},
        {"Choir Aahs", false},  {"Synth Voice", false},   {"String Ensemble 1", false}, {"Pianolead", false},
        {"Voice Oohs, melody", true},
        {"Main Bass", false},   {"Tuned Percussion", false}, {"Lead Pad", false}, {"Melodic Tom", false},
        {"Bassoon Solo", true}, {"Steel Drums, lead", true},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        // Twinkle high above on a track named for its sound; the named track
        // low and in chords, which the rule alone would never take.
        const std::string file =
            smf(1, 480, {trackEvents(melody(kTwinkle, 480, 72), now(meta(0x03, "Flute"))),
                         trackEvents(melody(kOde, 480, 48) + thirdBelow(melody(kOde, 480, 48), 0), now(meta(0x03, row.name)))});
        // Asks only whether the high tune was passed over. What the low chords give as tokens does
        // not matter here, so the rows do not depend on how that part is reduced to one voice.
        EXPECT_EQ(tokens(file) != std::string(kTwinkle), row.tune);
    }
}

// Among names that all name the tune, one that names a second part loses.
TEST(MidiIn, NamesOfTheTuneAndOfASecondPart)
{
    const struct {
        const char* tune;
        // A number must be read whole: by its first digit alone "Melody 10" would equal "Melody
        // 1", and the busier part would then win. Ordinals in words and digits, and words such as
        // "Backing", "Harmony" and "Counter", mark a second part as well.
        const char* second;
    } kTable[] = {
        {"Lead Vocal", "Backing Vocals"}, {"Melody", "Melody 2 (harmony)"}, {"Vocal 1", "Vocal 2"},
        {"Voice", "Second voice"},        {"Melody", "Harmony vocal"},      {"Lead", "Counter melody"},
        {"Melody 1", "Melody 10"},        {"Vocal", "2nd vocal"},
        {"Lead\x91", "Vocal 2"}, // a byte shown as \x91 holds no number
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.tune) + " and " + row.second);
        // The tune low and in chords, the second part high and busier: all
        // but the names would take the second part.
        const std::string file = smf(
            1, 480, {trackEvents(melody(kJacques, 480, 72), now(meta(0x03, row.second))),
                     trackEvents(melody(kOde, 480, 48) + thirdBelow(melody(kOde, 480, 48), 0), now(meta(0x03, row.tune)))});
        EXPECT_NE(tokens(file), std::string(kJacques));
    }
}

// The tokens of `expected` found in order in `got`, as a share of them.
double exactShare(const std::string& got, std::string_view expected)
{
    const auto split = [](std::string_view text) {
        std::vector<std::string> out;
        std::istringstream in{std::string(text)};
        for (std::string token; in >> token;)
            out.push_back(token);
        return out;
    };
    const std::vector<std::string> a = split(got);
    const std::vector<std::string> b = split(expected);
    // common[i][j] is the length of the longest sequence found in order in both the first i tokens
    // of one list and the first j of the other. Row and column 0 stand for an empty list and stay
    // 0, so the loops can start at 1 and look back without a special case.
    std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            common[i][j] = a[i - 1] == b[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
    // Divides by the expected tokens, so extra ones in the result do not lower the share. The
    // expected text must hold at least one token.
    return static_cast<double>(common[a.size()][b.size()]) / static_cast<double>(b.size());
}

// Played by hand: every start and end up to 5 ticks off (26 ms at 120
// a minute and 96 ticks a quarter), the tune among its parts; the grid
// found in the onsets puts nearly every note where it was written.
TEST(MidiIn, JitterOfFiveTicksKeepsTheRhythm)
{
    using Parts = std::vector<std::vector<N>>;
    const struct {
        const char* name;
        Parts (*parts)(int tpq);
        std::string_view tune;
    } kTable[] = {
        {"alone in quarters, halves and eighths", [](int q) { return Parts{melody(kJacques, q, 72, 0.9, 0)}; }, kJacques},
        {"strings held above, a walking bass",
         [](int q) { return Parts{melody(kJacques, q, 60, 0.9, 0), pad(q, 7, 1), walkingBass(q, 7, 2)}; }, kJacques},
        {"a second voice a third below, strummed chords",
         [](int q) { return Parts{thirdBelow(melody(kOde, q, 72), 1), melody(kOde, q, 72, 0.95, 0), strummed(q, 4, 2)}; },
         kOde},
        {"a low tune under a high arpeggio", [](int q) { return Parts{arpeggio(q, 4, 1), melody(kTwinkle, q, 60, 0.9, 0)}; },
         kTwinkle},
        {"block chords on every beat", [](int q) { return Parts{blockChords(q, 4, 1, 24), melody(kOde, q, 72, 0.9, 0)}; },
         kOde},
    };
    for (const auto& row : kTable) {
        for (const int tpq : {96, 480, 960}) {
            for (unsigned seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(tpq) + " a quarter, draw " + std::to_string(seed));
                std::vector<std::string> tracks;
                // The offset is 5 ticks at every resolution, so 96 a quarter is the hard case:
                // about a 19th of a quarter, against a 192nd at 960. Multiplying the draw by 16
                // and adding the track index gives each part of each draw its own seed, as no row
                // has 16 parts.
                for (const std::vector<N>& part : row.parts(tpq))
                    tracks.push_back(trackEvents(jitter(part, 5, seed * 16 + static_cast<unsigned>(tracks.size()))));
                const std::string got = tokens(smf(1, tpq, tracks));
                // How much may go wrong depends on the length of the tune. kJacques has 26 tokens
                // and may miss one, as 25 / 26 is 0.96. kOde has 15 and kTwinkle 14, where a
                // single miss gives 0.93, so these two must come back complete.
                EXPECT_GE(exactShare(got, row.tune), 0.95) << got;
            }
        }
    }
}

TEST(MidiIn, FoldsWhatTheOctaveShiftLeavesOutside)
{
    // Three octaves and a stray note far below: up by three octaves fits
    // four of five, and the fifth is folded up by octaves.
    const Song song = readSong(smf(0, 96, {trackEvents(melody("4c1 4c2 4c3 4c3", 96, 36) + std::vector<N>{{4 * 96, 96, 25}})}));
    // Key 72 is c1, so 36, 48 and 60 land on c1, c2 and c3 after three octaves up. Key 25 becomes
    // 61, which is still too low, and one more octave makes it 73, the #c1 at the end.
    EXPECT_EQ(text(song.tune.notes), "4c1 4c2 4c3 4c3 4#c1");
    EXPECT_EQ(song.octaveShift, 3);
    EXPECT_EQ(song.foldedNotes, 1u);
    // Ties go to the smallest shift: c1 and c4 fit one each at 0 and at -1.
    EXPECT_EQ(readSong(smf(0, 96, {trackEvents({{0, 96, 72}, {96, 96, 108}})})).octaveShift, 0);
}

// Raw track bodies: what players accept, read as they read it.
TEST(MidiIn, ReadsWhatPlayersAccept)
{
    const std::string endOfTrack = bytes({0, 0xFF, 0x2F, 0});
    // c1 then d1 a quarter each at 96 a quarter, in running status, across a
    // text event and a sysex.
    const std::string runningStatus = bytes({0, 0x90, 60, 100, 96, 60, 0}) + '\0' + meta(0x01, "hi") +
                                      bytes({0, 0xF0, 2, 0x7E, 0xF7, 0, 62, 100, 96, 62, 0});
    const std::string twoNotes = trackEvents(melody("4c1 4d1", 96));
    // RIFF sizes are four bytes with the lowest first, the reverse of the MIDI chunks inside. Only
    // that lowest byte is written from the real size, so the contents must stay below 256 bytes.
    // The outer size also counts the "RMID" tag and the header of the data chunk.
    const std::string riff = [&] {
        const std::string data = smf(0, 96, {twoNotes});
        const std::string body = "RMID" + std::string("data") + std::string{static_cast<char>(data.size()), 0, 0, 0} + data;
        return "RIFF" + std::string{static_cast<char>(body.size()), 0, 0, 0} + body;
    }();
    const struct {
        const char* name;
        std::string file;
        // The row with two notes of one key shows which of them an end belongs to. They start at
        // ticks 0 and 48, and the ends come at 96 and 144. Matching the first end to the first
        // start gives an eighth, cut by the second note, and then a full quarter from 48 to 144.
        std::string expected;
        // 120 is what a file without a tempo event reads as. The SMPTE row expects it despite its
        // tempo event of 60: 25 frames of 40 ticks are 1000 ticks a second, so a quarter of 500
        // ticks lasts half a second whatever the event says.
        int tempo = 120;
    } kTable[] = {
        {"running status, also across meta and sysex events", smf(0, 96, {runningStatus + endOfTrack}), "4c1 4d1"},
        {"note off as a note on at velocity 0, and as 0x80", smf(0, 96, {bytes({0, 0x91, 60, 1, 96, 0x81, 60, 0})}), "4c1"},
        {"a note off with no note is ignored",
         smf(0, 96, {bytes({0, 0x80, 62, 0, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0x80, 60, 0}) + endOfTrack}), "4c1"},
        {"a note off ends the earliest sounding note of its key",
         smf(0, 96, {bytes({0, 0x90, 60, 100, 48, 0x90, 60, 100, 48, 0x80, 60, 0, 48, 0x80, 60, 0, 0, 0x90, 62, 9, 96,
                            0x80, 62, 0})}),
         "8c1 4c1 4d1"},
        {"controller 123 ends the channel's notes, 120 too",
         smf(0, 96, {bytes({0, 0x90, 60, 100, 96, 0xB0, 123, 0, 0, 0x90, 62, 100, 96, 0xB0, 120, 0, 96, 0x90, 64, 100, 96,
                            0xB0, 64, 127, 0, 0x80, 64, 0})}),
         "4c1 4d1 4- 4e1"},
        {"notes still sounding end with their track, without an end of track",
         smf(0, 96, {bytes({0, 0x90, 60, 100, 96, 0x90, 62, 100, 96, 0xE0, 0, 64})}), "4c1 4d1"},
        {"system bytes with their standard lengths",
         smf(0, 96, {bytes({0, 0x90, 60, 100, 0, 0xF1, 5, 0, 0xF2, 1, 2, 0, 0xF3, 1, 0, 0xF6, 0, 0xF8, 96, 60, 0, 0, 0xFE,
                            0, 62, 100, 96, 62, 0})}),
         "4c1 4d1"},
        {"a RIFF RMID file", riff, "4c1 4d1"},
        {"a RIFF RMID file with an odd chunk before its data", [&] {
             const std::string data = smf(0, 96, {twoNotes});
             // The first chunk states a length of 3 for "abc", and the zero byte after it is
             // padding that the length leaves out. A reader that did not step over it would look
             // for the next chunk one byte too early.
             const std::string body = "RMIDLIST" + std::string("\3\0\0\0abc\0", 8) + "data" +
                                      std::string{static_cast<char>(data.size()), 0, 0, 0} + data;
             return "RIFF" + std::string{static_cast<char>(body.size()), 0, 0, 0} + body;
         }(), "4c1 4d1"},
        {"a header longer than 6 bytes",
         chunk("MThd", be(0, 2) + be(1, 2) + be(96, 2) + "more") + chunk("MTrk", twoNotes), "4c1 4d1"},
        {"unknown chunks skipped, bytes after the last track",
         chunk("MThd", be(1, 2) + be(2, 2) + be(96, 2)) + chunk("XFIH", "stuff") + chunk("MTrk", trackEvents({})) +
             chunk("MTrk", twoNotes) + "trailing bytes",
         "4c1 4d1"},
        {"fewer tracks than announced", smf(1, 96, {twoNotes}, 3), "4c1 4d1"},
        {"the first tempo in time across tracks",
         smf(1, 96, {trackEvents({}, "", {{10, 2, tempoMeta(150)}, {20, 2, tempoMeta(60)}}),
                     trackEvents(melody("4c1 4d1", 96), now(tempoMeta(75)))}),
         "4c1 4d1", 75},
        {"a tempo beyond 900 is kept at 900",
         smf(0, 96, {trackEvents(melody("4c1 4d1", 96), now(meta(0x51, be(1000, 3))))}), "4c1 4d1", 900},
        {"SMPTE division: 25 frames of 40 ticks, a quarter is half a second",
         smf(0, (256 - 25) << 8 | 40, {trackEvents(melody("4c1 8d1", 500), now(tempoMeta(60)))}), "4c1 8d1", 120},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokens(row.file), row.expected);
        // An expected error would make readSong() throw here, outside tokens(), so such a row is
        // not asked for its tempo.
        if (row.expected.front() != '!') {
            EXPECT_EQ(readSong(row.file).tune.tempo, row.tempo);
        }
    }
}

TEST(MidiIn, ErrorsNameTheirByte)
{
    // Eight bytes, a start and an end of four each, left without an end of track. In a file of one
    // track they fill bytes 22 to 29, so an event appended to them has its delta time at byte 30
    // and its status at byte 31.
    const std::string notes = trackEvents(melody("4c1", 96), "", {}, false);
    const struct {
        const char* name;
        std::string file;
        Choice choice;
        // Where no single event is to blame, the position is the end of the file: 14 + 8 + 4 = 26
        // for a track that holds only its end, and 22 + 8 * 8 + 4 = 90 for eight drum notes.
        // Header errors point at the field, with the format at byte 8 and the division at byte 12.
        std::string expected;
    } kTable[] = {
        {"empty", "", {}, "byte 0: not a MIDI file"},
        {"text", "not a midi file", {}, "byte 0: not a MIDI file"},
        {"a RIFF file of another kind", std::string("RIFF\4\0\0\0WAVE", 12), {}, "byte 0: not a MIDI file"},
        {"RMID without data", std::string("RIFF\4\0\0\0RMID", 12), {}, "byte 0: not a MIDI file: a RIFF RMID file without a data chunk"},
        {"RMID whose last chunk has an odd length and no pad byte",
         std::string("RIFF\x13\0\0\0RMIDLIST\x07\0\0\0INFOabc", 27), {},
         "byte 0: not a MIDI file: a RIFF RMID file without a data chunk"},
        {"RMID whose odd chunk's pad byte is all that is left",
         std::string("RIFF\x14\0\0\0RMIDLIST\x07\0\0\0INFOabc\0", 28), {},
         "byte 0: not a MIDI file: a RIFF RMID file without a data chunk"},
        {"format 3", chunk("MThd", be(3, 2) + be(1, 2) + be(96, 2)), {}, "byte 8: unknown format 3"},
        {"division 0", chunk("MThd", be(0, 2) + be(1, 2) + be(0, 2)), {}, "byte 12: division 0"},
        {"header cut short", chunk("MThd", be(0, 2) + be(1, 2) + be(96, 2)).substr(0, 12), {},
         "byte 0: the chunk runs past the end of the file"},
        {"header of 4 bytes", chunk("MThd", be(0, 2) + be(1, 2)), {}, "byte 4: the header is shorter than 6 bytes"},
        {"a track cut short", smf(0, 96, {notes}).substr(0, 26), {}, "byte 14: the chunk runs past the end of the file"},
        {"a file ending inside a chunk's header", smf(1, 96, {notes}, 2) + "MTrk\0", {},
         "byte 30: the chunk runs past the end of the file"},
        {"a data byte with no status", smf(0, 96, {bytes({0, 60, 100})}), {}, "byte 23: a data byte with no status"},
        {"a delta time of 5 bytes", smf(0, 96, {notes + bytes({0x81, 0x80, 0x80, 0x80, 0, 0x90, 60, 0})}), {},
         "byte 30: a delta time over 4 bytes"},
        {"a meta event past the track's end", smf(0, 96, {notes + bytes({0, 0xFF, 0x01, 9, 'a'})}), {},
         "byte 31: a meta event runs past the end of its track"},
        {"a sysex event past the track's end", smf(0, 96, {notes + bytes({0, 0xF0, 5, 1})}), {},
         "byte 31: a sysex event runs past the end of its track"},
        {"no notes", smf(0, 96, {trackEvents({})}), {}, "byte 26: no notes"},
        {"only drum notes", smf(0, 96, {trackEvents(drums(96, 1))}), {}, "byte 90: only drum notes"},
        {"nothing on the chosen track", smf(0, 96, {notes}), {.track = 2}, "byte 30: nothing on track 2"},
        {"nothing on the chosen channel", smf(0, 96, {notes}), {.channel = 3}, "byte 30: nothing on channel 3"},
        {"nothing on the chosen track and channel", smf(0, 96, {notes}), {.track = 1, .channel = 2},
         "byte 30: nothing on track 1, channel 2"},
        {"drums only on the chosen track", smf(1, 96, {notes, trackEvents(drums(96, 1))}), {.track = 2},
         "byte 106: only drum notes on track 2"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokens(row.file, row.choice), "! " + row.expected);
    }
}

// The first bytes refuse what readSong() would refuse at byte 0 for them.
TEST(MidiIn, HeadRefusesWhatIsNoMidiFile)
{
    const struct {
        const char* name;
        // May be shorter than a header. Bytes that could still grow into a MIDI or RIFF RMID file
        // have to pass, even none at all; a refusal needs a byte that already rules both out.
        std::string head;
        bool refused;
    } kTable[] = {
        {"a MIDI header", std::string("MThd\0\0\0\6\0\1\0\2", 12), false},
        {"the start of one", "MTh", false},
        {"nothing yet", "", false},
        {"a RIFF RMID file", std::string("RIFF\4\0\0\0RMID", 12), false},
        {"the start of a RIFF file", std::string("RIFF\4\0", 6), false},
        {"zero bytes", std::string(12, '\0'), true},
        {"a WAV file", std::string("RIFF\4\0\0\0WAVE", 12), true},
        {"text", "4c1 4d1 4e1", true},
        {"a header in another case", "mthd", true},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        bool refused = false;
        try {
            checkHead(row.head);
        } catch (const MidiError& e) {
            refused = true;
            EXPECT_STREQ(e.what(), "byte 0: not a MIDI file");
            // Reads the same bytes as a whole file, so that the early check and the reader cannot
            // drift apart in what they refuse or how they say it.
            EXPECT_EQ(tokens(row.head), "! byte 0: not a MIDI file");
        }
        EXPECT_EQ(refused, row.refused);
    }
}

TEST(MidiIn, ListsEveryVoiceAndMarksTheTune)
{
    const std::string file =
        smf(1, 480, {trackEvents({}, now(meta(0x03, "Conductor"))),
                     trackEvents(blockChords(480, 4, 0) + drums(480, 2), now(meta(0x03, "Piano")) + bytes({0, 0xC0, 1})),
                     trackEvents(melody(kOde, 480, 60, 0.9, 3), now(meta(0x03, "Flute")) + bytes({0, 0xC3, 73}))});
    std::vector<std::string> got;
    // Flattens a voice into one line: track/channel, name, program, number of notes, lowest and
    // highest key, and a star on the one chosen. The four bars of chords give 4 * 2 * 3 = 24 notes
    // from 59 to 69. A program of -1 marks a channel that was never given one.
    for (const Voice& v : listVoices(file))
        got.push_back(std::to_string(v.track) + "/" + std::to_string(v.channel) + " " + v.name + " p" +
                      std::to_string(v.program) + " n" + std::to_string(v.notes) + " " + std::to_string(v.lowest) + "-" +
                      std::to_string(v.highest) + (v.chosen ? " *" : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"2/1 Piano p1 n24 59-69", "2/10 Piano p-1 n16 76-81",
                                              "3/4 Flute p73 n15 60-67 *"}));
    // A choice by hand moves the mark but does not shorten the list: the drums are still the
    // second entry.
    EXPECT_TRUE(listVoices(file, {.channel = 10})[1].chosen);
    // A file without notes gives an empty list here, where readSong() throws "no notes".
    EXPECT_TRUE(listVoices(smf(0, 96, {trackEvents({})})).empty());

    // The conductor track sets the sound of channel 2 for every track; a
    // track's own program change wins. Names are escaped as messages escape.
    const std::string conducted =
        smf(1, 96, {trackEvents({}, bytes({0, 0xC1, 40, 0, 0xC2, 10})),
                    trackEvents(melody("4c1", 96, 60, 1.0, 1), now(meta(0x03, "Lead\x9b" "2J\tx \xc3\xbc  "))),
                    trackEvents(melody("4c1", 96, 60, 1.0, 2), bytes({0, 0xC2, 20}))});
    const std::vector<Voice> voices = listVoices(conducted);
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(voices.size(), 2u);
    // Program 40 comes from the first track, which has no notes on this channel itself. Channel 3
    // was given 10 there, but its own track sets 20, and that is the value expected below.
    EXPECT_EQ(voices[0].program, 40);
    // The stray byte and the tab come out as escapes, the UTF-8 letter stays, and the two spaces
    // at the end are gone.
    EXPECT_EQ(voices[0].name, "Lead\\x9b2J\\tx \xc3\xbc");
    EXPECT_EQ(voices[1].program, 20);
}

std::string testFile(const std::string& name)
{
    std::ifstream in(std::string(TAVRENA_MIDI_TEST_DATA) + "/" + name, std::ios::binary);
    // A file that cannot be opened reads as an empty string, and the rows that expect "byte 0: not
    // a MIDI file" would then pass without their data. This check makes them fail and names the
    // file.
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Test files made for MIDI parsers, from elsewhere (see tests/data/midi).
TEST(MidiIn, ParserTestFiles)
{
    const struct {
        const char* file;
        std::string expected;
    } kTable[] = {
        {"test-c-major-scale.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        // Two scales a semitone apart on two channels or tracks: the higher.
        {"test-2-tracks-type-0.mid", "4#c1 4#d1 4f1 4#f1 4#g1 4#a1 4c2 4#c2"},
        {"test-2-tracks-type-1.mid", "4#c1 4#d1 4f1 4#f1 4#g1 4#a1 4c2 4#c2"},
        {"test-2-tracks-type-2.mid", "4#c1 4#d1 4f1 4#f1 4#g1 4#a1 4c2 4#c2"},
        {"test-running-status-metaevent.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        {"test-running-status-sysex.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        {"test-illegal-message-all.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        {"test-vlq-4-byte.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        {"test-note-on-velocity.mid", "4c1 4c1 4c1 4c1 4c1 4c1 4c1 4c1 4c1"},
        // Mary's lamb, played with some swing, ending on a chord; the swung
        // pair before the last line is written as the first pairs are.
        {"test-karaoke-kar.mid", "8.e1 16d1 8c1 8d1 8e1 8e1 4e1 8d1 8d1 4d1 8e1 8g1 4g1 8.e1 16d1 8c1 8d1 8e1 8e1 8.e1 "
                                 "16e1 8d1 8d1 8e1 8d1 4c1 4c2"},
        // Triads spread over three channels: the top one.
        {"test-multichannel-chords-0.mid", "4g1 4a1 4b1 4c2 4d2 4e2 4f2 4g2"},
        {"test-corrupt-file-extra-byte.mid", "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2"},
        {"test-corrupt-file-missing-byte.mid", "! byte 14: the chunk runs past the end of the file"},
        {"test-empty-file.mid", "! byte 0: not a MIDI file"},
        {"test-not-a-midi-file.mid", "! byte 0: not a MIDI file"},
        {"test-empty.mid", "! byte 26: no notes"},
        {"test-all-gm-percussion.mid", "! byte 2837: only drum notes"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(tokens(testFile(row.file)), row.expected);
    }
}

struct StringSink final : ByteSink {
    // Appends, so that a file written in several calls comes out whole and in order.
    void write(std::string_view b) override { text.append(b); }
    std::string text;
};

// Every length, dotted and plain, every note and pauses of every length,
// written as --midi writes them and read back.
TEST(MidiIn, OwnMidiOutputReadsBack)
{
    std::string melodyTokens;
    for (std::string_view d : {"1", "1.", "2", "2.", "4", "4.", "8", "8.", "16", "16.", "32", "32."}) {
        // The pause stands between two notes in every group. At the end it would have no later
        // note to measure it, and next to another pause the two would merge into different tokens.
        // Twelve lengths with five pitches make 60 tokens, and the one added below makes 61.
        for (std::string_view pitch : {"c1", "#f2", "b3", "-", "#a1"})
            melodyTokens += std::string(melodyTokens.empty() ? "" : " ") + std::string(d) + std::string(pitch);
    }
    melodyTokens += " 32.c1";
    StringSink sink;
    MidiWriter writer(sink, 140);
    std::istringstream in(melodyTokens);
    for (std::string token; in >> token;)
        writer.note(*parseNote(token));
    // The file is read only after this call, when the writer has been told that no more notes
    // follow.
    writer.finish();
    const Song song = readSong(sink.text);
    EXPECT_EQ(text(song.tune.notes), melodyTokens);
    // A quarter at 140 a minute is 428571.43 microseconds, which the file can hold only as a whole
    // number, yet 140 has to come back.
    EXPECT_EQ(song.tune.tempo, 140);
    // The tokens reach from c1 to b3, the whole range of three octaves, so only the octave they
    // were written in holds them all. Any other shift would leave notes to fold.
    EXPECT_EQ(song.foldedNotes, 0u);
}

} // namespace
} // namespace tavrena::midiin
