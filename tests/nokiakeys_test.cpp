#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/melodyevents.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/nokiakeys.h"
#include "tavrena/rtttl.h"

namespace tavrena {
namespace {

using test::Events;
using test::notesOf;
using test::read;
using test::readAnyhow;
using test::StringSink;

constexpr std::string_view kHeader125 = "Tempo: 125 beats a minute, to set in the composer's options\r\n";

struct Written {
    std::string text;
    std::vector<std::string> warnings;
};

// The keys of notes written as one melody, and what the writer warned of.
Written keysOf(const std::vector<Note>& notes, std::optional<int> tempo = 125)
{
    Written written;
    StringSink sink;
    NokiaKeysWriter writer(sink, tempo, [&](const std::string& w) { written.warnings.push_back(w); });
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
    written.text = sink.text;
    return written;
}

// The second line of what the writer writes: the key groups.
std::string groupsOf(std::string_view composer)
{
    const std::string text = keysOf(notesOf(composer)).text;
    EXPECT_TRUE(text.starts_with(kHeader125)) << text;
    return text.substr(kHeader125.size());
}

// The groups of the composer's keys, worked out by hand from what each key
// does and checked against gammu's nokiacomposer (which prints the same
// groups for these melodies): the note key, the held mark, "#", the "*"s to
// reach its octave from the one in force (1 2 3 1), then 8s or 9s from the
// length in force, which do not wrap.
TEST(NokiaKeys, KeysForEachNote)
{
    struct Row {
        const char* name;
        std::string_view notes;
        std::string_view keys;
    };
    const Row kTable[] = {
        {"the melody of gammu's example", "8#c2 4- 16.e1 4a1 8c2 2g2 4c3", "1#*8 09 3(longer)**88 699 1*8 599 1*8\r\n"},
        {"every pitch of an octave", "4c1 4#c1 4d1 4#d1 4e1 4f1 4#f1 4g1 4#g1 4a1 4#a1 4b1",
         "1 1# 2 2# 3 4 4# 5 5# 6 6# 7\r\n"},
        {"octaves step up and wrap from 3 to 1", "4c3 4c1 4c2 4c1 4#c3", "1** 1* 1* 1** 1#**\r\n"},
        {"lengths step without wrapping", "32c1 1c1 32c1 4c1", "1888 199999 188888 1999\r\n"},
        {"a pause keeps the octave and takes the length", "4b3 2- 8b3", "7** 09 788\r\n"},
        {"held notes and pauses", "1.c1 32.a3 4.- 4c1", "1(longer)99 6(longer)**88888 0(longer)999 1*\r\n"},
        {"pauses before the first note are left out", "8- 4- 8c1 8- 8-", "18 0 0\r\n"},
        {"no notes", "", "\r\n"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(groupsOf(row.notes), row.keys);
    }
}

TEST(NokiaKeys, TempoLineTunesAndWarnings)
{
    EXPECT_EQ(keysOf(notesOf("4c1"), 120).text,
              "Tempo: 120 beats a minute; the composer's options have 125, the nearest\r\n1\r\n");
    EXPECT_EQ(keysOf(notesOf("4c1"), std::nullopt).text,
              "Tempo: 100 beats a minute, to set in the composer's options\r\n1\r\n");

    // Each tune its own lines, from octave 1 and a quarter again, at its
    // own tempo unless one is given; what is left out is said at the end,
    // of the tune it was in.
    for (const std::optional<int> given : {std::optional<int>(), std::optional<int>(200)}) {
        StringSink sink;
        std::vector<std::string> warnings;
        NokiaKeysWriter writer(sink, given, [&](const std::string& w) { warnings.push_back(w); });
        writer.tuneStart("a", 63);
        writer.note(Note{24, 8});
        writer.tuneEnd();
        writer.tuneStart("b", 140);
        writer.note(Note{Note::kPause, 8});
        writer.note(Note{24, 8});
        writer.tuneEnd();
        EXPECT_TRUE(warnings.empty());
        writer.finish();
        EXPECT_EQ(warnings, std::vector<std::string>{"the pause before tune 2's first note is left out"});
        const std::string t1 = given ? "200" : "63";
        const std::string t2 = given ? "200" : "140";
        const std::string options = " beats a minute, to set in the composer's options\r\n1**8\r\n";
        EXPECT_EQ(sink.text, "Tempo: " + t1 + options + "Tempo: " + t2 + options);
    }

    std::vector<Note> fifty(NokiaKeysWriter::kComposerNotes, Note{0, 16});
    EXPECT_TRUE(keysOf(fifty).warnings.empty());
    fifty.insert(fifty.begin(), Note{Note::kPause, 16});
    EXPECT_EQ(keysOf(fifty).warnings,
              std::vector<std::string>{"the pause before the tune's first note is left out"});
    fifty.push_back(Note{Note::kPause, 16});
    const Written more = keysOf(fifty);
    EXPECT_EQ(more.warnings.back(), "the tune has 51 notes; the composer holds about 50 on most models");
    EXPECT_EQ(std::count(more.text.begin() + static_cast<std::ptrdiff_t>(kHeader125.size()), more.text.end(), ' '), 50)
        << "all are written";
    EXPECT_EQ(keysOf(notesOf("4- 4- 4c1")).warnings,
              std::vector<std::string>{"the 2 pauses before the tune's first note are left out"});

    StringSink sink;
    EXPECT_THROW(NokiaKeysWriter(sink, 24), std::invalid_argument);
    NokiaKeysWriter writer(sink);
    EXPECT_THROW(writer.note(Note{36, 16}), std::invalid_argument);
    EXPECT_THROW(writer.note(Note{-1, 16}), std::invalid_argument);
    EXPECT_THROW(writer.note(Note{0, 5}), std::invalid_argument);
}

// What people type, as sites printed it: any blanks and line breaks
// between keys, the held mark in four forms, the keys after a note in any
// order.
TEST(NokiaKeys, ReaderTakesWhatPeopleType)
{
    struct Row {
        const char* name;
        std::string_view keys;
        std::string_view notes;
    };
    const Row kTable[] = {
        {"gammu's groups", "1#*8 09 3(longer)**88 699 1*8 599 1*8", "- 8#c2 4- 16.e1 4a1 8c2 2g2 4c3"},
        {"blanks, tabs and line breaks anywhere", "  1 #\t* 8\r\n\n 0  9\n", "- 8#c2 4-"},
        {"keys after a note in any order", "1*8# (6)8#*", "- 8#c2 16.#a3"},
        {"held marks", "6(longer) (6) (hold 6) h6 H6 ( HOLD\t6 ) 6(LONGER) 6( longer )",
         "- 4.a1 4.a1 4.a1 4.a1 4.a1 4.a1 4.a1 4.a1"},
        {"a held pause", "(0)8 h09", "- 8.- 4.-"},
        {"a star on a pause steps the octave of the notes after it", "0* 1 0** 1", "- 4- 4c2 4- 4c1"},
        {"comment lines", "Ringtone \"x\"\n  press these:\n1\nhello 1\n2", "- 4c1 4d1"},
        {"a tempo line starts a tune from octave 1 and a quarter",
         "Tempo: 125 beats a minute, to set in the composer's options\n1*8\nTEMPO:63\n1",
         " b=125: 8c2|\n b=63: 4c1|"},
        {"a tempo line without a number is a comment", "Tempo: x\nTempo:\n1", "- 4c1"},
        {"a byte-order mark, CR breaks", "\xEF\xBB\xBF" "1\r2\r", "- 4c1 4d1"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<NokiaKeysReader>(row.keys), row.notes);
    }
}

TEST(NokiaKeys, KeysThatMakeNoNoteGiveTheirPlace)
{
    struct Row {
        const char* name;
        std::string_view keys;
        std::string_view found;
    };
    const Row kTable[] = {
        {"keys before any note", "8 9 # * (longer) 1",
         "!1:1: \"8\" before any note: it changes the note just entered\n"
         "!1:3: \"9\" before any note: it changes the note just entered\n"
         "!1:5: \"#\" before any note: it changes the note just entered\n"
         "!1:7: \"*\" before any note: it changes the note just entered\n"
         "!1:9: \"(longer)\" before any note: it holds the note just entered 4c1"},
        {"sharps the composer has not", "3# 7# 0# 1##",
         "!1:2: the composer has no e sharp 4e1\n!1:5: the composer has no b sharp 4b1\n"
         "!1:8: a pause takes no \"#\" 4-\n!1:12: a second \"#\" on one note 4#c1"},
        {"lengths past a 32nd and a whole note", "1888 8 199999 9",
         "!1:6: \"8\" on a 32nd: the composer has no shorter note 32c1\n"
         "!1:15: \"9\" on a whole note: the composer has no longer note 1c1"},
        {"a second held mark", "1(longer)(longer) h1(longer)",
         "!1:10: a second held mark on one note 4.c1\n!1:21: a second held mark on one note 4.c1"},
        {"held keys that make no note", "(8) h9 (hold) (hold 66) hx",
         "!1:1: not a held key: \"(8)\"\n!1:5: not a held key: \"h9\"\n!1:8: not a held key: \"(hold)\"\n"
         "!1:15: not a held key: \"(hold 66)\"\n!1:25: not a held key: \"hx\""},
        {"a mark apart from its key at a line's start is no comment", "1\nh 6 1\n h\n2",
         "!2:1: not a held key: \"h\" 4c1 4a1\n!3:2: not a held key: \"h\" 4c1 4d1"},
        {"a long bracket quoted cut", "(hold 6666666666666666666666666666666666666666)",
         "!1:1: not a held key: \"(hold 6666666666666666666666666666666666\"..."},
        {"brackets and marks cut by the line's end", "1 (6\n2 h\n3",
         "!1:3: no \")\" after \"(6\" 4c1\n!2:3: not a held key: \"h\" 4d1 4e1"},
        {"other bytes", "1,2 1-\xa9",
         "!1:2: not a key: \",\" 4c1 4d1\n!1:6: not a key: \"-\"\n!1:7: not a key: \"\\xa9\" 4c1"},
        {"tempos the composer cannot be set to", "Tempo: 24\n  tempo:901 beats\nTempo: 99999999999\n1",
         "!1:8: bad tempo (25 to 900): \"24\"\n!2:9: bad tempo (25 to 900): \"901\"\n"
         "!3:8: bad tempo (25 to 900): \"99999999999\" 4c1"},
        {"comment lines and no key", "\n  Ringtone \"x\"\nby me\n", "!2:3: only comment lines, no keys: \"Ringtone \\\"x\\\"\""},
        {"the place on a later line", "1\n   2 3#", "- 4c1 4d1\n!2:7: the composer has no e sharp 4e1"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<NokiaKeysReader>(row.keys), row.found);
    }
}

// The place and keys of each note, for a caller that refuses it.
TEST(NokiaKeys, ReaderSaysWhereEachNoteStands)
{
    struct Places final : MelodyHandler {
        void note(Note) override
        {
            found += std::to_string(reader->line()) + ":" + std::to_string(reader->column()) + " " +
                     std::string(reader->text()) + ";";
        }
        void error(std::size_t, std::size_t, std::string_view) override { found += "!"; }
        const NokiaKeysReader* reader = nullptr;
        std::string found;
    };
    Places places;
    NokiaKeysReader reader(places);
    places.reader = &reader;
    reader.feed("1#*8 0\n  (6)8 h1 3(longer)*");
    reader.finish();
    EXPECT_EQ(places.found, "1:1 1#*8;1:6 0;2:3 (6)8;2:8 (1);2:11 3(longer)*;");
}

// Each composer note and length after every other one, both ways, reads
// back as written.
TEST(NokiaKeys, EveryNoteReadsBackAsWritten)
{
    std::vector<Note> notes = test::everyNote();
    notes.erase(notes.begin());
    notes.insert(notes.end(), notes.rbegin(), notes.rend());
    const Written written = keysOf(notes);
    const Events events = read<NokiaKeysReader>(written.text, 5);
    EXPECT_EQ(events.text.find('!'), std::string::npos) << events.text;
    EXPECT_EQ(events.notes, notes);
}

// A cut of the keys is refused exactly where it leaves a bracket open;
// anywhere else it keys the notes before it, the last perhaps short of some
// of its keys.
TEST(NokiaKeys, EveryCutIsRefusedOrShorter)
{
    const std::string whole = std::string(kHeader125) + "1#*8 09 3(longer)**88 699 1*8 599 h1*8\r\n";
    const std::vector<Note> notes = read<NokiaKeysReader>(whole, 64).notes;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string_view cut = std::string_view(whole).substr(0, size);
        const Events events = read<NokiaKeysReader>(cut, 4);
        const std::size_t open = cut.rfind('(');
        const bool keys = size > kHeader125.size();
        const bool inBracket = keys && open != std::string_view::npos && cut.find(')', open) == std::string_view::npos;
        const bool afterH = keys && cut.ends_with('h');
        if (inBracket || afterH) {
            EXPECT_NE(events.text.find("!2:"), std::string::npos) << events.text;
            continue;
        }
        // A cut within "Tempo: 12" leaves a word and no key, or a tempo the
        // composer has not.
        if (size > 0 && size < std::string_view("Tempo: 125").size()) {
            EXPECT_EQ(events.text.find("!1:"), 0u) << events.text;
            continue;
        }
        ASSERT_EQ(events.text.find('!'), std::string::npos) << events.text;
        ASSERT_LE(events.notes.size(), notes.size());
        for (std::size_t i = 0; i + 1 < events.notes.size(); ++i)
            EXPECT_EQ(events.notes[i], notes[i]);
    }
    EXPECT_EQ(read<NokiaKeysReader>(std::string_view(whole).substr(0, kHeader125.size() + 10), 4).text,
              " b=125: 8#c2 4-\n!2:10: no \")\" after \"(\" 4e2|");
}

// gammu's nokiacomposer on a few ringtones prints the same key groups.
// gammu never returns on a note below the composer's octaves, so it runs
// under timeout, on tunes that lie within them; its reader drops a dot
// after the octave, so the dots here stand before it.
TEST(NokiaKeys, SameGroupsAsGammu)
{
    if (std::system("command -v gammu > /dev/null 2>&1 && command -v timeout > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "gammu is not installed";
    const std::string_view kTunes[] = {
        "Test:d=4,o=5,b=125:8c#6,4p,16e.5,4a5,8c6,2g6,c7",
        "Scale:d=8,o=5,b=180:p,c,d,e,f,g,a,b,c6,d#6,f#7,1a#7,32g#.5,2p.,c",
        "Ode:d=4,o=6,b=100:e,e,f,g,g,f,e,d,c,c,d,e,e.,8d,2d",
        "Jumps:d=16,o=7,b=200:c5,b7,c6,1p,32f#5,g#.6,a7,p,p",
    };
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "nokiakeys-gammu";
    std::filesystem::create_directories(dir);
    for (const std::string_view tune : kTunes) {
        SCOPED_TRACE(tune);
        const std::filesystem::path file = dir / "tune.rtttl";
        std::ofstream(file) << tune << "\n";
        std::string printed;
        {
            FILE* gammu = ::popen(("timeout 20 gammu nokiacomposer '" + file.string() + "' 2>/dev/null").c_str(), "r");
            ASSERT_NE(gammu, nullptr);
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, gammu)) > 0;)
                printed.append(buffer, got);
            ASSERT_EQ(::pclose(gammu), 0) << printed;
        }
        constexpr std::string_view kPress = "To enter it please press: ";
        const std::size_t at = printed.find(kPress);
        ASSERT_NE(at, std::string::npos) << printed;
        std::istringstream gammuGroups(printed.substr(at + kPress.size(), printed.find('\n', at) - at - kPress.size()));

        const Events events = read<RtttlReader>(tune, tune.size());
        const std::string ours = keysOf(events.notes).text;
        std::istringstream ourGroups(ours.substr(ours.find('\n') + 1));
        std::vector<std::string> theirs, mine;
        for (std::string g; gammuGroups >> g;)
            theirs.push_back(g);
        for (std::string g; ourGroups >> g;)
            mine.push_back(g);
        EXPECT_EQ(mine, theirs);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tavrena
