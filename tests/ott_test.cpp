/*
 * Checks readOtt and OttWriter against ringtones spelled out bit by bit. bytesOf packs digits into
 * bytes and oneEmptyTitledPattern puts a fixed start and a command end around a few instructions;
 * the reading tests compare the notes, tempo, title or error text that come back. The writing
 * tests send notes through OttWriter into a StringSink, call finish(), and compare the bytes with
 * packed bits or read them again. Fields are not aligned to bytes, so the byte numbers in expected
 * errors depend on the lengths of the fields before them and move when kStart or the helper
 * changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/melodyevents.h"
#include "support/wholefile.h"
#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/ott.h"

namespace tavrena {
namespace {

using test::nokiaTextFromOtt;
using test::ottFromSiemens;

using test::notesOf;
using test::StringSink;

// Bytes from bits written as '0' and '1', blanks between fields ignored,
// the last byte filled up with zeros.
std::string bytesOf(std::string_view bits)
{
    std::string out;
    unsigned byte = 0;
    int used = 0;
    for (const char c : bits) {
        if (c != '0' && c != '1')
            continue;
        // Earlier bits move up as each new one comes in, so the first bit of eight ends as the
        // highest: 00000010 becomes 2.
        byte = byte << 1 | (c == '1' ? 1u : 0u);
        if (++used == 8) {
            out += static_cast<char>(byte);
            byte = 0;
            used = 0;
        }
    }
    // Without this test, bits that fill their last byte exactly would gain a zero byte. Three bits
    // left over, 011, are shifted up by 5 and give 01100000.
    if (used > 0)
        out += static_cast<char>(byte << (8 - used));
    return out;
}

// From Smart Messaging's ringing tone syntax: two command
// parts, <ringing-tone-programming> 0100101 and a filler bit, <sound>
// 0011101, <basic-song-type> 001, a title's length and characters.
constexpr std::string_view kStart = "00000010 0100101 0 0011101 001";

// A ringtone of one pattern (<pattern-header-id> 000, A-part 00, no loop
// 0000, the number of instructions) of the instructions given, filler bits
// and the command end.
std::string oneEmptyTitledPattern(int count, std::string_view instructions)
{
    // kStart's 26 bits, 4 of title length, 8 of pattern count and 9 of pattern header make 47. The
    // 8 bits of the instruction count bring that to 55, so the first instruction starts at the
    // last bit of byte 6, the byte that the error rows below name.
    std::string bits = std::string(kStart) + " 0000 00000001 000 00 0000 ";
    // Highest bit first, in eight bits: 13 is written as 00001101. A count above 255 would lose
    // its upper bits.
    for (int i = 7; i >= 0; --i)
        bits += (count >> i & 1) ? '1' : '0';
    std::string file = bytesOf(bits + " " + std::string(instructions));
    // Added after the packing, so that the command end is a whole byte of its own, whatever number
    // of bits the instructions took.
    return file + '\0';
}


// <note-instruction> 001, <note-value> (0000 pause, 0001 c ... 1100 b),
// <note-duration> (000 whole ... 101 32nd), <note-duration-specifier> (00
// none, 01 dotted); <scale-instruction> 010 with 00 to 11 for a = 440 to
// 3520 Hz; <style-instruction> 011; <tempo-instruction> 100 and five bits;
// <volume-instruction> 101 and four bits.
TEST(Ott, InstructionsAsComposerNotes)
{
    struct Row {
        const char* name;
        // Written into the pattern as given and not checked against the bits, so it must be kept
        // in step by hand. Scales, styles, volumes and tempos count as well as notes.
        int count;
        std::string_view instructions;
        std::string_view notes;
        int tempo;
    };
    // Rows without a tempo instruction expect 63. In "the first tempo", 01110 gives 125 and the
    // 11111 after the note, which alone would give 900, does not replace it.
    const Row kTable[] = {
        {"a = 880 Hz until a scale is given", 2, "001 0001 010 00  001 1100 101 01", "4c1 32.b1", 63},
        {"each value", 13,
         "001 0000 011 00 001 0001 011 00 001 0010 011 00 001 0011 011 00 001 0100 011 00 001 0101 011 00 "
         "001 0110 011 00 001 0111 011 00 001 1000 011 00 001 1001 011 00 001 1010 011 00 001 1011 011 00 "
         "001 1100 011 00",
         "8- 8c1 8#c1 8d1 8#d1 8e1 8f1 8#f1 8g1 8#g1 8a1 8#a1 8b1", 63},
        {"each duration, dotted", 6, "001 0001 000 01 001 0001 001 01 001 0001 010 01 001 0001 011 01 001 0001 100 01 "
                                     "001 0001 101 01",
         "1.c1 2.c1 4.c1 8.c1 16.c1 32.c1", 63},
        {"scales", 6, "010 10 001 1010 010 00  010 11 001 1010 010 00  010 00 001 0000 010 00",
         "4a2 4a3 4-", 63},
        {"styles and volumes ignored", 4, "011 01 101 1111 011 10 001 0001 010 00", "4c1", 63},
        {"the first tempo", 3, "100 01110 001 0001 010 00 100 11111", "4c1", 125},
        {"the slowest and fastest tempos", 1, "100 00000", "", 25},
        {"", 1, "100 11111", "", 900},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        const OttTune tune = readOtt(oneEmptyTitledPattern(row.count, row.instructions));
        EXPECT_EQ(tune.tokens(), row.notes);
        EXPECT_EQ(tune.tempo, row.tempo);
    }
}

// A public sample message: the title "test", tempo 160, e f g and e at
// five lengths, a pause in scale 440 Hz and g# in 880 Hz.
TEST(Ott, ASampleMessage)
{
    std::string file;
    const std::string_view hex = "024A3A51D195CDD004001B20550590610560558550548540820849900000";
    // Takes two digits for each byte, so the string must have an even length: a single digit left
    // at the end would become a byte by itself.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        file += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    const OttTune tune = readOtt(file);
    EXPECT_EQ(tune.title, "test");
    EXPECT_EQ(tune.tempo, 160);
    EXPECT_EQ(tune.tokens(), "4e1 4f1 4g1 16e1 8e1 4e1 2e1 1e1 4- 1#g1");
}

TEST(Ott, TitlesPatternsAndCommandParts)
{
    // The title "Oé" in ISO-8859-1, and in 16-bit characters after a
    // <unicode> command part 0100010 and its filler bit.
    EXPECT_EQ(readOtt(bytesOf(std::string(kStart) + " 0010 01001111 11101001 00000000") + '\0').title, "O\xc3\xa9");
    // There are three command parts here, hence the 00000011. The title length 0001 counts
    // characters, not bytes: it covers one 16-bit character, 256, which comes back in UTF-8 as c4
    // 80.
    EXPECT_EQ(readOtt(bytesOf("00000011 0100101 0 0100010 0 0011101 001 0001 0000000100000000 00000000") + '\0').title,
              "\xc4\x80");
    // Pattern A, then B, then A again by a pattern of no instructions, in
    // the scale B left.
    const OttTune replayed = readOtt(bytesOf(std::string(kStart) + " 0000 00000011"
                                                                   " 000 00 0000 00000001 001 0001 010 00"
                                                                   " 000 01 0101 00000010 010 10 001 0011 010 00"
                                                                   " 000 00 0000 00000000") + '\0');
    // B's loop field is 0101 where A's is 0000, yet its note comes out once.
    EXPECT_EQ(replayed.tokens(), "4c1 4d2 4c2");
}

TEST(Ott, ErrorsNameTheirByte)
{
    struct Row {
        const char* name;
        // Owns its bytes, because many rows build them in a temporary that is gone once the table
        // is made.
        std::string file;
        std::string_view error;
    };
    const Row kTable[] = {
        {"empty", "", "byte 0: the file ends inside the count of command parts"},
        {"text", "BEGIN:IMELODY", "byte 1: not a Smart Messaging ringtone"},
        {"no sound", bytesOf("00000001 0100101 0 00000000"), "byte 2: no sound command part"},
        {"another song type", bytesOf(std::string("00000010 0100101 0 0011101 011 0000 00000000 0")) + '\0',
         "byte 2: song type 3, not a basic song"},
        {"a bad pattern header", bytesOf(std::string(kStart) + " 0000 00000001 100 00 0000 00000000") + '\0',
         "byte 4: not a pattern header"},
        {"a replay of nothing", bytesOf(std::string(kStart) + " 0000 00000001 000 11 0000 00000000") + '\0',
         "byte 4: pattern D is replayed before it is defined"},
        {"a reserved note", oneEmptyTitledPattern(1, "001 1101 010 00"), "byte 6: note value 13 is reserved"},
        {"a reserved duration", oneEmptyTitledPattern(1, "001 0001 110 00"), "byte 6: duration 6 is reserved"},
        {"double-dotted", oneEmptyTitledPattern(1, "001 0001 010 10"),
         "byte 6: a double-dotted length, which the composer cannot write"},
        {"two-thirds", oneEmptyTitledPattern(2, "100 01110 001 0001 010 11"),
         "byte 7: a two-thirds length, which the composer cannot write"},
        {"below the composer", oneEmptyTitledPattern(2, "010 00 001 1100 010 00"),
         "byte 7: outside the composer's octaves 1 to 3: \"b in the scale of a = 440 Hz\""},
        {"a reserved style", oneEmptyTitledPattern(1, "011 11"), "byte 6: style 3 is reserved"},
        {"an unknown instruction", oneEmptyTitledPattern(1, "110 00"),
         "byte 6: instruction 6 is none of note, scale, style, tempo or volume"},
        {"no command end", oneEmptyTitledPattern(1, "011 00").substr(0, 8) + '\x01',
         "byte 8: no command end after the song"},
        {"bytes after the end", oneEmptyTitledPattern(1, "011 00") + 'x', "byte 9: bytes after the command end"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        // A file that reads without an error reaches ADD_FAILURE; otherwise such a row would pass
        // unnoticed.
        try {
            readOtt(row.file);
            ADD_FAILURE() << "read";
        } catch (const OttError& e) {
            EXPECT_EQ(std::string(e.what()), row.error);
        }
    }
}

TEST(Ott, TranspositionMovesNotesAndTheirRange)
{
    const std::string file = oneEmptyTitledPattern(3, "001 1100 010 00 010 11 001 1100 010 00");
    EXPECT_EQ(readOtt(file, -1).tokens(), "4#a1 4#a3");
    try {
        // The first b, in the 880 Hz scale, moves up to c2 and still fits; the b of octave 3 does
        // not. That note starts after 55 + 12 + 5 = 72 bits, so the error names byte 9, and it
        // quotes the note as it stood before transposing.
        readOtt(file, 1);
        ADD_FAILURE() << "read";
    } catch (const OttError& e) {
        EXPECT_STREQ(e.what(), "byte 9: outside the composer's octaves 1 to 3 once transposed by +1 semitones: "
                               "\"b in the scale of a = 3520 Hz\"");
    }
}

TEST(Ott, WriterWritesTheRingtone)
{
    struct Row {
        const char* name;
        std::string_view notes;
        int tempo;
        std::string_view bits;
    };
    // The expected counts include what the writer adds: a tempo, a style and the scales. "4e1"
    // thus makes 4 instructions, and no notes still make 2.
    const Row kTable[] = {
        {"a note", "4e1", 125,
         "00000100 100 01110 011 00 010 01 001 0101 010 00"},
        {"a scale before each change, none for a pause", "8.c2 16- 32#g2 1b1 2.-", 100,
         "00001001 100 01100 011 00 010 10 001 0001 011 01 001 0000 100 00 001 1001 101 00 "
         "010 01 001 1100 000 00 001 0000 001 01"},
        {"no notes", "", 900, "00000010 100 11111 011 00"},
    };
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        StringSink sink;
        OttWriter writer(sink, "Ode", row.tempo);
        for (const Note n : notesOf(row.notes))
            writer.note(n);
        writer.finish();
        EXPECT_EQ(writer.tempo(), row.tempo);
        EXPECT_EQ(sink.text, bytesOf(std::string(kStart) + " 0011 01001111 01100100 01100101 00000001 000 00 0000 " +
                                     std::string(row.bits)) +
                                 '\0');
    }
}

TEST(Ott, NearestTempo)
{
    struct Row {
        int bpm;
        int written;
    };
    // A tempo halfway between two of the format's goes to the slower one: 106 lies 6 from both 100
    // and 112 and gives 100, while 107 gives 112. In the same way 850 gives 800 and 851 gives 900.
    const Row kTable[] = {{25, 25}, {26, 25}, {27, 28}, {100, 100}, {106, 100}, {107, 112},
                          {120, 125}, {850, 800}, {851, 900}, {900, 900}};
    // nearestOttTempo returns an index into kOttTempos, not a tempo.
    for (const Row& row : kTable)
        EXPECT_EQ(kOttTempos[static_cast<std::size_t>(nearestOttTempo(row.bpm))], row.written) << row.bpm;
}

TEST(Ott, NameInTheTitlesCharacters)
{
    struct Row {
        std::string_view given;
        std::string_view title;
    };
    // Titles come out with one ISO-8859-1 byte for each character. The second is cut to 15
    // characters, the most a four-bit length can count, and its dash goes together with one of the
    // blanks around it. A name with nothing left becomes "melody".
    const Row kTable[] = {
        {"Ode", "Ode"},
        {"F\xc3\xbcr Elise \xe2\x80\x94 Op. 59", "F\xfcr Elise Op. 5"},
        {"\xe2\x99\xab tune\t\x01", "tune"},
        {"\xc2\xa0\xff", "melody"},
    };
    for (const Row& row : kTable)
        EXPECT_EQ(ottName(row.given), row.title) << row.given;
}

// Every composer note and pause at every length, over several patterns,
// reads back the same; every cut of the file is refused at its end.
TEST(Ott, EveryNoteReadsBackAsWrittenAndEveryCutIsRefused)
{
    const std::vector<Note> notes = test::everyNote();
    StringSink sink;
    OttWriter writer(sink, "all", 900);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
    EXPECT_GT(static_cast<unsigned char>(sink.text[6]), 1) << "patterns";
    EXPECT_EQ(readOtt(sink.text).notes, notes);
    // Stops short of the full size, since the whole file reads. Even the cut that lacks just the
    // command end must fail, with the offset equal to the cut's size.
    for (std::size_t size = 0; size < sink.text.size(); ++size) {
        try {
            readOtt(std::string_view(sink.text).substr(0, size));
            ADD_FAILURE() << size;
        } catch (const OttError& e) {
            EXPECT_EQ(e.offset(), size);
        }
    }
}

TEST(Ott, TooLongForTheFormat)
{
    StringSink sink;
    OttWriter writer(sink, "long", 100);
    // Leaves room for two instructions, the tempo and style that the writer adds. Pauses take no
    // scale, so each is exactly one instruction, the loop fills the last pattern, and the next
    // note() must throw without waiting for finish().
    for (std::size_t i = 0; i + 2 < OttWriter::kPatternInstructions * OttWriter::kMaxPatterns; ++i)
        writer.note(Note{Note::kPause, 16});
    EXPECT_THROW(writer.note(Note{Note::kPause, 16}), Error);
}

TEST(Ott, ComposerTextForTheInputBoxAndBackFromSiemensLines)
{
    const std::string file = ottFromSiemens("Cis3(1/8)1\r\np  (1/4.)2\r\n", "Ode", 100);
    EXPECT_EQ(nokiaTextFromOtt(file), "8#c2 4.-\r\n");
    // Without its first byte the file starts with 01001010, the ringing tone command part, where
    // the count of parts belongs.
    EXPECT_THROW(nokiaTextFromOtt(file.substr(1)), OttError);
    // A line that is not a note fails while the text is read, hence FormatError and not OttError.
    EXPECT_THROW(ottFromSiemens("Cis3(1/8)1\r\nX\r\n", "Ode", 100), FormatError);
}

} // namespace
} // namespace tavrena
