/*
 * Checks the iMelody reader and writer of tavrena against tables of small inputs. Reader tests
 * wrap a melody in a complete object, pass it through the helpers and compare one string holding
 * name, tempo, notes and errors in the order they came, so a misplaced or missing error fails as
 * surely as a wrong note. Writer tests collect output in a StringSink and compare it whole, and a
 * round trip feeds what was written back to the reader. The last tests cover the clean-up of names
 * and the conversions to composer text and from Siemens lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/melodyevents.h"
#include "support/wholefile.h"
#include "tavrena/formats.h"
#include "tavrena/imelody.h"
#include "tavrena/melody.h"

namespace tavrena {
namespace {

using test::nokiaTextFromImelody;
using test::imelodyFromSiemens;

using test::Events;
using test::notesOf;
using test::read;
using test::readAnyhow;
using test::StringSink;

constexpr std::string_view kHead = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\n";

// A whole object around a melody line.
std::string object(std::string_view melody)
{
    // The melody is pasted in unchecked, so the tests can pass broken melodies as well as valid
    // ones.
    return std::string(kHead) + "MELODY:" + std::string(melody) + "\r\nEND:IMELODY\r\n";
}

// The parts of the melody, worked out by hand from iMelody 1.2's BNF
// definition (<note>, <octave-prefix>, <duration>, <duration-specifier>,
// <silence>, <repeat>, <led>, <vibe>, <backlight>, <volume>): *4 holds
// a = 880 Hz, the composer's a1.
TEST(Imelody, PartsAsComposerNotes)
{
    struct Row {
        const char* name;
        std::string_view melody;
        std::string_view notes;
    };
    // Duration digits 0 to 5 become lengths 1, 2, 4, 8, 16 and 32, and prefixes *4 to *6 become
    // octaves 1 to 3. So *6e3 is 8e3, and the prefix holds for later notes until another replaces
    // it. A repeat count is the total number of plays: (d3e3@3) gives the pair three times, not
    // four, while @0 gives a single play so that reading ends.
    const Row kTable[] = {
        {"octave 4 unless told", "c0a2b5", "1c1 4a1 32b1"},
        {"each duration, dotted", "c0.c1.c2.c3.c4.c5.", "1.c1 2.c1 4.c1 8.c1 16.c1 32.c1"},
        {"sharps and flats", "#c3&d3#d3&e3#f3&g3#g3&a3#a3&b3", "8#c1 8#c1 8#d1 8#d1 8#f1 8#f1 8#g1 8#g1 8#a1 8#a1"},
        {"an octave prefix stays until the next", "*5c3d3*6e3*4f3", "8c2 8d2 8e3 8f1"},
        {"an octave on its own", "*6r2c2", "4- 4c3"},
        {"the composer's highest and lowest", "*4c5*6b5", "32c1 32b3"},
        {"rests", "r0r5.", "1- 32.-"},
        {"commands ignored", "ledonc2ledoffvibeonvibeoffbackonbackoffV+V-V0V15d2", "4c1 4d1"},
        {"a repeat", "c2(d3e3@3)f2", "4c1 8d1 8e1 8d1 8e1 8d1 8e1 4f1"},
        {"a repeat with a volume change", "(d3@2V-)", "8d1 8d1"},
        {"a repeat for ever, once", "(d3ledon@0)c2", "8d1 4c1"},
        {"blanks between parts", " c2\td2  e2 ", "4c1 4d1 4e1"},
        {"a b before a command", "b2backonb2", "4b1 4b1"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        // What stands before "b=" is the name, empty here because object() writes no NAME, and 120
        // is the tempo when no BEAT is given. The bar closes the melody; errors found in later
        // lines come after it.
        EXPECT_EQ(readAnyhow<ImelodyReader>(object(row.melody)), " b=120: " + std::string(row.notes) + "|");
    }
}

// The fields around the melody (iMelody 1.2's <imelody-object>): the name
// and tempo reach the handler, the rest is checked and dropped.
TEST(Imelody, FieldsAndLines)
{
    struct Row {
        const char* name;
        std::string text;
        std::string_view found;
    };
    // A line that starts with a blank continues the one before, and both the break and that blank
    // vanish: "c2d", " 2" and a tab with "e2" join into c2d2e2, and "Ode" with " Joy" gives
    // "OdeJoy". The byte-order mark is a literal of its own because the B and E of BEGIN are hex
    // digits and would otherwise be taken into the last \x escape.
    const Row kTable[] = {
        {"every field", "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode to Joy\r\nCOMPOSER:LvB\r\n"
                        "BEAT:90\r\nSTYLE:S1\r\nVOLUME:V7\r\nCOPYRIGHT:none\r\nMELODY:e2\r\nEND:IMELODY\r\n",
         "Ode to Joy b=90: 4e1|"},
        {"names and values of either case, LF breaks, blank lines",
         "begin:imelody\n\nversion:1.0\nformat:class2.0\nbeat:0200\nmelody:e2\nend:imelody\n\n", " b=200: 4e1|"},
        {"a byte-order mark, CR breaks, no break at the end",
         "\xEF\xBB\xBF" "BEGIN:IMELODY\rVERSION:1.2\rFORMAT:CLASS1.0\rMELODY:e2\rEND:IMELODY", " b=120: 4e1|"},
        {"a folded melody, even inside a note",
         "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:c2d\r\n 2\r\n\te2\r\nEND:IMELODY\r\n",
         " b=120: 4c1 4d1 4e1|"},
        {"a folded name", "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\n Joy\r\nMELODY:e2\r\nEND:IMELODY\r\n",
         "OdeJoy b=120: 4e1|"},
        {"an X- field ignored", "BEGIN:IMELODY\r\nX-MAKER:me\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2\r\nEND:IMELODY\r\n",
         " b=120: 4e1|"},
        {"an empty melody", object(""), " b=120:|"},
        {"STYLE and VOLUME values in lower case",
         std::string(kHead) + "STYLE:s1\r\nVOLUME:v7\r\nMELODY:e2\r\nEND:IMELODY\r\n", " b=120: 4e1|"},
        {"a VOLUME step in lower case", std::string(kHead) + "volume:v+\r\nMELODY:e2\r\nEND:IMELODY\r\n", " b=120: 4e1|"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<ImelodyReader>(row.text), row.found);
    }
}

// An error is written as "!line:column: message" and does not stop the reading: in "c2x3d2c7e2" x3
// is at column 8 + 2 = 10 and c7 at 14, and the good notes between them still arrive.
TEST(Imelody, ErrorsGiveTheirPlace)
{
    struct Row {
        const char* name;
        std::string text;
        std::string found;
    };
    // Quoted text is cut after 40 bytes and followed by "...", hence "@" with 20 zeros and 19
    // nines. In the nested case the inner "(" is reported and skipped, so the first "@2)" closes
    // the outer repeat, giving c2 d2 twice, and the second has nothing to close. Notes inside a
    // repeat that is too long or never closed do not reach the handler at all, not even for a
    // first play.
    const Row kTable[] = {
        {"not a part, and the reading goes on", object("c2x3d2c7e2"),
         " b=120: 4c1\n!4:10: not a note: \"x3\" 4d1\n!4:14: not a note: \"c7\" 4e1|"},
        {"a run that makes no part", object("bbackon2"), " b=120:\n!4:8: not a note: \"bbackon2\"|"},
        {"a sign on a white key", object("#e2&c2"), " b=120:\n!4:8: not a note: \"#e2\"\n!4:11: not a note: \"&c2\"|"},
        {"octave 9", object("*9c2"), " b=120:\n!4:8: not a note: \"*9\" 4c1|"},
        {"upper-case notes", object("C2"), " b=120:\n!4:8: not a note: \"C2\"|"},
        {"a note with no duration", object("c2d"), " b=120: 4c1\n!4:10: not a note: \"d\"|"},
        {"lengths the composer has not", object("c2:d2;"),
         " b=120:\n!4:8: a double-dotted length, which the composer cannot write: \"c2:\"\n"
         "!4:11: a two-thirds length, which the composer cannot write: \"d2;\"|"},
        {"outside the composer's octaves", object("*3b2*7c2"),
         " b=120:\n!4:8: outside the composer's octaves 1 to 3: \"*3b2\"\n"
         "!4:12: outside the composer's octaves 1 to 3: \"*7c2\"|"},
        {"repeats nested, unopened, unclosed", object("(c2(d2@2)@2)e2(f2"),
         " b=120:\n!4:11: a repeat inside a repeat 4c1 4d1 4c1 4d1\n"
         "!4:17: the end of a repeat that did not start: \"@2)\" 4e1\n!4:22: a repeat that is not closed|"},
        {"too many repeats", object("(c2d2@524290)"),
         " b=120:\n!4:13: the repeats give more than 1048576 notes: \"@524290)\"|"},
        {"too many repeats, by a count of seven digits", object("(c2@1048578)"),
         " b=120:\n!4:11: the repeats give more than 1048576 notes: \"@1048578)\"|"},
        {"too many repeats, by a count longer than a message shows",
         object("(c2@" + std::string(20, '0') + std::string(80, '9') + "V+)"),
         " b=120:\n!4:11: the repeats give more than 1048576 notes: \"@" + std::string(20, '0') + std::string(19, '9') +
             "\"...|"},
        {"a field name longer than a message shows", std::string(kHead) + std::string(40, 'A') + ":x\r\nMELODY:c2\r\nEND:IMELODY\r\n",
         "!4:1: not an iMelody field: \"" + std::string(40, 'A') + "\"...\n b=120: 4c1|"},
        {"no BEGIN", "VERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:c2\r\nEND:IMELODY\r\n",
         "!1:1: no BEGIN:IMELODY before \"VERSION:1.2\"\n b=120: 4c1|"},
        {"another object", "BEGIN:VCARD\r\n", "!1:1: not an iMelody object: \"BEGIN:VCARD\"\n!2:1: the text ends before END:IMELODY"},
        {"no VERSION nor FORMAT", "BEGIN:IMELODY\r\nMELODY:c2\r\nEND:IMELODY\r\n",
         "!2:1: no VERSION before the melody\n!2:1: no FORMAT before the melody\n b=120: 4c1|"},
        {"bad values", "BEGIN:IMELODY\r\nVERSION:2.0\r\nFORMAT:CLASS3.0\r\nBEAT:24\r\nSTYLE:S3\r\nVOLUME:V16\r\n"
                       "MELODY:c2\r\nEND:IMELODY\r\n",
         "!2:1: not a valid VERSION: \"VERSION:2.0\"\n!3:1: not a valid FORMAT: \"FORMAT:CLASS3.0\"\n"
         "!4:1: not a valid BEAT: \"BEAT:24\"\n!5:1: not a valid STYLE: \"STYLE:S3\"\n"
         "!6:1: not a valid VOLUME: \"VOLUME:V16\"\n b=120: 4c1|"},
        {"a field twice, an unknown one, a line with no field",
         std::string(kHead) + "NAME:a\r\nNAME:b\r\nTUNE:x\r\nhello\r\nMELODY:c2\r\nEND:IMELODY\r\n",
         "!5:1: a second NAME: \"NAME:b\"\n!6:1: not an iMelody field: \"TUNE:x\"\n!7:1: not a field: \"hello\"\n"
         "a b=120: 4c1|"},
        {"fields after the melody, text after the end",
         std::string(kHead) + "MELODY:c2\r\nBEAT:100\r\nMELODY:d2\r\nEND:IMELODY\r\nmore\r\n",
         " b=120: 4c1|\n!5:1: only END:IMELODY may follow the melody: \"BEAT:100\"\n"
         "!6:1: only END:IMELODY may follow the melody: \"MELODY:d2\"\n!8:1: text after END:IMELODY: \"more\""},
        {"an END that is not", std::string(kHead) + "MELODY:c2\r\nEND:VCARD\r\n",
         " b=120: 4c1|\n!5:1: not the end of an iMelody object: \"END:VCARD\""},
        {"no melody", std::string(kHead) + "END:IMELODY\r\n", "!4:1: no MELODY before END:IMELODY"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<ImelodyReader>(row.text), row.found);
    }
}

// The limit counts the notes a repeat adds, however its count is written.
TEST(Imelody, RepeatsUpToTheirLimit)
{
    // The first play is not counted as added: (c2@1048577) adds exactly 1048576 notes and passes,
    // while @1048578 is refused above. An empty repeat adds nothing, so a count of 70 nines does
    // no harm. Leading zeros must not push the real digits out: the last row must give 12 notes,
    // although its 12 follows 62 zeros.
    const struct {
        const char* name;
        std::string melody;
        std::size_t notes;
    } kTable[] = {
        {"a count of seven digits that adds the most notes", "(c2@1048577)", 1048577},
        {"an empty repeat, whatever its count", "(@" + std::string(70, '9') + ")c2", 1},
        {"zeros in front of a count, more than a part keeps", "(c2d2@" + std::string(70, '0') + "12)", 24},
        {"a count whose digits run past what a part keeps", "(c2@" + std::string(62, '0') + "12)", 12},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        const Events events = read<ImelodyReader>(object(row.melody), 4096);
        // The failure message is cut to 200 characters because the first row alone yields over a
        // million notes.
        EXPECT_EQ(events.text.find('!'), std::string::npos) << events.text.substr(0, 200);
        EXPECT_EQ(events.notes.size(), row.notes);
    }
}

TEST(Imelody, TranspositionMovesNotesAndTheirRange)
{
    // The range is checked after transposing: *6b2 is the composer's highest note, so one semitone
    // more leaves the range. The message still quotes the note as the file has it.
    EXPECT_EQ(readAnyhow<ImelodyReader>(object("*5c2*6b2"), 1),
              " b=120: 4#c2\n!4:12: outside the composer's octaves 1 to 3 once transposed by +1 semitones: "
              "\"*6b2\"|");
    // The same *3b2 is refused without transposition, being one semitone below c1; moved up by one
    // it becomes 4c1 and is valid.
    EXPECT_EQ(readAnyhow<ImelodyReader>(object("*3b2"), 1), " b=120: 4c1|");
    // A shift of 25 semitones is refused by the constructor, before any text is read.
    EXPECT_THROW(ImelodyReader(*std::make_unique<Events>(), 25), std::invalid_argument);
}

// Every cut of a file short of its last field's end is refused, with the
// place where the text stops or where the cut part starts.
TEST(Imelody, EveryCutIsRefused)
{
    const std::string whole = object("e2(*5#c3.@2)r1");
    // The end is taken before the final line break, since a file that lacks just this break is
    // complete. Cuts shorter than this, down to the empty text, must give at least one error.
    const std::size_t end = whole.find("END:IMELODY") + std::string_view("END:IMELODY").size();
    for (std::size_t size = 0; size < end; ++size) {
        SCOPED_TRACE(size);
        const Events events = read<ImelodyReader>(std::string_view(whole).substr(0, size), 4);
        EXPECT_NE(events.text.find('!'), std::string::npos) << events.text;
    }
    // Twenty bytes are the 13 of BEGIN:IMELODY, its two-byte break and "VERSI". The partial line
    // is reported where it starts, 2:1, and the end of the text just after it, 2:6.
    EXPECT_EQ(read<ImelodyReader>(std::string_view(whole).substr(0, 20), 4).text,
              "!2:1: not a field: \"VERSI\"\n!2:6: the text ends before END:IMELODY");
    // The first size outside the loop, with END:IMELODY complete but no break after it, must give
    // the same notes as the whole file.
    EXPECT_EQ(read<ImelodyReader>(std::string_view(whole).substr(0, end), 4).notes,
              read<ImelodyReader>(whole, 4).notes);
}

TEST(Imelody, WriterWritesTheObject)
{
    struct Row {
        const char* name;
        std::string_view notes;
        std::string_view melody;
    };
    // Worked out from iMelody 1.2's BNF definition, as the reader's table.
    const Row kTable[] = {
        {"octave 4 needs no prefix", "4e1 8f1", "e2f3"},
        {"other octaves carry it, and octave 4 after them", "4c2 4d2 4e1 4f1 4b3", "*5c2*5d2*4e2f2*6b2"},
        {"sharps before the letter, lengths as digits and dots", "1#c1 2.#d1 32.#f1 16#g1 8#a1", "#c0#d1.#f5.#g4#a3"},
        {"pauses keep the octave", "4c2 4- 4c2", "*5c2r2*5c2"},
        {"no notes", "", ""},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        StringSink sink;
        ImelodyWriter writer(sink, "Ode", 120);
        for (const Note n : notesOf(row.notes))
            writer.note(n);
        // The comparison has to wait for finish(), as the expected text includes the closing
        // END:IMELODY line.
        writer.finish();
        EXPECT_EQ(sink.text, "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\nBEAT:120\r\nSTYLE:S0\r\n"
                             "MELODY:" + std::string(row.melody) + "\r\nEND:IMELODY\r\n");
    }
    StringSink sink;
    EXPECT_THROW(ImelodyWriter(sink, "x", 24), std::invalid_argument);
    // A tempo of 900 is accepted where 24 is not, so the exceptions expected next come from the
    // notes themselves.
    ImelodyWriter writer(sink, "x", 900);
    EXPECT_THROW(writer.note(Note{36, 16}), std::invalid_argument);
    EXPECT_THROW(writer.note(Note{0, 5}), std::invalid_argument);
}

// Every composer note and pause, at every length, folded into lines of at
// most 75 bytes, reads back the same.
TEST(Imelody, EveryNoteReadsBackAsWritten)
{
    const std::vector<Note> notes = test::everyNote();
    StringSink sink;
    ImelodyWriter writer(sink, "all", 900);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
    std::size_t lines = 0;
    // The search runs in the loop condition and sets next, the position of the break; the step
    // then skips its two bytes. The length measured is therefore that of the line without CRLF.
    for (std::size_t at = 0, next; (next = sink.text.find("\r\n", at)) != std::string::npos; at = next + 2, ++lines)
        EXPECT_LE(next - at, ImelodyWriter::kLineBytes);
    // Unfolded, the object would have eight lines, so more than 20 shows that the melody really
    // was folded and the length check had something to measure.
    EXPECT_GT(lines, 20u);
    const Events events = read<ImelodyReader>(sink.text, 7);
    // Equality here also proves that the reader joins the folded lines again without losing or
    // splitting a note.
    EXPECT_EQ(events.notes, notes);
    EXPECT_EQ(events.text.find('!'), std::string::npos) << events.text;
}

TEST(Imelody, NameWithinTheLine)
{
    struct Row {
        std::string_view given;
        std::string_view name;
    };
    // Control characters, including the two-byte U+0085, become blanks, runs of blanks shrink to
    // one, and those at the ends go. Bytes that are not UTF-8 are dropped, and if nothing remains
    // the name is "melody". The limit is 64 bytes, so "NAME:" and the name take at most 69 of a
    // line's 75. A character is never split: 63 digits and a two-byte letter make 65 bytes, so the
    // whole letter goes.
    const Row kTable[] = {
        {"Ode", "Ode"},
        {"  F\xc3\xbcr\tElise\x01\x7f op. 59 ", "F\xc3\xbcr Elise op. 59"},
        {"\xff\xfe", "melody"},
        {"a\xc2\x85" "b", "a b"},
        {std::string_view("0123456789012345678901234567890123456789012345678901234567890123456789"),
         "0123456789012345678901234567890123456789012345678901234567890123"},
        {"012345678901234567890123456789012345678901234567890123456789012\xc3\xbc", "012345678901234567890123456789012345678901234567890123456789012"},
    };
    for (const Row& row : kTable)
        EXPECT_EQ(imelodyName(row.given), row.name) << row.given;
}

TEST(Imelody, ComposerTextForTheInputBoxAndBackFromSiemensLines)
{
    // Here e2 becomes 4e1, *5#c3 becomes 8#c2 and r1. becomes 2.-, all on one line that ends with
    // CRLF.
    EXPECT_EQ(nokiaTextFromImelody(object("e2*5#c3r1.")), "4e1 8#c2 2.-\r\n");
    // Unlike the reader, which reports an error and goes on, this conversion throws and returns no
    // partial text.
    EXPECT_THROW(nokiaTextFromImelody(object("e2x")), FormatError);
    // Cis3 with 1/8 becomes *5#c3, and the pause of 1/4 with a dot becomes r2., while the name and
    // tempo come from the arguments.
    EXPECT_EQ(imelodyFromSiemens("Cis3(1/8)1\r\np  (1/4.)2\r\n", "Ode", 100),
              "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Ode\r\nBEAT:100\r\nSTYLE:S0\r\n"
              "MELODY:*5#c3r2.\r\nEND:IMELODY\r\n");
    // A try block replaces EXPECT_THROW because the exception's line number is checked too: the
    // bad "X" is on the second line, counted from 1. ADD_FAILURE catches the case where nothing is
    // thrown.
    try {
        imelodyFromSiemens("Cis3(1/8)1\r\nX\r\n", "Ode", 100);
        ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.line(), 2u);
    }
}

} // namespace
} // namespace tavrena
