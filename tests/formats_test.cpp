/*
 * Checks the readers and writers of the ringtone formats, the MIDI writer and the guess at a
 * file's kind from its first bytes. Readers get text and report to a handler, whose record of
 * tempo, notes and errors is compared as one string. Writers get notes one by one and must be
 * closed with finish() before their text is compared, with a written-out result, with the output
 * of convert(), or by reading it back. MIDI output goes through a small parser in this file, which
 * turns its bytes into ticks, keys and tempos.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/convert.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/midi.h"
#include "tavrena/nokia.h"
#include "tavrena/outputtext.h"
#include "tavrena/rtttl.h"
#include "tavrena/siemens.h"
#include "tavrena/sniff.h"
#include "support/melodyevents.h"
#include "support/wholefile.h"
#include "support/storedlines.h"
#include "support/wholertttl.h"

namespace tavrena {
namespace {

using test::nokiaTextFromRtttl;

using test::Events;
using test::notesOf;
using test::read;
using test::readAnyhow;
using test::StringSink;

struct PatchSink final : PatchableSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    void patch(std::uint64_t offset, std::string_view bytes) override
    {
        // A patch may change bytes already written but not lengthen the text. The assertion
        // returns from patch() before replace() could throw for an offset past the end.
        ASSERT_LE(offset + bytes.size(), text.size());
        text.replace(offset, bytes.size(), bytes);
    }
    std::string text;
};


TEST(Rtttl, TunesAsComposerNotes)
{
    // A tune's errors do not all weigh the same: a bad note is reported and the rest still read,
    // while a bad setting makes the reader skip that tune's notes and go on with the next tune. A
    // sharp counts by pitch, so "b#" in octave 4 is c1, but "b" there is a semitone too low. The
    // byte-order mark takes up no columns: the x after it is at 1:6. Rows with a zero byte give
    // their length, as a plain literal would end there.
    static const struct {
        const char* what;
        std::string_view text;
        const char* events;
    } kTable[] = {
        {"defaults d=4, o=6, b=63", "x::c,8d,p,h", "x b=63: 4c2 8d2 4- 4b2|"},
        {"settings in any order, spaces around every part", " Ode Joy : b=120 , o=5,d=8 :\te, 4f , 2g. ",
         "Ode Joy b=120: 8e1 4f1 2.g1|"},
        {"dots after the duration, before and after the octave", "t:o=5:c.,c.6,c6.,8p.,32c#.,16.e5,8.p",
         "t b=63: 4.c1 4.c2 4.c2 8.- 32.#c1 16.e1 8.-|"},
        {"h is b, case does not matter", "T:D=4,O=5,B=200:H,b,C#,A#7,P,16G", "T b=200: 4b1 4b1 4#c1 4#a3 4- 16g1|"},
        {"a sharp raises any letter, a pause takes none", "t:o=5:c#,d#,e#,f#,g#,a#,b#,h#,E#6,b#7,p#,8p#.",
         "t b=63: 4#c1 4#d1 4f1 4#f1 4#g1 4#a1 4c2 4c2 4f2\n"
         "!1:35: outside the composer's octaves 1 to 3: \"b#7\"\n"
         "!1:39: not a note: \"p#\"\n!1:42: not a note: \"8p#.\"|"},
        {"b# of the octave below the composer's is c1", "t:o=4:b#,b,8b#.4", "t b=63: 4c1\n"
         "!1:10: outside the composer's octaves 1 to 3: \"b\" 8.c1|"},
        {"every duration", "t:o=5:1c,2c,4c,8c,16c,32c,1p.", "t b=63: 1c1 2c1 4c1 8c1 16c1 32c1 1.-|"},
        {"unknown keys ignored", "t:l=15,s=x,d=8,style = n, D=16:c", "t b=63: 16c2|"},
        {"empty items ignored", "t:d=8,,:c,, d ,", "t b=63: 8c2 8d2|"},
        {"no notes", "t:b=90:", "t b=90:|"},
        {"several tunes, blank lines, every break", "a:b=100:c\r\n\r\n  \t\nb:d=8:d\rc::e\n\n",
         "a b=100: 4c2|\nb b=63: 8d2|\nc b=63: 4e2|"},
        {"a zero byte ends the text", std::string_view("a::c\0b::d\n", 10), "a b=63: 4c2|"},
        {"a byte-order mark at the start is skipped", "\xef\xbb\xbf" "a::c,x", "a b=63: 4c2\n!1:6: not a note: \"x\"|"},
        {"control bytes quoted in messages", "t::\x1b]0;\x07,\xff", "t b=63:\n!1:4: not a note: \"\\x1b]0;\\x07\"\n"
         "!1:10: not a note: \"\\xff\"|"},
        {"a zero byte ends the text amid notes", std::string_view("t::e,e\0,f,g,a,b,c,d\n", 21), "t b=63: 4e2 4e2|"},
        {"octaves out of range, the tune goes on", "t:o=5:c4,b7,c8,c#8,p4,d",
         "t b=63:\n!1:7: outside the composer's octaves 1 to 3: \"c4\" 4b3\n"
         "!1:13: outside the composer's octaves 1 to 3: \"c8\"\n"
         "!1:16: outside the composer's octaves 1 to 3: \"c#8\" 4- 4d1|"},
        {"bad notes, each where it starts", "t::8x,3c, 64c,c#5#,0c 5,c:,.c,8,c5..,8.c.",
         "t b=63:\n!1:4: not a note: \"8x\"\n!1:7: not a note: \"3c\"\n!1:11: not a note: \"64c\"\n"
         "!1:15: not a note: \"c#5#\"\n!1:20: not a note: \"0c 5\"\n!1:25: not a note: \"c:\"\n"
         "!1:28: not a note: \".c\"\n!1:31: not a note: \"8\"\n!1:33: not a note: \"c5..\"\n"
         "!1:38: not a note: \"8.c.\"|"},
        {"a name alone", "  justaname  \nok::c", "!1:3: no \":\" after the tune's name\nok b=63: 4c2|"},
        {"no second colon", "t:d=4,o=5\n t:  \nt:", "!1:3: no \":\" between the settings and the notes\n"
                                                      "!2:4: no \":\" between the settings and the notes\n"
                                                      "!3:3: no \":\" between the settings and the notes"},
        {"bad settings, each reported, notes skipped", "t:d=3,o=x, b=1000,z,b=24,d=:c,8x\na::c",
         "!1:3: bad default duration (1, 2, 4, 8, 16 or 32): \"d=3\"\n"
         "!1:7: bad default octave (0 to 9): \"o=x\"\n!1:12: bad tempo (25 to 900): \"b=1000\"\n"
         "!1:19: not a setting: \"z\"\n!1:21: bad tempo (25 to 900): \"b=24\"\n"
         "!1:26: bad default duration (1, 2, 4, 8, 16 or 32): \"d=\"\na b=63: 4c2|"},
        {"blanks inside notes and settings, no-break spaces too",
         "t: o = 5 ,d\xa0=\xa0" "8, b=1 20 :8 c, 2  a,c # 6 .,\xa0" "e\xa0,\xa0,p,\t3 c",
         "t b=120: 8c1 2a1 8.#c2 8e1 8-\n!1:53: not a note: \"3 c\"|"},
        {"a line of blanks, no-break spaces among them", " \xa0\t\xa0\nt::c", "t b=63: 4c2|"},
        {"leading zeros alike everywhere", "t:d=04,o=05,b=063:08c,016d06,c005,00032p.,0c,00",
         "t b=63: 8c1 16d2 4c1 32.-\n!1:43: not a note: \"0c\"\n!1:46: not a note: \"00\"|"},
        {"zeros that are no value", "t:d=00,b=0025,o=000:c", "!1:3: bad default duration (1, 2, 4, 8, 16 or 32): \"d=00\""},
        {"a setting without a key", "t:b=120,=4, =:c", "!1:9: not a setting: \"=4\"\n!1:13: not a setting: \"=\""},
        {"a colon ends the name, another the settings", "a:b=70:c:d", "a b=70:\n!1:8: not a note: \"c:d\"|"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readAnyhow<RtttlReader>(row.text), row.events);
    }
}

TEST(Rtttl, TranspositionMovesEveryNoteAndItsRange)
{
    // The limits hold for the shifted note, not the written one. With -24 the octave 7 notes c and
    // b land on c1 and b1; with +24 the c of octave 3, far below the composer's range, becomes c1.
    // In the last row c#6 is pitch 13, which -13 brings to 0, the lowest.
    static const struct {
        int transpose;
        std::string_view text;
        const char* events;
    } kTable[] = {
        {12, "t:o=5:c,b6,p", "t b=63: 4c2 4b3 4-|"},
        {-24, "t:o=7:c,b", "t b=63: 4c1 4b1|"},
        {24, "t:o=3:c", "t b=63: 4c1|"},
        {1, "t:o=7:a#,b",
         "t b=63: 4b3\n!1:10: outside the composer's octaves 1 to 3 once transposed by +1 semitones: \"b\"|"},
        {-1, "t:o=5:c#,c",
         "t b=63: 4c1\n!1:10: outside the composer's octaves 1 to 3 once transposed by -1 semitones: \"c\"|"},
        {-13, "t:o=5:c#6,c4",
         "t b=63: 4c1\n!1:11: outside the composer's octaves 1 to 3 once transposed by -13 semitones: \"c4\"|"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.transpose);
        EXPECT_EQ(readAnyhow<RtttlReader>(row.text, row.transpose), row.events);
    }
    Events events;
    // Shifts of 24 semitones either way are taken in the table above; 25 is the first that the
    // constructor refuses.
    EXPECT_THROW(RtttlReader(events, 25), std::invalid_argument);
    EXPECT_THROW(RtttlReader(events, -25), std::invalid_argument);
}

TEST(Rtttl, AHugeLineIsReadPieceByPiece)
{
    // One line of 100,000 name bytes, 100,001 notes c, a bad item of 100,000 bytes and a final d.
    // The final d makes 100,002 notes, and reading it proves that the reader found its way past
    // the huge item.
    std::string text = std::string(100000, 'N') + ":d=8:" + "c";
    for (int i = 0; i < 100000; ++i)
        text += ",c";
    text += "," + std::string(100000, 'x') + ",d";
    const Events events = read<RtttlReader>(text, 4096);
    EXPECT_EQ(events.notes.size(), 100002u);
    const std::string name(RtttlReader::kMaxNameBytes, 'N');
    EXPECT_TRUE(events.text.starts_with(name + " b=63: 8c2 8c2 "));
    // The bad item starts after 100,000 bytes of name, 5 of ":d=8:", 200,001 of notes and their
    // commas, and one more comma, which is column 300,008. The message quotes its first 40 bytes
    // and marks the cut with "...".
    EXPECT_NE(events.text.find("\n!1:300008: not a note: \"" + std::string(40, 'x') + "\"... 8d2|"),
              std::string::npos);
}

TEST(Rtttl, EveryBadSettingIsCounted)
{
    // The first z is at column 4 and each next one 2 further, so the 20th is at 4 + 19 * 2 = 42.
    // The three past the limit are still reported, but without their text and at column 4, so that
    // the number of errors stays right at 23.
    std::string text = "t: ";
    for (int i = 0; i < 23; ++i)
        text += "z,";
    const std::string events = readAnyhow<RtttlReader>(text + ":c\nu::d");
    EXPECT_EQ(std::count(events.begin(), events.end(), '!'), 23);
    EXPECT_TRUE(events.ends_with("!1:42: not a setting: \"z\"\n"
                                 "!1:4: one more bad setting; the first 20 are kept\n"
                                 "!1:4: one more bad setting; the first 20 are kept\n"
                                 "!1:4: one more bad setting; the first 20 are kept\nu b=63: 4d2|"))
        << events;
}

TEST(Rtttl, LongPiecesReadTheSameInChunksOfAnySize)
{
    // Long pieces are cut, not refused, where their full text does not matter: the name keeps 64
    // bytes, and the unknown key of 70 letters is passed over. A tempo that long is an error,
    // quoted as "b=" and 38 digits, 40 bytes together.
    const std::string text = std::string(70, 'N') + ":" + std::string(70, 'k') + "=" + std::string(70, '9') +
                             ",d=8:c\nt:b=" + std::string(70, '1') + ":c";
    EXPECT_EQ(readAnyhow<RtttlReader>(text), std::string(64, 'N') + " b=63: 8c2|\n!2:3: bad tempo (25 to 900): \"b=" +
                                                 std::string(38, '1') + "\"...");
    // Values that would read well whole, were they not longer than is kept.
    const std::string zeros(70, '0');
    // Leading zeros are fine in a short value such as "b=063", but a value longer than the reader
    // keeps is refused, since its end was never seen. The tempo setting takes columns 3 to 76,
    // which puts "d=" at 78; that one ends at 150, which puts "o=" at 152.
    EXPECT_EQ(readAnyhow<RtttlReader>("t:b=" + zeros + "63,d=" + zeros + "8,o=" + zeros + "5:c"),
              "!1:3: bad tempo (25 to 900): \"b=" + zeros.substr(0, 38) + "\"...\n"
              "!1:78: bad default duration (1, 2, 4, 8, 16 or 32): \"d=" + zeros.substr(0, 38) + "\"...\n"
              "!1:152: bad default octave (0 to 9): \"o=" + zeros.substr(0, 38) + "\"...");
    // Blanks inside a note are normally ignored, but they count towards the length that is kept,
    // so 70 of them between "8" and "c" make the note unreadable.
    EXPECT_EQ(readAnyhow<RtttlReader>("t::" + zeros + "8c,8" + std::string(70, ' ') + "c,d"),
              "t b=63:\n!1:4: not a note: \"" + zeros.substr(0, 40) + "\"...\n!1:77: not a note: \"8" +
                  std::string(39, ' ') + "\"... 4d2|");
}

TEST(Rtttl, ComposerTextForTheInputBox)
{
    int tempo = 0;
    // Each tune gives a line of its own. The tempo handed back is the first tune's, 120, even
    // though the second sets 200.
    EXPECT_EQ(nokiaTextFromRtttl("Ode:d=4,o=5,b=120:e,e,f,2g.\n\nx:b=200:8p,c", &tempo), "4e1 4e1 4f1 2.g1\r\n8- 4c2\r\n");
    EXPECT_EQ(tempo, 120) << "the first tune's";
    EXPECT_EQ(nokiaTextFromRtttl("x::c", &tempo), "4c2\r\n");
    EXPECT_EQ(tempo, 63) << "the ringtone default";
    EXPECT_EQ(nokiaTextFromRtttl("", &tempo), "");
    EXPECT_EQ(tempo, 63);
    // Here the first error ends the reading with an exception: "8x" is named and "9y" is never
    // reached. FAIL() stands for the case that nothing is thrown.
    try {
        nokiaTextFromRtttl("a::c\nt::c,8x,9y");
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "2:6: not a note: \"8x\"");
        EXPECT_EQ(e.line(), 2u);
        EXPECT_EQ(e.column(), 6u);
    }
}

TEST(Rtttl, NameKeepsTenLettersDigitsAndSpaces)
{
    // Ten is a count of characters, not bytes: ten kana of three bytes each are kept. Punctuation,
    // dashes and malformed UTF-8 turn into blanks, runs of blanks into one, and blanks at either
    // end go. The cut to ten comes before the last trim, so "abcdefghi jk" is cut to "abcdefghi "
    // and ends up with nine. When nothing is left the name is "melody".
    static const struct {
        std::string_view text;
        const char* name;
    } kTable[] = {
        {"Ode", "Ode"},
        {"my_song-2", "my song 2"},
        {"  spaced  out  ", "spaced out"},
        {"Twinkle Twinkle", "Twinkle Tw"},
        {"abcdefghi jk", "abcdefghi"},
        {"caf\xe9 song", "caf song"},
        {"F\xc3\xbcr Elise, op. 59", "F\xc3\xbcr Elise"},
        {"\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1\xcf\x81\xce\xac\xcf\x82",
         "\xce\x9f\xce\xb4\xce\xae \xcf\x84\xce\xb7\xcf\x82 \xcf\x87\xce\xb1"},
        {"\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b\xe3\x81\x8d"
         "\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93\xe3\x81\x95",
         "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b\xe3\x81\x8d"
         "\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93"},
        {"no\xc2\xa0" "break\xe2\x80\x94" "dash\xe3\x80\x80", "no break d"},
        {"\xc0\xaf" "bad\xed\xa0\x80" "seq\xf4\x90\x80\x80" "end\xc3", "bad seq en"},
        {"", "melody"},
        {"--- ...", "melody"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(rtttlName(row.text), row.name);
    }
}

TEST(Rtttl, WriterLeavesOutTheMostFrequentDurationAndOctave)
{
    // In the second row 8 occurs twice and saves 2 digits, as one 16 or one 32 would; the tie goes
    // to the longest of them, 8. In "tie" the durations 4 and 8 are even, so 4 is taken, while
    // octave 7 wins by two notes to one. Pauses count for the duration but have no octave, so
    // "rests" falls back to 6.
    static const struct {
        const char* name;
        int tempo;
        const char* composer;
        const char* rtttl;
    } kTable[] = {
        {"Ode", 120, "4e1 4e1 4f1 2.g1", "Ode:d=4,o=5,b=120:e,e,f,2g.\r\n"},
        {"x", 100, "8#c2 4- 16.e1 32#a3 8#c2", "x:d=8,o=6,b=100:c#,4p,16e5.,32a#7,c#\r\n"},
        {"tie", 100, "8c1 4c2 8d3 4d3", "tie:d=4,o=7,b=100:8c5,c6,8d,d\r\n"},
        {"rests", 100, "2- 2.-", "rests:d=2,o=6,b=100:p,p.\r\n"},
        {"", 100, "", "melody:d=4,o=6,b=100:\r\n"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.rtttl);
        const std::vector<Note> notes = notesOf(row.composer);
        StringSink sink;
        writeRtttl(sink, row.name, row.tempo, notes);
        EXPECT_EQ(sink.text, row.rtttl);
        // Exact text shows the form is right; reading it back shows that what was left out can be
        // recovered from the defaults.
        EXPECT_EQ(read<RtttlReader>(sink.text, 7).notes, notes) << "read back";
    }
}

TEST(Rtttl, EveryNoteReadsBackAsWritten)
{
    const std::vector<Note> notes = test::everyNote();
    StringSink sink;
    writeRtttl(sink, "all", 900, notes);
    const Events events = read<RtttlReader>(sink.text, 5);
    EXPECT_EQ(events.notes, notes);
    // Looks at the first 11 bytes, "all b=900: ", to check the name and the highest tempo the
    // reader takes. An error among the notes would show as a note missing from the list above.
    EXPECT_EQ(events.text.substr(0, 11), "all b=900: ");
}

TEST(Nokia, TokensReadBackByTheStrictReading)
{
    // A pitch counts semitones from c1, so 13 is 12 + 1, the c sharp of octave 2. A length counts
    // 64ths of a whole note: 8 is an eighth, and 24 is 16 + 8, a dotted quarter.
    EXPECT_EQ(nokiaToken(Note{13, 8}), "8#c2");
    EXPECT_EQ(nokiaToken(Note{Note::kPause, 24}), "4.-");
    EXPECT_EQ(nokiaToken(Note{4, 6}), "16.e1");
    EXPECT_EQ(nokiaToken(Note{35, 96}), "1.b3");
    for (const Note n : test::everyNote())
        EXPECT_EQ(parseNote(nokiaToken(n)), n) << nokiaToken(n);
    // 36 is the first pitch above b3. A pause is the one value kPause, so other negative pitches
    // are refused instead of being written as rests.
    EXPECT_THROW(nokiaToken(Note{36, 8}), std::invalid_argument);
    EXPECT_THROW(nokiaToken(Note{-1, 8}), std::invalid_argument) << "a pitch below c1 is no pause";
    EXPECT_THROW(nokiaToken(Note{0, 5}), std::invalid_argument);
}

TEST(Nokia, WriterSpacesTokensAndEndsLinesInCrLf)
{
    StringSink sink;
    NokiaWriter writer(sink);
    for (const Note n : notesOf("8#c2 4- 16.e1"))
        writer.note(n);
    // The second call, with no note since the first, gives an empty line. The writer puts a blank
    // between two tokens but none before a break or at the start of the next line, and finish()
    // adds no break of its own.
    writer.endLine();
    writer.endLine();
    writer.note(Note{0, 64});
    writer.endLine();
    writer.finish();
    EXPECT_EQ(sink.text, "8#c2 4- 16.e1\r\n\r\n1c1\r\n");
}

// The window follows the output box only when it has a line for each note
// counted here.
TEST(Nokia, CountsTheNotesTheReaderTakes)
{
    // In the row with a zero byte the literal is split before "4-", because "\04" would be read as
    // one octal escape. The refused token "8x2" is passed over, and counting goes on with the
    // pause after it.
    const struct {
        const char* name;
        std::string_view text;
        std::size_t notes;
    } kTable[] = {
        {"notes and pauses", "8c2 4-\r\n\r\n16.#f3", 3},
        {"a refused token is no note", "8c2 8x2 4-", 2},
        {"no-break spaces and tabs between", "8c2\xa0\t4-", 2},
        {"nothing after a zero byte", std::string_view("8c2\0" "4-", 6), 1},
        {"no tokens", " \r\n", 0},
    };
    for (const auto& c : kTable)
        EXPECT_EQ(countNotes(c.text), c.notes) << c.name;
}

std::string converted(std::string_view composer)
{
    // Runs the conversion from composer text to Siemens lines, which serves as the reference for
    // SiemensWriter below. The result is copied into a string, because output ends with this
    // function.
    const StoredLines lines(composer);
    OutputText output;
    convert(lines, output);
    return std::string(output.text());
}

TEST(Siemens, WriterWritesWhatTheConversionWrites)
{
    const char* composer = "8#c2 4- 16.e1 2.a1 32g3 4.- 32.- 1b3";
    StringSink sink;
    SiemensWriter writer(sink);
    for (const Note n : notesOf(composer))
        writer.note(n);
    writer.finish();
    EXPECT_EQ(sink.text, converted(composer));
    // The two lines take 12 and 11 bytes with their breaks, 23 together. They show the octave one
    // higher than the composer's, #c2 as Cis3, the pause padded with two blanks, and the running
    // number at the end of each line.
    EXPECT_EQ(sink.text.substr(0, 23), "Cis3(1/8)1\r\np  (1/4)2\r\n");
}

// Every token the strict reading takes, in either case, gives through its
// note the line the conversion makes of the token itself.
TEST(Siemens, WriterWritesWhatTheConversionWritesForEveryToken)
{
    // Builds each combination of duration, dot, sharp, letter and octave, including ones the
    // notation does not have. The strict reading then picks out the real tokens, so this list
    // needs no rules of its own.
    std::vector<std::string> tokens;
    for (const char* duration : {"1", "2", "4", "8", "16", "32"}) {
        for (const char* dot : {"", "."}) {
            tokens.push_back(std::string(duration) + dot + "-");
            for (const char* sharp : {"", "#"}) {
                for (const char letter : std::string_view("cdefgabCDEFGAB")) {
                    for (const char octave : {'1', '2', '3'})
                        tokens.push_back(std::string(duration) + dot + sharp + letter + octave);
                }
            }
        }
    }
    std::size_t notes = 0;
    for (const std::string& token : tokens) {
        const std::optional<Note> note = parseNote(token);
        if (!note)
            continue;
        ++notes;
        SCOPED_TRACE(token);
        StringSink sink;
        // A new writer for each token, so that the line is numbered 1, just as when the conversion
        // gets that token alone.
        SiemensWriter writer(sink);
        writer.note(*note);
        writer.finish();
        EXPECT_EQ(sink.text, converted(token));
    }
    // Guards against a loop that silently skips too much. For each of the 6 durations, with and
    // without a dot, there is 1 pause, and in 2 cases and 3 octaves 7 plain letters and 5 sharps:
    // 12 * (1 + 72) = 876 tokens.
    EXPECT_EQ(notes, 6u * 2 * (1 + 2 * 3 * (7 + 5)));
}

TEST(Siemens, ConvertedLinesComeBackExceptANotesDotAnd32nds)
{
    // The lines hold less than the notes did. 16.#f2 loses its dot and comes back as 16#f2, and
    // 32e3 and the plain 32- come back as 16ths, while the dotted pauses 4.- and 32.- return
    // unchanged.
    const Events events =
        read<SiemensReader>(converted("8c2 8#d2 4- 16.#f2 2.a1 32e3 32- 4.- 32.- 1b3 16#a1 8#c1 1.- 2#g3"), 64);
    EXPECT_EQ(events.text, "- 8c2 8#d2 4- 16#f2 2a1 16e3 16- 4.- 32.- 1b3 16#a1 8#c1 1.- 2#g3");
}

TEST(Siemens, LinesBackToNotes)
{
    // Octaves here are one above the composer's, so C 2 is c1. Sharps count by pitch: bIS2 is c2,
    // and His4 would be c4, just past the range, though H 4 is still b3. The layout is strict: a
    // plain letter has a blank before its octave, and a pause has two before the bracket. The
    // running number must be there, but its value and order do not matter. Blanks before a line
    // are skipped and still counted, hence 4:2.
    static const struct {
        const char* what;
        std::string_view text;
        const char* events;
    } kTable[] = {
        {"every line break, blank lines skipped", "C 3(1/8)1\rDis3(1/8)2\r\n\r\n \t\np  (1/4)3\n\nA 2(1/2)4",
         "- 8c2 8#d2 4- 2a1"},
        {"H and B are b, either case, numbers in any order", "H 2(1/4)9\nB 2(1/4)1\nbIS2(1/4)5\np  (1/16)3",
         "- 4b1 4b1 4c2 16-"},
        {"Eis and His spelled from the pitch", "Eis2(1/4)1\nHis3(1/4)2", "- 4f1 4c3"},
        {"dots, pause or not", "p  (1/4.)1\nP  (1/32.)2\nC 2(1/8.)3", "- 4.- 32.- 8.c1"},
        {"spaces around a line", "  C 4(1/1)12  \t", "- 1c3"},
        {"a zero byte ends the text", std::string_view("C 2(1/4)1\0junk", 14), "- 4c1"},
        {"a byte-order mark at the start is skipped", "\xef\xbb\xbfX 2(1/4)1\r\nC 2(1/4)2", 
         "!1:1: not a note line: \"X 2(1/4)1\" 4c1"},
        {"control bytes quoted", "C 2(1/4)\x1b[2J\x07\xff", "!1:1: not a note line: \"C 2(1/4)\\x1b[2J\\x07\\xff\""},
        {"octaves out of range", "C 1(1/8)1\nH 5(1/8)2\nHis4(1/8)3\n C 0(1/8)4\nH 4(1/8)5",
         "!1:1: outside the composer's octaves 1 to 3 (2 to 4 in these lines): \"C 1(1/8)1\"\n"
         "!2:1: outside the composer's octaves 1 to 3 (2 to 4 in these lines): \"H 5(1/8)2\"\n"
         "!3:1: outside the composer's octaves 1 to 3 (2 to 4 in these lines): \"His4(1/8)3\"\n"
         "!4:2: outside the composer's octaves 1 to 3 (2 to 4 in these lines): \"C 0(1/8)4\" 8b3"},
        {"not the lines the conversion writes",
         "Cis3(1/8)\nX 3(1/8)1\np (1/4)1\nC 3(1/3)1\nC 3(1/08)1\nC 3(1/8)1 x\nC3(1/8)1\nC 3(2/8)1\n"
         "C 3(1/64)1\nC 3(1/)1\nCis3(1/8)1x\n8c2\nC 3(1/8..)1\nC 3(1/.)1\np  (1/4)",
         "!1:1: not a note line: \"Cis3(1/8)\"\n!2:1: not a note line: \"X 3(1/8)1\"\n"
         "!3:1: not a note line: \"p (1/4)1\"\n!4:1: not a note line: \"C 3(1/3)1\"\n"
         "!5:1: not a note line: \"C 3(1/08)1\"\n!6:1: not a note line: \"C 3(1/8)1 x\"\n"
         "!7:1: not a note line: \"C3(1/8)1\"\n!8:1: not a note line: \"C 3(2/8)1\"\n"
         "!9:1: not a note line: \"C 3(1/64)1\"\n!10:1: not a note line: \"C 3(1/)1\"\n"
         "!11:1: not a note line: \"Cis3(1/8)1x\"\n!12:1: not a note line: \"8c2\"\n"
         "!13:1: not a note line: \"C 3(1/8..)1\"\n!14:1: not a note line: \"C 3(1/.)1\"\n"
         "!15:1: not a note line: \"p  (1/4)\""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readAnyhow<SiemensReader>(row.text), row.events);
    }
}

TEST(Siemens, TellsWhereEachNoteStands)
{
    struct Where final : MelodyHandler {
        void note(Note) override
        {
            seen += std::to_string(reader->line()) + ":" + std::to_string(reader->column()) + " " +
                    std::string(reader->text()) + "|";
        }
        void error(std::size_t, std::size_t, std::string_view) override { seen += "!|"; }
        // Null until the test has made the reader; note() uses it without a check, so it must be
        // set before the first feed().
        const SiemensReader* reader = nullptr;
        std::string seen;
    };
    const std::string_view text = "C 3(1/8)1\r\n\r\n  \tH 4(1/16)2  \nX\n p  (1/4.)3";
    // One byte at a time, five at a time and all at once must give the same places, so no position
    // may depend on where a chunk ends.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, text.size()}) {
        SCOPED_TRACE(chunk);
        Where where;
        // Reader and handler need each other: the reader takes the handler when it is made, so the
        // handler can get its pointer only afterwards.
        SiemensReader reader(where);
        where.reader = &reader;
        for (std::size_t at = 0; at < text.size(); at += chunk)
            reader.feed(text.substr(at, chunk));
        // The last line has no break after it, so its note at 5:2 is due only here.
        reader.finish();
        // Blank and bad lines count as lines, and a tab counts as one column: two blanks and a tab
        // put the H at 3:4. text() leaves out the blanks on both sides of the line.
        EXPECT_EQ(where.seen, "1:1 C 3(1/8)1|3:4 H 4(1/16)2|!|5:2 p  (1/4.)3|");
    }
}

TEST(Siemens, AHugeLineKeepsOnlyWhatAnErrorQuotes)
{
    // About a million digits. As the running number of a correct line they are accepted, so the
    // length alone is no error; as a line of their own they are refused, with the first 40 quoted.
    const std::string number(1 << 20, '7');
    EXPECT_EQ(read<SiemensReader>("C 3(1/8)" + number + "\n  " + number + "\nC 2(1/4)1", 4096).text,
              "- 8c2\n!2:3: not a note line: \"" + std::string(40, '7') + "\"... 4c1");
}

// A MIDI file as its parts: the header's fields and the track's events.
struct Midi {
    struct Played {
        int key, velocity;
        std::uint64_t on, off;
    };
    // -1 cannot come out of a two-byte field, so a field that was never read cannot pass for a
    // real 0.
    int format = -1, tracks = -1, division = -1;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos; // tick, microseconds a quarter
    std::vector<std::pair<std::uint64_t, int>> programs;
    std::vector<Played> notes;
    std::uint64_t end = 0;
    bool ended = false;
};

std::uint32_t be(std::string_view s, std::size_t at, int width)
{
    // Puts the most significant byte first: 01 E0 gives 1 * 256 + 224 = 480. The cast to unsigned
    // char keeps E0 from being extended to a negative number, and at() throws on a file that is
    // too short. A width above 4 would shift the first bytes out.
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}

Midi parseMidi(std::string_view file)
{
    // The file header takes 14 bytes and the track's name and length 8 more, so events begin at
    // 22. The checks are EXPECT and not ASSERT, because ASSERT needs a function that returns
    // nothing.
    Midi m;
    EXPECT_EQ(file.substr(0, 4), "MThd");
    EXPECT_EQ(be(file, 4, 4), 6u);
    m.format = static_cast<int>(be(file, 8, 2));
    m.tracks = static_cast<int>(be(file, 10, 2));
    m.division = static_cast<int>(be(file, 12, 2));
    EXPECT_EQ(file.substr(14, 4), "MTrk");
    EXPECT_EQ(be(file, 18, 4), file.size() - 22) << "track length";
    const std::string_view track = file.substr(22);
    std::size_t at = 0;
    std::uint64_t tick = 0;
    auto byte = [&] { return static_cast<unsigned char>(track.at(at++)); };
    std::vector<std::pair<int, std::uint64_t>> sounding;
    while (at < track.size() && !m.ended) {
        std::uint64_t delta = 0;
        // Reads a delta time, 7 bits a byte, for as long as the high bit is set; b starts as 0x80
        // to enter the loop. For example 83 60 gives 3 * 128 + 96 = 480 ticks.
        for (unsigned char b = 0x80; b & 0x80;) {
            b = byte();
            delta = delta << 7 | (b & 0x7F);
        }
        tick += delta;
        // Expects a status byte in front of each event. A file that left out a repeated one would
        // bring a data byte here and fail as an unexpected status.
        const unsigned char status = byte();
        if (status == 0xFF) {
            const unsigned char type = byte();
            const std::size_t length = byte();
            // Tempo (0x51) is read in place, without moving at; the jump by length below then
            // passes over the data of this and of other meta events alike. The end of the track
            // (0x2F) stops the loop, so bytes after it show up in the check of at against the
            // size.
            if (type == 0x51)
                m.tempos.emplace_back(tick, be(track, at, 3));
            m.ended = type == 0x2F;
            at += length;
        } else if (status == 0xC0) {
            m.programs.emplace_back(tick, byte());
        } else if (status == 0x90) {
            const int key = byte();
            // An off of 0 marks the note as still sounding. That is no real end, because a note of
            // some length cannot end at tick 0. The braces evaluate from left to right, so the
            // velocity is read after the key.
            m.notes.push_back({key, byte(), tick, 0});
        } else if (status == 0x80) {
            const int key = byte();
            byte();
            bool found = false;
            // Ends the earliest note of this key that still sounds. Without found, one note-off
            // would end each open note of the same key.
            for (Midi::Played& p : m.notes)
                if (p.key == key && p.off == 0 && !found)
                    found = true, p.off = tick;
            EXPECT_TRUE(found) << "note off without note on";
        } else {
            ADD_FAILURE() << "unexpected status " << int{status};
            break;
        }
    }
    EXPECT_TRUE(m.ended);
    EXPECT_EQ(at, track.size()) << "bytes after the end of the track";
    m.end = tick;
    return m;
}

// The file through a sink that can patch and through one that cannot; both
// must get the same bytes.
std::string midiOf(int tempo, const std::vector<Note>& notes, void (*more)(MidiWriter&) = nullptr)
{
    // Both writers get the same calls. The track length stands before the events, so a writer that
    // can patch may fill it in afterwards, while the other has to send it right the first time;
    // equal bytes show that the two ways agree.
    PatchSink file;
    StringSink pipe;
    MidiWriter toFile(file, tempo);
    MidiWriter toPipe(pipe, tempo);
    for (MidiWriter* w : {&toFile, &toPipe}) {
        for (const Note n : notes)
            w->note(n);
        // The extra calls come before finish(), which closes the track. They are how a test adds
        // tempo changes, which a plain list of notes cannot express.
        if (more)
            more(*w);
        w->finish();
    }
    EXPECT_EQ(file.text, pipe.text);
    return pipe.text;
}

// Longer than the writers' 64 KiB buffers, so that they pass bytes on more
// than once.
TEST(Writers, LongMelodiesComeThroughWhole)
{
    std::vector<Note> notes;
    std::string composer;
    const std::uint8_t lengths[] = {64, 96, 32, 48, 16, 24, 8, 12, 4, 6, 2, 3};
    for (int i = 0; notes.size() < 40000; ++i) {
        // Runs from -1, the pause, to 35. As 37 and 12 have no common factor, the 444 pairs of
        // pitch and length each come up once before the pattern repeats, and 40,000 notes go
        // through it many times.
        const int semitone = i % 37 - 1;
        const Note n = semitone < 0 ? Note{Note::kPause, lengths[i % 12]}
                                    : Note{static_cast<std::int8_t>(semitone), lengths[i % 12]};
        notes.push_back(n);
        if (!composer.empty())
            composer += ' ';
        composer += nokiaToken(n);
    }

    StringSink rtttl;
    writeRtttl(rtttl, "long", 100, notes);
    EXPECT_EQ(read<RtttlReader>(rtttl.text, 4096).notes, notes);

    StringSink nokia;
    NokiaWriter nokiaWriter(nokia);
    for (const Note n : notes)
        nokiaWriter.note(n);
    // The writer ends a line only when told to, so without this call the text would lack its last
    // CR LF.
    nokiaWriter.endLine();
    nokiaWriter.finish();
    EXPECT_EQ(nokia.text, composer + "\r\n");

    StringSink siemens;
    SiemensWriter siemensWriter(siemens);
    for (const Note n : notes)
        siemensWriter.note(n);
    siemensWriter.finish();
    EXPECT_EQ(siemens.text, converted(composer));

    // 1 << 17 is 131,072 bytes, two full buffers of 64 KiB, which proves that the MIDI writer
    // passed bytes on more than once. midiOf() itself compares the two sinks.
    EXPECT_GT(midiOf(100, notes).size(), std::size_t{1} << 17);
}

TEST(Midi, OneTrackOfNotesAtTheirExactLengths)
{
    const Midi m = parseMidi(midiOf(120, notesOf("8c1 4- 16.a1 32b3 1.#c2 2-")));
    EXPECT_EQ(m.format, 0);
    EXPECT_EQ(m.tracks, 1);
    EXPECT_EQ(m.division, 480);
    ASSERT_EQ(m.tempos.size(), 1u);
    // 60,000,000 microseconds a minute divided by 120 quarters gives 500,000 for each.
    EXPECT_EQ(m.tempos[0], std::make_pair(std::uint64_t{0}, 500000u));
    ASSERT_EQ(m.programs.size(), 1u);
    EXPECT_EQ(m.programs[0], std::make_pair(std::uint64_t{0}, 80));
    // With 480 ticks a quarter, 8c1 lasts 240 and the quarter pause brings the time to 720. The
    // dotted 16th takes 120 + 60 and ends at 900, the 32nd 60 and ends at 960, and the dotted
    // whole note 1920 + 960 = 2880. Keys are the pitch plus 72, so #c2, pitch 13, is 85.
    static const struct {
        int key;
        std::uint64_t on, off;
    } kNotes[] = {{72, 0, 240}, {81, 720, 900}, {107, 900, 960}, {85, 960, 960 + 2880}};
    ASSERT_EQ(m.notes.size(), std::size(kNotes));
    for (std::size_t i = 0; i < m.notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.notes[i].key, kNotes[i].key);
        EXPECT_EQ(m.notes[i].velocity, 100);
        EXPECT_EQ(m.notes[i].on, kNotes[i].on);
        EXPECT_EQ(m.notes[i].off, kNotes[i].off);
    }
    // No note follows the last half pause, so its 960 ticks can only show in the time of the
    // track's end.
    EXPECT_EQ(m.end, 3840u + 960u) << "the last pause is kept";
}

TEST(Midi, TempoChangesAsTunesFollowEachOther)
{
    // The lambda captures nothing, which is what lets it pass as the plain function pointer that
    // midiOf() takes.
    const Midi m = parseMidi(midiOf(63, notesOf("4c1"), [](MidiWriter& w) {
        w.tempo(63);
        w.note(Note{Note::kPause, 16});
        w.tempo(900);
        w.note(Note{9, 16});
        w.tempo(25);
    }));
    // Setting 63 again writes no event, so three tempos remain. The first note and the pause take
    // 480 ticks each, which puts 900 at 960, and the last note ends at 1440, where 25 is kept
    // although nothing follows. Microseconds are rounded to the nearest: 60,000,000 / 63 is
    // 952,380.95 and gives 952,381.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos = {{0, 952381}, {960, 66667}, {1440, 2400000}};
    EXPECT_EQ(m.tempos, tempos);
    ASSERT_EQ(m.notes.size(), 2u);
    EXPECT_EQ(m.notes[1].key, 81);
    EXPECT_EQ(m.notes[1].on, 960u);

    StringSink sink;
    EXPECT_THROW(MidiWriter(sink, 24), std::invalid_argument);
    MidiWriter writer(sink, 100);
    EXPECT_THROW(writer.tempo(901), std::invalid_argument);
}

TEST(Midi, PausesLongerThanADeltaTimeHolds)
{
    // A dotted whole pause is 2,880 ticks, so 100,000 of them are 288,000,000. The largest delta
    // time in a MIDI file, four bytes of 7 bits, is 268,435,455, so the writer has to spread the
    // wait over more than one event. The same pauses follow the note, to try the wait before the
    // end of the track too.
    const std::vector<Note> rests(100000, Note{Note::kPause, 96});
    std::vector<Note> notes = rests;
    notes.push_back(Note{0, 64});
    notes.insert(notes.end(), rests.begin(), rests.end());
    const Midi m = parseMidi(midiOf(100, notes));
    // Whatever carries part of the wait must not look like a note; only the one real note may be
    // found.
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0].on, 288000000u);
    EXPECT_EQ(m.end, 288000000u * 2 + 1920);
}

// The first bytes of each kind of file, as files of that kind start, and of
// text that only nearly looks like one.
TEST(Sniff, FirstBytesShowTheKind)
{
    using sniff::Kind;
    // RIFF files are told apart by the form name at byte 8: RMID is a song, WAVE a recording, and
    // "AVI " neither. Text needs more than a first hint: a colon alone does not make RTTTL, nor
    // "Tempo: 125" a list of key presses. Heads that hold zero bytes give their length, so that
    // the string does not end at the first one.
    const struct {
        const char* name;
        std::string head;
        std::optional<Kind> kind;
    } kTable[] = {
        {"a MIDI header", std::string("MThd\0\0\0\6\0\1\0\2\1\xe0", 14), Kind::Midi},
        {"a RIFF RMID song", std::string("RIFF\x40\0\0\0RMIDdata", 16), Kind::Midi},
        {"a WAV recording", std::string("RIFF\x24\x08\0\0WAVEfmt ", 16), Kind::Sound},
        {"an AIFF recording", std::string("FORM\0\0\x10\0AIFFCOMM", 16), Kind::Sound},
        {"a FLAC recording", "fLaC\0\0\0\x22", Kind::Sound},
        {"a tagged MP3 recording", "ID3\x04", Kind::Sound},
        {"an MP3 recording's first frame", "\xFF\xFB\x90\x64", Kind::Sound},
        {"a RIFF file of another form", std::string("RIFF\x40\0\0\0AVI LIST", 16), std::nullopt},
        {"an iMelody object", "BEGIN:IMELODY\r\nVERSION:1.2\r\n", Kind::Imelody},
        {"an iMelody object in lower case after a byte-order mark and a blank line",
         "\xEF\xBB\xBF\r\nbegin:imelody\n", Kind::Imelody},
        {"a ringtone's command parts", std::string("\x02\x4A\x3A\x45\xd0\x04", 6), Kind::Ott},
        {"a ringtone with a Unicode part", std::string("\x03\x4A\x44\x3A", 4), Kind::Ott},
        {"a Flipper music file", "Filetype: Flipper Music Format\nVersion: 0\n", Kind::Flipper},
        {"a Flipper music file after comments", "# made by hand\n#\r\nFiletype: Flipper Music Format\n", Kind::Flipper},
        {"a comment alone", "# Filetype: Flipper Music Format", std::nullopt},
        {"an RTTTL tune", "Ode:d=4,o=5,b=120:e,8f.", Kind::Rtttl},
        {"an RTTTL tune with blanks and its tempo first", "F\xc3\xbcr Elise : B = 90, d=4:e", Kind::Rtttl},
        {"a colon in prose", "Dear reader: here is a tune", std::nullopt},
        {"composer tokens", "4c1 4d1 8#e2", Kind::ComposerText},
        {"composer tokens after blank lines", "\r\n\r\n  16.#c2\r\n", Kind::ComposerText},
        {"Siemens lines", "Cis3(1/8)1\r\nD 3(1/4)2\r\n", Kind::SiemensLines},
        {"a Siemens line of b, spaced", "H 2(1/16)3", Kind::SiemensLines},
        {"a Siemens pause", "p  (1/4.)7", Kind::SiemensLines},
        {"key presses under their tempo line", "Tempo: 125 beats a minute, to set in the composer's options\r\n1#*8",
         Kind::NokiaKeys},
        {"a tempo in prose", "Tempo: 125 or so", std::nullopt},
        {"a word", "hello", std::nullopt},
        {"nothing", "", std::nullopt},
        {"the start of a MIDI header", "MTh", std::nullopt},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sniff::looksLike(row.head), row.kind);
    }
    // Uses the first row, so the MIDI header has to stay at the top of the table. The answer names
    // both the kind found and the format asked for, and is empty when the two agree, as the last
    // check shows.
    const std::optional<sniff::OtherKind> other = sniff::otherKind(kTable[0].head, "rtttl");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->words, "looks like a MIDI song, not an RTTTL ringtone");
    EXPECT_EQ(other->format, "midi");
    EXPECT_FALSE(sniff::otherKind(kTable[0].head, "midi"));
}

} // namespace
} // namespace tavrena
