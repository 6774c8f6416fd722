/*
 * Checks reading and writing of Flipper music files against the composer's notation. The reading
 * tests build a file with file(), pass it to FmfReader and compare one string of events: the
 * tempo, each note, and each error as "!line:column: message", with "|" where the tune ends. The
 * writing tests go through written() or drive FmfWriter directly, after counting the notes into
 * RtttlDefaults, from which the header's Duration and Octave come. The last two tests read back
 * what was written, and read a file cut at each possible length.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/melodyevents.h"
#include "tavrena/fmf.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/rtttl.h"
#include "tavrena/trim.h"

namespace tavrena {
namespace {

using test::Events;
using test::notesOf;
using test::read;
using test::readAnyhow;
using test::StringSink;

constexpr std::string_view kHead = "Filetype: Flipper Music Format\nVersion: 0\n";

// A file around its settings and notes.
std::string file(std::string_view notes, int bpm = 120, std::string_view duration = "4", std::string_view octave = "5")
{
    // Duration and octave are passed as text, so that a test can also give values the composer
    // lacks. "Notes: " takes 7 columns, which puts the first byte of the notes at 6:8.
    return std::string(kHead) + "BPM: " + std::to_string(bpm) + "\nDuration: " + std::string(duration) +
           "\nOctave: " + std::string(octave) + "\nNotes: " + std::string(notes) + "\n";
}

std::string written(std::string_view composer, int tempo = 120)
{
    // The notes are gone through twice. The header comes before the notes in the file, so the
    // defaults have to be counted over the whole melody before the writer is made.
    const std::vector<Note> notes = notesOf(composer);
    RtttlDefaults defaults;
    for (const Note n : notes)
        defaults.count(n);
    StringSink sink;
    FmfWriter writer(sink, tempo, defaults);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
    return sink.text;
}

// The notes, worked out by hand from the format's rules: octave 4 holds
// middle C, so C5 is the composer's c1; a missing length or octave, or
// octave 0, takes Duration and Octave.
TEST(Fmf, NotesAsComposerNotes)
{
    struct Row {
        const char* name;
        std::string text;
        std::string_view notes;
    };
    // The octave number is 4 less in the composer's notation, so C6 is c2. A sharp is worked out
    // by pitch: E#5 becomes f1, and B#5 moves up an octave to c2. C0 takes the default octave 5
    // and becomes c1. Results start with a blank because this format gives the tune no name.
    const Row kTable[] = {
        {"the defaults", file("C, 8C6, 16E5, 4A#5, C0"), " b=120: 4c1 8c2 16e1 4#a1 4c1|"},
        {"each length, dotted", file("1C., 2C., 4C., 8C., 16C., 32C."), " b=120: 1.c1 2.c1 4.c1 8.c1 16.c1 32.c1|"},
        {"a dot after the length", file("16.E5, 8.P"), " b=120: 16.e1 8.-|"},
        {"sharps as # or _, read by pitch", file("C#, D_, E#5, B#5, G#7"), " b=120: 4#c1 4#d1 4f1 4c2 4#g3|"},
        {"the composer's lowest and highest", file("C5, B7"), " b=120: 4c1 4b3|"},
        {"pauses, an octave on one ignored", file("P, 2P., P9"), " b=120: 4- 2.- 4-|"},
        {"lower-case letters, leading zeros, blanks around notes", file(" c ,\t08d06 ,  e"), " b=120: 4c1 8d2 4e1|"},
        {"other defaults", file("C, 4C, D5", 63, "8", "6"), " b=63: 8c2 4c2 8d1|"},
        {"no notes", file(""), " b=120:|"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<FmfReader>(row.text), row.notes);
    }
}

TEST(Fmf, HeaderLines)
{
    struct Row {
        const char* name;
        std::string text;
        std::string_view found;
    };
    // The byte-order mark is a literal of its own because a hex escape takes as many hex digits as
    // follow: the F of "Filetype" would be read into "\xBF". Comments and blank lines may also
    // follow the notes, where other text is refused.
    const Row kTable[] = {
        {"comments and blank lines anywhere, blanks around keys and values",
         "# made by hand\nFiletype: Flipper Music Format\n\n  # a comment\nVersion:0\n  BPM :  90 \nDuration:\t8\n"
         "Octave: 6\n#\nNotes: C, D\n# the end\n\n",
         " b=90: 8c2 8d2|"},
        {"a byte-order mark, CR LF breaks, none at the end",
         "\xEF\xBB\xBF" "Filetype: Flipper Music Format\r\nVersion: 0\r\nBPM: 120\r\nDuration: 4\r\nOctave: 5\r\n"
         "Notes: C",
         " b=120: 4c1|"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<FmfReader>(row.text), row.found);
    }
}

TEST(Fmf, ErrorsGiveTheirPlace)
{
    struct Row {
        const char* name;
        std::string text;
        std::string_view found;
    };
    const std::string bpm = "BPM: 120\n";
    // A bad note is reported and the reading goes on, but a bad header line ends it: those rows
    // give one error and no closing "|". In "C, X" the C is at column 8 and the X at 11. Lengths
    // up to 128 and octaves up to 16 belong to the format, so "128P" and "C8" are told apart from
    // "129C" and "C17", which are no notes at all.
    const Row kTable[] = {
        {"not a note, and the reading goes on", file("C, X, 8 C, 4, H5, P#, C#x, D"),
         " b=120: 4c1\n!6:11: not a note: \"X\"\n!6:14: not a note: \"8 C\"\n!6:19: not a note: \"4\"\n"
         "!6:22: not a note: \"H5\"\n!6:26: not a note: \"P#\"\n!6:30: not a note: \"C#x\" 4d1|"},
        {"lengths, dots and octaves the composer has not", file("3C, 64C, 128P, 129C, C.., 16.E5., C4, C8, C17"),
         " b=120:\n!6:8: the composer has no note of length 3: \"3C\"\n"
         "!6:12: the composer has no note of length 64: \"64C\"\n"
         "!6:17: the composer has no note of length 128: \"128P\"\n!6:23: not a note: \"129C\"\n"
         "!6:29: the composer has no note of more than one dot: \"C..\"\n"
         "!6:34: the composer has no note of more than one dot: \"16.E5.\"\n"
         "!6:42: outside the composer's octaves 1 to 3: \"C4\"\n"
         "!6:46: outside the composer's octaves 1 to 3: \"C8\"\n!6:50: not a note: \"C17\"|"},
        {"defaults the composer has not, refused where a note takes them", file("C, 8C5", 120, "64", "0"),
         " b=120:\n!6:8: the composer has no note of length 64: \"C\" 8c1|"},
        {"empty notes between commas and after the last", file("C,, D ,"),
         " b=120: 4c1\n!6:10: no note before \",\" 4d1\n!6:14: no note after \",\"|"},
        {"another file", "Filetype: Flipper Key\nVersion: 0\n", "!1:11: not a Flipper music file: \"Flipper Key\""},
        {"a version not known", "Filetype: Flipper Music Format\nVersion: 1\n" + bpm,
         "!2:10: a version this reader does not know (0): \"1\""},
        {"a line out of order", std::string(kHead) + "Duration: 4\n" + bpm,
         "!3:1: the \"BPM:\" line must come here: \"Duration: 4\""},
        {"bad values", std::string(kHead) + "BPM: 24\n", "!3:6: bad BPM (25 to 900): \"24\""},
        {"a Duration of 0", std::string(kHead) + bpm + "Duration: 0\n", "!4:11: bad Duration (1 to 128): \"0\""},
        {"an Octave of 17", std::string(kHead) + bpm + "Duration: 4\nOctave: 17\n",
         "!5:9: bad Octave (0 to 16): \"17\""},
        {"text after the notes", file("C") + "Notes: D\n",
         " b=120: 4c1|\n!7:1: nothing may follow the \"Notes:\" line: \"Notes: D\""},
        {"no notes", std::string(kHead) + bpm + "Duration: 4\nOctave: 5\n",
         "!6:1: the file ends before its \"Notes:\" line"},
        {"nothing", "", "!1:1: the file ends before its \"Filetype:\" line"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readAnyhow<FmfReader>(row.text), row.found);
    }
}

TEST(Fmf, TranspositionMovesNotesAndTheirRange)
{
    // The range is checked after the shift. B7 is the composer's highest note, b3, so one semitone
    // more puts it outside, while B4 lies just below the range and comes in as c1.
    EXPECT_EQ(readAnyhow<FmfReader>(file("C5, B7"), 1),
              " b=120: 4#c1\n!6:12: outside the composer's octaves 1 to 3 once transposed by +1 semitones: \"B7\"|");
    EXPECT_EQ(readAnyhow<FmfReader>(file("B4"), 1), " b=120: 4c1|");
    // The constructor itself refuses the shift, before any text is fed. The temporary Events lives
    // until the end of the full expression, so the reference passed to the reader is valid
    // throughout.
    EXPECT_THROW(FmfReader(*std::make_unique<Events>(), -25), std::invalid_argument);
}

TEST(Fmf, WriterKeepsTheLineShort)
{
    struct Row {
        const char* name;
        std::string_view notes;
        std::string_view header;
        std::string_view line;
    };
    // The default duration is the one that saves the most digits. In the second row three 4s would
    // save 3 digits and two 16s save 4, so 16 wins although it is rarer. With "1- 32.- 1c3" both
    // save 2, and the tie goes to the longer, 1. An empty melody gets Duration 4 and Octave 6, and
    // its "Notes:" line has no blank after the colon.
    const Row kTable[] = {
        {"the most frequent duration and octave", "4e1 4e1 8#c2 2.- 4.g1", "Duration: 4\nOctave: 5\n",
         "Notes: E, E, 8C#6, 2P., G.\n"},
        {"two-digit lengths count twice", "4c2 4c2 4c2 16c2 16c2", "Duration: 16\nOctave: 6\n",
         "Notes: 4C, 4C, 4C, C, C\n"},
        {"on a tie the longer duration, the lower octave", "8c3 4c2", "Duration: 4\nOctave: 6\n", "Notes: 8C7, C\n"},
        {"pauses take no octave", "1- 32.- 1c3", "Duration: 1\nOctave: 7\n", "Notes: P, 32P., C\n"},
        {"no notes", "", "Duration: 4\nOctave: 6\n", "Notes:\n"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(row.notes),
                  std::string(kHead) + "BPM: 120\n" + std::string(row.header) + std::string(row.line));
    }
    StringSink sink;
    const RtttlDefaults none;
    EXPECT_THROW(FmfWriter(sink, 901, none), std::invalid_argument);
    FmfWriter writer(sink, 25, none);
    // Pitches run from 0 for c1 to 35 for b3, so 36 is one too high. Lengths are in 64ths of a
    // whole note, and 5 of them match no plain or dotted length.
    EXPECT_THROW(writer.note(Note{36, 16}), std::invalid_argument);
    EXPECT_THROW(writer.note(Note{0, 5}), std::invalid_argument);
}

TEST(Fmf, EveryNoteReadsBackAsWritten)
{
    const std::vector<Note> notes = test::everyNote();
    RtttlDefaults defaults;
    for (const Note n : notes)
        defaults.count(n);
    StringSink sink;
    FmfWriter writer(sink, 900, defaults);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
    // The error check comes first and prints the events, so a note that fails to read shows its
    // message instead of only two unequal lists.
    const Events events = read<FmfReader>(sink.text, 7);
    EXPECT_EQ(events.text.find('!'), std::string::npos) << events.text;
    EXPECT_EQ(events.notes, notes);
}

// A cut before the Notes line's ":" is refused where the text stops; after
// it, a cut refused is one that leaves a note without its letter or an
// empty note after a comma, and any other reads the notes before it, the
// last perhaps without its octave or dot.
TEST(Fmf, EveryCutIsRefusedOrShorter)
{
    const std::string whole = file("8C6, P, 16E5., 4A#5");
    const std::vector<Note> notes = read<FmfReader>(whole, 64).notes;
    // Points just past the colon. A cut of this size or more holds the whole "Notes:" key, and
    // even with nothing after it reads as a tune without notes.
    const std::size_t notesAt = whole.find("Notes:") + 6;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string_view cut = std::string_view(whole).substr(0, size);
        const Events events = read<FmfReader>(cut, 4);
        const bool refused = events.text.find('!') != std::string::npos;
        // The piece after the last comma or colon is the note the cut went through. With neither
        // in the cut, npos + 1 wraps to 0 and the piece is the whole cut. After ", 16" it is "16",
        // a length without a letter, which must be refused.
        const std::string_view item = trimmed(cut.substr(cut.find_last_of(",:") + 1));
        const bool lengthOnly = !item.empty() && item.find_first_not_of("0123456789") == std::string_view::npos;
        const bool afterComma = item.empty() && cut.find(',', notesAt) != std::string_view::npos;
        if (size < notesAt || lengthOnly || afterComma) {
            EXPECT_TRUE(refused) << events.text;
        } else {
            ASSERT_FALSE(refused) << events.text;
            ASSERT_LE(events.notes.size(), notes.size());
            // The last note is left out of the comparison, because a cut may change it without
            // making it invalid: "8C" reads as 8c1 where the whole "8C6" is 8c2.
            for (std::size_t i = 0; i + 1 < events.notes.size(); ++i)
                EXPECT_EQ(events.notes[i], notes[i]);
        }
    }
    // Two bytes less than notesAt leaves "Note", without the "s" and the colon. Five more, in the
    // next check, end the cut at " 8C6,", whose comma is at column 11.
    EXPECT_EQ(read<FmfReader>(std::string_view(whole).substr(0, notesAt - 2), 4).text,
              "!6:1: the \"Notes:\" line must come here: \"Note\"");
    EXPECT_EQ(read<FmfReader>(std::string_view(whole).substr(0, notesAt + 5), 4).text,
              " b=120: 8c2\n!6:11: no note after \",\"|");
}

} // namespace
} // namespace tavrena
