/*
 * Checks RTTTL text from both sides for three players that read the format differently. Composer
 * notes are written for a player, and a test reader that mimics that player must hear the same
 * notes. The checker is then given hand-written tunes and must name, with line and column, what a
 * player would play otherwise. The last tests tie the two together: the checker has to be silent
 * exactly when the player's reader agrees with RtttlReader, and on what the writers produce for
 * their own player.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/melody.h"
#include "tavrena/rtttl.h"
#include "tavrena/rtttlcheck.h"
#include "support/melodyevents.h"
#include "support/players.h"
#include "support/wholertttl.h"

namespace tavrena {
namespace {

using test::Heard;
using test::notesOf;
using test::playOn;
using test::StringSink;

// Writes the notes as one tune at tempo 100, the tempo the expected texts and the readers' results
// rely on. Warnings are collected only when the caller passes a vector; the callback keeps a
// pointer to it, which is enough because the options die with this call.
std::string written(RtttlPlayer player, std::string_view name, const std::vector<Note>& notes,
                    std::vector<std::string>* warnings = nullptr)
{
    StringSink sink;
    RtttlWriterOptions options{player, {}};
    if (warnings != nullptr)
        options.warn = [warnings](std::string_view w) { warnings->emplace_back(w); };
    writeRtttl(sink, name, 100, notes, options);
    return sink.text;
}

// A check fed a byte at a time, as a pipe may hand the text over.
std::vector<RtttlFinding> checkedByteByByte(std::string_view text, RtttlPlayer player)
{
    RtttlChecker checker(player);
    std::vector<RtttlFinding> findings;
    // The view covers only the loop variable, which is gone at the next byte, so the checker has
    // to keep for itself whatever it needs later. Taking findings after each byte also checks that
    // none is lost, repeated or put out of order by being handed over early.
    for (const char c : text) {
        checker.feed(std::string_view(&c, 1));
        for (RtttlFinding& f : checker.take())
            findings.push_back(std::move(f));
    }
    // The last note has no comma or line end behind it, so findings about it can come as late as
    // finish(), and a second take is needed.
    checker.finish();
    for (RtttlFinding& f : checker.take())
        findings.push_back(std::move(f));
    return findings;
}

// The composer's notes as a player should hear them: c1 is c5.
std::vector<Heard> heard(const std::vector<Note>& notes)
{
    // The pitch counts semitones with twelve to the octave, so c1 gives 60 and #a1 gives 70; a
    // pause is -1. The length is a fraction of a whole note: a quarter is 16 / 64 = 0.25. Dividing
    // by 64 is exact in a double, which lets the tests compare with == instead of a tolerance.
    std::vector<Heard> out;
    for (const Note n : notes)
        out.push_back({n.isPause() ? -1 : 5 * 12 + n.semitone, n.sixtyFourths / 64.0});
    return out;
}

TEST(RtttlPlayers, EachWritesItsForms)
{
    using enum RtttlPlayer;
    // Composer octaves 1 to 3 become 5 to 7. In the first rows 4 is the most frequent length and 1
    // the most frequent octave, so the header says d=4,o=5 and just the differences are written:
    // 8.#a1 becomes 8a#. with no octave. Once the octave has to be written, the dot's place tells
    // the players apart: 8a#6. for Nokia and Flipper, 8a#.6 for ESPHome. A tune without notes
    // still needs its header, here d=4,o=6.
    static const struct {
        const char* what;
        RtttlPlayer player;
        const char* composer;
        const char* rtttl;
    } kTable[] = {
        {"a dotted note in the default octave pleases all: nokia", Nokia, "4c1 8.#a1 4c1", "t:d=4,o=5,b=100:c,8a#.,c\r\n"},
        {"a dotted note in the default octave pleases all: esphome", Esphome, "4c1 8.#a1 4c1", "t:d=4,o=5,b=100:c,8a#.,c\r\n"},
        {"a dotted note in the default octave pleases all: flipper", Flipper, "4c1 8.#a1 4c1", "t:d=4,o=5,b=100:c,8a#.,c\r\n"},
        {"nokia dots after the octave", Nokia, "4c1 8.#a2 4c1 1.b3", "t:d=4,o=5,b=100:c,8a#6.,c,1b7.\r\n"},
        {"esphome dots before the octave", Esphome, "4c1 8.#a2 4c1 1.b3", "t:d=4,o=5,b=100:c,8a#.6,c,1b.7\r\n"},
        {"flipper dots after the octave", Flipper, "4c1 8.#a2 4c1 1.b3", "t:d=4,o=5,b=100:c,8a#6.,c,1b7.\r\n"},
        {"a dotted pause has no octave", Esphome, "8c2 4.- 8c2", "t:d=8,o=6,b=100:c,4p.,c\r\n"},
        {"defaults are the most frequent, controls d o b", Esphome, "16.e1 16.e1 16.e1 32#a3",
         "t:d=16,o=5,b=100:e.,e.,e.,32a#7\r\n"},
        {"no notes", Flipper, "", "t:d=4,o=6,b=100:\r\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const std::vector<Note> notes = notesOf(row.composer);
        const std::string text = written(row.player, "t", notes);
        EXPECT_EQ(text, row.rtttl);
        const auto played = playOn(row.player, text);
        // A refused text would leave nothing to dereference below, so this one has to stop the
        // test.
        ASSERT_TRUE(played);
        EXPECT_EQ(played->notes, heard(notes));
    }
}

TEST(RtttlPlayers, EsphomeNamesAreCutToFifteenBytesAndSaidSo)
{
    // Two limits apply in turn: ten characters for every player but the Flipper, then 15 bytes for
    // ESPHome. In the third row the name has 10 characters but 18 bytes; 14 bytes end on a blank
    // and the next letter would need 16, so the cut falls at 14, the blank goes too, and 13
    // remain. The row after it has 13 characters and meets both limits, yet one warning must give
    // both reasons. Six letters of three bytes make 18, of which five fit exactly.
    static const struct {
        const char* what;
        RtttlPlayer player;
        std::string_view name;
        std::string_view written;
        const char* warning;
    } kTable[] = {
        {"ten letters of ASCII fit", RtttlPlayer::Esphome, "Twinkle Tw", "Twinkle Tw", ""},
        {"a ringtone's ten letters are said for every player", RtttlPlayer::Nokia, "Twinkle Twinkle", "Twinkle Tw",
         "the name \"Twinkle Twinkle\" is cut to \"Twinkle Tw\": a ringtone's name holds at most 10 letters, "
         "digits and spaces"},
        {"two-byte letters are cut at a letter's end, and the space before it goes", RtttlPlayer::Esphome,
         "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1",
         "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82",
         "the name \"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1\" is cut to "
         "\"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82\": ESPHome reads names of at most 15 bytes"},
        {"both cuts are said at once", RtttlPlayer::Esphome,
         "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1\xcf\x81\xce\xac\xcf\x82",
         "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82",
         "the name \"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1\xcf\x81\xce\xac\xcf\x82\" is cut to "
         "\"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82\": a ringtone's name holds at most 10 letters, digits and "
         "spaces, and ESPHome reads names of at most 15 bytes"},
        {"three-byte letters keep five", RtttlPlayer::Esphome,
         "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b",
         "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a",
         "the name \"\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b\" is cut to "
         "\"\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\": ESPHome reads names of at most 15 bytes"},
        {"the Flipper takes any name", RtttlPlayer::Flipper,
         "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b",
         "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b", ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> warnings;
        const std::string text = written(row.player, row.name, notesOf("4c1"), &warnings);
        // None of the names holds a colon, so the text up to the first one is the name as written.
        EXPECT_EQ(text.substr(0, text.find(':')), row.written);
        // The whole vector is compared: a row with an empty warning demands that none was given,
        // the others exactly one.
        EXPECT_EQ(warnings, *row.warning ? std::vector<std::string>{row.warning} : std::vector<std::string>{});
        EXPECT_TRUE(playOn(row.player, text));
    }
    // A control for the loop above: the same name in 18 bytes, written for Nokia and so not cut to
    // 15, must be refused. Otherwise a reader that takes any name would pass too. The index picks
    // the row of three-byte letters, so it has to move if rows are added before it.
    EXPECT_FALSE(playOn(RtttlPlayer::Esphome, written(RtttlPlayer::Nokia, kTable[4].name, notesOf("4c1"))))
        << "the reader refuses the name uncut";
}

// Every composer note and length, written for one player and played on
// another's reader: each player hears its own text as the composer notes,
// and the readers are strict enough to tell the dots apart.
TEST(RtttlPlayers, EveryComposerNotePlaysAsWrittenOnItsPlayer)
{
    using enum RtttlPlayer;
    // The last three pairs differ in where the dot stands. Nokia on Flipper is left out because
    // both take the dot after the octave, so no difference could be asked for.
    static const struct {
        RtttlPlayer writer;
        RtttlPlayer reader;
        bool same;
    } kTable[] = {
        {Nokia, Nokia, true},       {Esphome, Esphome, true}, {Flipper, Flipper, true},
        {Nokia, Esphome, false},    {Esphome, Flipper, false}, {Esphome, Nokia, false},
    };
    const std::vector<Note> notes = test::everyNote();
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(rtttlPlayerTitle(row.writer)) + " on " + std::string(rtttlPlayerTitle(row.reader)));
        const auto played = playOn(row.reader, written(row.writer, "all", notes));
        if (row.same) {
            ASSERT_TRUE(played);
            EXPECT_EQ(played->tempo, 100);
            EXPECT_EQ(played->notes, heard(notes));
        } else {
            // A foreign reader may refuse the text or play something else; either will do. The
            // test for a refusal comes first, as there are no notes to look at then.
            EXPECT_TRUE(!played || played->notes != heard(notes));
        }
    }
}

// Puts each finding on a line as line:column kind: message, so that a failed comparison can be
// read. The names are indexed by the value of the kind, so they must stand in the order of the
// enumerators, and a new kind needs its name here.
std::string shown(const std::vector<RtttlFinding>& findings)
{
    static constexpr const char* kKinds[] = {"name", "controls", "setting", "blank", "case", "dot",
                                             "octave", "letter", "empty", "second tune", "other"};
    std::string text;
    for (const RtttlFinding& f : findings)
        text += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + kKinds[static_cast<int>(f.kind)] +
                ": " + f.message + "\n";
    return text;
}

TEST(RtttlPlayers, CheckFindsWhatEsphomePlaysOtherwise)
{
    // Columns count bytes from 1. The header t:d=4,o=5,b=120: takes 16, so the first note stands
    // at 17; in the second row 2g6. follows at 19 and c5. at 24. A note gets one finding even when
    // two would fit: C#9 is reported for its octave, not its case. What stops the tune altogether,
    // a long name or missing controls, hides the findings after it. A byte-order mark is not
    // counted in the column, but a blank line counts as a line.
    static const struct {
        const char* what;
        std::string_view text;
        const char* findings;
    } kTable[] = {
        {"its own forms, blanks around notes, leading zeros and h",
         "Ode: d=4, o=5, b=120 :e, 8a#.6 , c., p., 2g, 08c, c05, h, 8P.", ""},
        {"a dot after the octave, the default octave's too", "t:d=4,o=5,b=120:e,2g6.,c5.",
         "1:19 dot: the dot after the octave: ESPHome plays the note undotted, then a pause: \"2g6.\"\n"
         "1:24 dot: the dot after the octave: ESPHome plays the note undotted, then a pause: \"c5.\"\n"},
        {"upper-case letters but P", "t:d=4,o=5,b=120:F,A#,P,8P.",
         "1:17 case: an upper-case letter: ESPHome reads lower-case notes only: \"F\"\n"
         "1:19 case: an upper-case letter: ESPHome reads lower-case notes only: \"A#\"\n"},
        {"octaves outside 4 to 7, b#7 among them", "t:d=4,o=5,b=120:c3,c4,b7,b#7,8c8",
         "1:17 octave: ESPHome plays c4 to b7 only, and stops the tune here: \"c3\"\n"
         "1:26 octave: ESPHome plays c4 to b7 only, and stops the tune here: \"b#7\"\n"
         "1:30 octave: ESPHome plays c4 to b7 only, and stops the tune here: \"8c8\"\n"},
        {"blanks inside, tabs", "t:d=4,o=5,b=120:8 c,\tc,c",
         "1:17 blank: a blank inside the note, a tab or a no-break space: ESPHome reads it as a note of its own: \"8 c\"\n"
         "1:22 blank: a blank inside the note, a tab or a no-break space: ESPHome reads it as a note of its own: \"c\"\n"},
        {"a name longer than 15 bytes is all it finds", "A very long name:d=4,o=5,b=120:C,c5.",
         "1:1 name: a name of 16 bytes: ESPHome plays no tune whose name is longer than 15\n"},
        {"controls out of order", "t:o=5,d=4,b=120:C",
         "1:3 controls: ESPHome needs d=, o= and b=, in that order, and plays nothing of the tune without them\n"},
        {"a control missing", "t: d=4,b=120:c",
         "1:4 controls: ESPHome needs d=, o= and b=, in that order, and plays nothing of the tune without them\n"},
        {"upper-case keys", "t:D=4,O=5,B=120:c",
         "1:3 controls: ESPHome needs d=, o= and b=, in that order, and plays nothing of the tune without them\n"},
        {"a value read otherwise", "t:d= 8,o=5,b=120:c",
         "1:3 setting: ESPHome reads the settings as d=4, o=5, b=120, not d=8, o=5, b=120\n"},
        {"a default octave outside 4 to 7, said once", "t:d=4,o=8,b=120:c,c,c7,c9",
         "1:3 setting: a default octave of 8: ESPHome plays octaves 4 to 7 only, and plays no note without an octave as "
         "written\n"
         "1:24 octave: ESPHome plays c4 to b7 only, and stops the tune here: \"c9\"\n"},
        {"what the reader refuses is left to it, but the composer's octaves", "t:d=3,o=5,b=120:C\nu:d=4,o=5,b=120:8x5,C#9,A",
         "2:21 octave: ESPHome plays c4 to b7 only, and stops the tune here: \"C#9\"\n"
         "2:25 case: an upper-case letter: ESPHome reads lower-case notes only: \"A\"\n"},
        {"every tune on its line, CR LF, a byte-order mark", "\xEF\xBB\xBFt:d=4,o=5,b=120:C\r\n\r\nu::c6.\r\n",
         "1:17 case: an upper-case letter: ESPHome reads lower-case notes only: \"C\"\n"
         "3:3 controls: ESPHome needs d=, o= and b=, in that order, and plays nothing of the tune without them\n"},
    };
    for (const auto& row : kTable) {
        // Each row is checked whole and byte by byte, because line breaks, the byte-order mark and
        // notes may be split between two feeds.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shown(checkRtttl(row.text, RtttlPlayer::Esphome)), row.findings);
        EXPECT_EQ(shown(checkedByteByByte(row.text, RtttlPlayer::Esphome)), row.findings);
    }
}

TEST(RtttlPlayers, CheckFindsWhatTheFlipperPlaysOtherwise)
{
    // The Flipper takes the three settings by place, whatever their keys: b=120,d=4,o=5 gives
    // d=120, o=4, b=5. The dot before an octave costs only the octave, so 8a#.5 passes where 5 is
    // the default and 8a#.6 does not. An empty note is reported at the comma that closes it,
    // column 20 in c, ,d, while a comma at the very end is fine. A second tune is reported once at
    // its start, and its notes are checked all the same.
    static const struct {
        const char* what;
        std::string_view text;
        const char* findings;
    } kTable[] = {
        {"its own forms, either case, blanks around notes", "t:d=4,o=5,b=120: 8a#6., c., P, C#, 2g , 8a#.5,",
         ""},
        {"a dot before another octave than the default", "t:d=4,o=5,b=120:8a#.6,8a#.5",
         "1:17 dot: the dot before the octave: the Flipper plays the note in the default octave: \"8a#.6\"\n"},
        {"controls read by their place", "t:b=120,d=4,o=5:c",
         "1:3 setting: the Flipper reads the settings as d=120, o=4, b=5, not d=4, o=5, b=120\n"},
        {"another key first", "t:l=15,d=4,o=5,b=120:c",
         "1:3 setting: the Flipper reads the settings as d=15, o=4, b=5, not d=4, o=5, b=120\n"},
        {"a control missing", "t:d=4,o=5:c",
         "1:3 controls: the Flipper needs d=, o= and b=, in that order, and plays nothing of the tune without them\n"},
        {"h for b", "t:d=4,o=5,b=120:h,c",
         "1:17 letter: h for b: the Flipper knows no h, and plays nothing of the tune: \"h\"\n"},
        {"nothing between two commas, but after the last", "t:d=4,o=5,b=120:c, ,d,",
         "1:20 empty: nothing between two commas: the Flipper plays nothing of the tune\n"},
        {"octave 0", "t:d=4,o=5,b=120:c0",
         "1:17 octave: octave 0: the Flipper takes it for the default octave: \"c0\"\n"},
        {"blanks inside", "t:d=4,o=5,b=120:8 c,c #,c\xA0#",
         "1:17 blank: a blank inside the note: the Flipper plays nothing of the tune: \"8 c\"\n"
         "1:21 blank: a blank inside the note: the Flipper reads the note up to it only: \"c #\"\n"
         "1:25 blank: a blank inside the note: the Flipper reads the note up to it only: \"c\\xa0#\"\n"},
        {"one tune a file", "a:d=4,o=5,b=120:c\n\nb:d=4,o=5,b=120:h",
         "3:1 second tune: a second tune: the Flipper plays one tune a file, and nothing of this file\n"
         "3:17 letter: h for b: the Flipper knows no h, and plays nothing of the tune: \"h\"\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shown(checkRtttl(row.text, RtttlPlayer::Flipper)), row.findings);
        EXPECT_EQ(shown(checkedByteByByte(row.text, RtttlPlayer::Flipper)), row.findings);
    }
}

// The check and the test readers, written apart from the same rules, agree:
// a tune checks clean exactly when the player plays it as RtttlReader reads it.
TEST(RtttlPlayers, CheckAgreesWithThePlayersReaders)
{
    // Each tune must be one RtttlReader accepts, as it is the measure for both players. Most rows
    // separate them: 8a#.6 is right for ESPHome and loses its octave on the Flipper, 8a#6. the
    // reverse, and b=120,d=4,o=5 gives the Flipper a tempo of 5.
    static constexpr std::string_view kTunes[] = {
        "a:d=8,o=6,b=100:c,4p.,c,2g5",
        "a : d=4 , o=5 , b=120 : c, 08d , e05",
        "a:d=4,o=5,b=120:e,8a#.6,c.,p.",
        "a:d=4,o=5,b=120:8a#6.,c",
        "a:b=120,d=4,o=5:c",
        "a:d=4,b=120,o=5:c",
        "A very long name:d=4,o=5,b=120:c",
        "a:d=4,o=5,b=120:H,c",
        "a:d=4,o=5,b=120:c, ,d",
        "a:d=4,o=5,b=120:8 c",
        "a:d=4,o=5,b=120:C#6",
        "a:d=4,o=6,b=125:c#,e#,b#5,h",
    };
    struct Tune final : MelodyHandler {
        void tuneStart(std::string_view, int t) override { tempo = t; }
        void note(Note n) override { notes.push_back(n); }
        // A tune the reader refuses would leave a partial list of notes to compare with, so it
        // fails the test instead of passing as a difference.
        void error(std::size_t, std::size_t, std::string_view) override { ADD_FAILURE() << "not a composer tune"; }
        int tempo = 0;
        std::vector<Note> notes;
    };
    for (const std::string_view text : kTunes) {
        SCOPED_TRACE(std::string(text));
        Tune tune;
        RtttlReader reader(tune);
        reader.feed(text);
        reader.finish();
        for (const RtttlPlayer player : {RtttlPlayer::Esphome, RtttlPlayer::Flipper}) {
            SCOPED_TRACE(std::string(rtttlPlayerTitle(player)));
            const auto played = playOn(player, text);
            // The tempo is compared apart from the notes, whose lengths are fractions of a whole
            // note and do not change with it. A refused tune counts as different.
            const bool same = played && played->tempo == tune.tempo && played->notes == heard(tune.notes);
            // Works in both directions: a finding on a tune that plays right fails, and so does
            // silence on one that does not.
            EXPECT_EQ(checkRtttl(text, player).empty(), same) << shown(checkRtttl(text, player));
        }
    }
}

TEST(RtttlPlayers, WhatEachWriterWritesChecksClean)
{
    const std::vector<Note> notes = test::everyNote();
    for (const RtttlPlayer player : {RtttlPlayer::Esphome, RtttlPlayer::Flipper}) {
        SCOPED_TRACE(std::string(rtttlPlayerTitle(player)));
        EXPECT_EQ(shown(checkRtttl(written(player, "all", notes), player)), "");
    }
    // A control: the Nokia text of the same notes must not pass as ESPHome's. The octaves written
    // lie within 5 to 7 and the letters are lower case, so the first thing to find is a dot behind
    // an octave.
    const std::vector<RtttlFinding> nokia = checkRtttl(written(RtttlPlayer::Nokia, "all", notes), RtttlPlayer::Esphome);
    ASSERT_FALSE(nokia.empty());
    EXPECT_EQ(nokia[0].kind, RtttlFinding::Kind::Dot);
}

} // namespace
} // namespace tavrena
