/*
 * Checks the helpers that turn text into notes, option values, escaped messages, lines and octave
 * shifts. Each parser has a table that mixes accepted input with near misses, and an empty
 * optional stands for a refusal. The line splitter is driven through split(), which records where
 * every line starts and is run with many chunk sizes. The octave tests cover both the shift chosen
 * for a whole tune and the folding of a single note.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/octaves.h"
#include "tavrena/quote.h"
#include "tavrena/trim.h"

namespace tavrena {
namespace {

using namespace std::string_view_literals;

TEST(ComposerToken, AcceptsOnlyWholeNotesAndPauses)
{
    static const struct {
        std::string_view token;
        // The semitone counts from c1 as 0 and the length is in 64ths of a whole note, the unit in
        // which even a dotted 32nd is a whole number. So "32.#F3" is 24 + 6 = 30 and 2 + 1 = 3.
        std::optional<Note> note;
    } kTable[] = {
        {"8#c2", Note{13, 8}},
        {"4.-", Note{Note::kPause, 24}},
        {"16.A1", Note{9, 6}},
        {"32b3", Note{35, 2}},
        {"1c1", Note{0, 64}},
        {"1.-", Note{Note::kPause, 96}},
        {"2.#g2", Note{20, 48}},
        {"32.#F3", Note{30, 3}},
        {"8c#2", std::nullopt},   // sharp after the letter
        {"8#e1", std::nullopt},   // no e sharp
        {"8#B2", std::nullopt},   // no b sharp
        {"8c4", std::nullopt},
        {"8c0", std::nullopt},
        {"3c1", std::nullopt},
        {"64c1", std::nullopt},
        {"08c1", std::nullopt},
        {"c1", std::nullopt},
        {"-", std::nullopt},
        {"8h1", std::nullopt},
        {"8#.c1", std::nullopt},  // dot after the sharp
        {"8..c1", std::nullopt},
        {"8#-", std::nullopt},
        {"4--", std::nullopt},
        {"8c2x", std::nullopt},
        {"8c", std::nullopt},
        {"8c2\t4-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.token));
        EXPECT_EQ(parseNote(row.token), row.note);
    }
}

TEST(Options, TransposeRange)
{
    // One sign and leading zeros are accepted, and both ends of -24 to 24 belong to the range. The
    // eleven-digit row does not fit a 32-bit int and must be refused rather than wrapped.
    static const struct {
        std::string_view text;
        std::optional<int> semitones;
    } kTable[] = {
        {"0", 0}, {"12", 12}, {"+12", 12}, {"-7", -7}, {"24", 24}, {"-24", -24}, {"-0", 0}, {"007", 7},
        {"25", std::nullopt}, {"-25", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"+-3", std::nullopt}, {"1.5", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(parseTranspose(row.text), row.semitones);
    }
}

TEST(Options, TempoRange)
{
    // 4294967396 is 2^32 + 100, so arithmetic that wrapped at 32 bits would see a valid 100.
    // Unlike a transposition, a tempo takes no sign, and leading zeros do not count towards its
    // size.
    static const struct {
        std::string_view text;
        std::optional<int> tempo;
    } kTable[] = {
        {"25", 25}, {"900", 900}, {"100", 100}, {"025", 25}, {"0100", 100}, {"000900", 900},
        {"24", std::nullopt}, {"901", std::nullopt}, {"0901", std::nullopt}, {"0", std::nullopt}, {"000", std::nullopt},
        {"", std::nullopt}, {"+100", std::nullopt}, {"-100", std::nullopt},
        {"1e2", std::nullopt}, {" 100", std::nullopt}, {"100 ", std::nullopt}, {"4294967396", std::nullopt},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(parseTempo(row.text), row.tempo);
    }
}

TEST(Quoted, ShowsEveryByteATerminalCouldObeyAsAnEscape)
{
    // The limit counts bytes of input, not of output: 40 are shown whole, and at 41 the dots
    // follow outside the quotes. In the last row 39 digits and the first byte of a two-byte
    // character make up the 40, so that byte stands alone and is escaped.
    static const struct {
        const char* what;
        std::string_view piece;
        std::string_view shown;
    } kTable[] = {
        {"a plain token", "8x5", R"("8x5")"},
        {"nothing", "", R"("")"},
        {"quotes and backslashes", R"(a"b\c)", R"("a\"b\\c")"},
        {"a tab", "a\tb", R"("a\tb")"},
        {"escape sequences and bell", "\x1b[2J\x07", R"("\x1b[2J\x07")"},
        {"a zero byte and delete", "a\0\x7f"sv, R"("a\x00\x7f")"},
        {"UTF-8 letters stay", "F\xc3\xbcr \xe2\x99\xaa \xf0\x9f\x8e\xb5", "\"F\xc3\xbcr \xe2\x99\xaa \xf0\x9f\x8e\xb5\""},
        {"bytes that are no UTF-8", "\xff\xfe\xa0\xc0\xaf", R"("\xff\xfe\xa0\xc0\xaf")"},
        {"a C1 control, raw or encoded", "\x9b" "2J \xc2\x9b", R"("\x9b2J \xc2\x9b")"},
        {"a character cut short", "\xe2\x99 \xf0\x9f\x8e", R"("\xe2\x99 \xf0\x9f\x8e")"},
        {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", R"("\xed\xa0\x80\xf4\x90\x80\x80")"},
        {"40 bytes whole", "0123456789012345678901234567890123456789",
         R"("0123456789012345678901234567890123456789")"},
        {"41 bytes cut", "0123456789012345678901234567890123456789X",
         R"("0123456789012345678901234567890123456789"...)"},
        {"a character cut by the limit", "012345678901234567890123456789012345678\xc3\xbc",
         R"("012345678901234567890123456789012345678\xc3"...)"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(quoted(row.piece), row.shown);
    }
}

TEST(Quoted, Latin1TextKeepsItsLettersAndEscapesItsControls)
{
    // Literals such as "\x9b" "2J" are written in two parts because a hex escape takes in every
    // hex digit that follows it, and the 2 would become part of the byte.
    static const struct {
        const char* what;
        std::string_view piece;
        std::string_view shown;
    } kTable[] = {
        {"Latin-1 letters and the no-break space stay", "F\xfcr \xe9\xa0\xff", "\"F\xfcr \xe9\xa0\xff\""},
        {"C1 controls", "\x80\x85\x9b" "2J", R"("\x80\x85\x9b2J")"},
        {"UTF-8 is two Latin-1 letters", "\xc3\xbc", "\"\xc3\xbc\""},
        {"quotes, tabs and controls as in UTF-8", "a\"\t\x1b\x7f", R"("a\"\t\x1b\x7f")"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(quoted(row.piece, TextBytes::Latin1), row.shown);
    }
}

TEST(Separates, BlankBytesAndTheNoBreakSpace)
{
    // Where char is signed, bytes from 128 up turn negative here, and a plain comparison with 32
    // would call them all blank. Going through all 256 values catches that; the counter is an int
    // so that it can reach 256.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(separates(c), b <= 32 || b == 0xA0) << b;
        EXPECT_EQ(isBlank(c), b <= 32) << b;
    }
}

// Lines, joined with "|", each prefixed with where it starts when asked:
// "0:8c2|5:4-".
std::string split(std::string_view bytes, std::size_t chunk, LineSplitter::ByteOrderMark mark)
{
    LineSplitter splitter(mark);
    std::string lines;
    bool fresh = true;
    const auto piece = [&](std::string_view text, bool ends) {
        // A line may arrive in several pieces, so its start is asked for at the first one only.
        // The flag is set again once a piece ends its line.
        if (fresh)
            lines += std::to_string(splitter.lineStart()) + ":";
        lines.append(text);
        fresh = ends;
        if (ends)
            lines += "|";
    };
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        splitter.feedPieces(bytes.substr(at, chunk), piece);
    // Delivers a last line that has no break after it, which is why such a line shows no "|". With
    // nothing left it must not call back at all: a mark alone gives an empty result, not "3:".
    splitter.finishPieces(piece);
    return lines;
}

TEST(LineSplitter, SkipsAByteOrderMarkAtTheStartOnlyWhenAsked)
{
    using Mark = LineSplitter::ByteOrderMark;
    // Starts are byte offsets into the whole input, a skipped mark and both bytes of CR LF
    // included: 3 for the mark, 3 for "8c2" and 2 for the break put the second line of the first
    // row at 8.
    static const struct {
        const char* what;
        std::string_view bytes;
        Mark mark;
        std::string_view lines;
    } kTable[] = {
        {"a mark skipped, lines counted after it", "\xef\xbb\xbf" "8c2\r\n4-\n", Mark::Skip, "3:8c2|8:4-|"},
        {"a mark kept", "\xef\xbb\xbf" "8c2\n", Mark::Keep, "0:\xef\xbb\xbf" "8c2|"},
        {"a mark alone", "\xef\xbb\xbf", Mark::Skip, ""},
        {"a mark then a break", "\xef\xbb\xbf\r\nx", Mark::Skip, "3:|5:x"},
        {"the start of a mark is text", "\xef\xbb", Mark::Skip, "0:\xef\xbb"},
        {"the start of a mark then text", "\xef\xbbx\n", Mark::Skip, "0:\xef\xbbx|"},
        {"a mark after the start is text", "a\xef\xbb\xbf\n\xef\xbb\xbf", Mark::Skip, "0:a\xef\xbb\xbf|5:\xef\xbb\xbf"},
        {"a zero byte inside a mark", "\xef\0\xbb"sv, Mark::Skip, "0:\xef"},
        {"LF CR is two breaks, CR LF one", "a\n\rb\r\nc\rd", Mark::Keep, "0:a|2:|3:b|6:c|8:d"},
        {"every kind of break; a zero byte ends the text", "8c2 4-\r\n\r\n\n\r8d2\r\r\n16.e1\n\r\rlast\0ignored\n"sv,
         Mark::Keep, "0:8c2 4-|8:|10:|11:|12:8d2|16:|18:16.e1|24:|25:|26:last"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        // Runs from single bytes to the whole text in one piece, so that every row is also cut
        // inside the mark and between CR and LF. The lines must not depend on where the cuts fall.
        for (std::size_t chunk = 1; chunk <= row.bytes.size() + 1; ++chunk)
            EXPECT_EQ(split(row.bytes, chunk, row.mark), row.lines) << "chunks of " << chunk;
    }
}

TEST(OctaveFitting, TheSmallestMoveThatFitsTheMostWeight)
{
    // The range is 0 to 35. In the fourth row a shift of 0 fits only 34, a weight of 1, while -1
    // gives 22, 24 and 26, a weight of 9; -2 fits as much but moves further. In the fifth, staying
    // loses 1 part in 28, about 0.036, which is within the tolerance of 0.05.
    static const struct {
        const char* what;
        std::vector<int> semitones;
        std::vector<double> weights;
        double tolerance;
        int shift;
    } kTable[] = {
        {"a tune in range stays", {0, 12, 35}, {1, 1, 1}, 0, 0},
        {"a tune an octave low moves up", {-12, -10, -8}, {1, 1, 1}, 0, 1},
        {"a tune two octaves high moves down", {48, 50, 52}, {1, 1, 1}, 0, -2},
        {"the long notes outweigh the short ones", {-2, 34, 36, 38}, {1, 1, 4, 4}, 0, -1},
        {"a note or two out is no reason to move, within the tolerance", {-1, 0, 1, 2}, {1, 9, 9, 9}, 0.05, 0},
        {"without the tolerance they are", {-1, 10, 11, 11}, {1, 9, 9, 9}, 0, 1},
        {"a tie between up and down goes down", {-6, 41}, {1, 1}, 0, -1},
        {"no notes, no move", {}, {}, 0, 0},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(bestOctaveShift(row.semitones, row.weights, row.tolerance), row.shift);
    }
    // Folding moves by whole octaves, so the note keeps its name: -1 + 12 = 11 and 40 - 12 = 28.
    // The top of the range, 35, stays.
    EXPECT_EQ(foldIntoRange(-1), 11);
    EXPECT_EQ(foldIntoRange(40), 28);
    EXPECT_EQ(foldIntoRange(35), 35);
}

} // namespace
} // namespace tavrena
