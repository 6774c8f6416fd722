/*
 * Checks the conversion of note tokens such as 8#d2 into numbered output lines such as Dis3(1/8)2:
 * for a single token, a whole text, a scan that keeps its own running count, and a stream of byte
 * chunks. The tables of literal results pin down ntosconvert and convert first. Those two then act
 * as the reference: NumberedConversion is compared with ntosconvert called token by token, and
 * StreamConversion with convert run on the whole text. Small helpers turn a thrown conversion
 * error into a string beside the output, because the text written before a failure is part of the
 * expected result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tavrena/convert.h"
#include "tavrena/streamconvert.h"
#include "tavrena/trim.h"
#include "storedlines.h"
#include "wholetext.h"

namespace tavrena {
namespace {

struct Result {
    std::string output;
    std::string error; // empty when the conversion went through
};

// Converts one token under a given number. The output is read after the catch, so a failing token
// still shows what it had appended: "8#cx" gives "Cis" together with its error.
Result translate(std::string_view token, std::string_view number)
{
    OutputText output;
    Result result;
    try {
        ntosconvert(token, number, output);
    } catch (const ConversionError& e) {
        result.error = e.what();
    }
    result.output = std::string(output.text());
    return result;
}

Result convertText(std::string_view text)
{
    StoredLines lines(text);
    OutputText output;
    // No expected output contains these words, so convert has to discard what the output already
    // held, even when the text is empty and there is nothing to write.
    output.append("earlier text");
    Result result;
    try {
        convert(lines, output);
    } catch (const ConversionError& e) {
        result.error = e.what();
    }
    result.output = std::string(output.text());
    return result;
}

// The token is read from its end. In "8#d2" the last character 2 is the octave and comes out as 3,
// the d before it is the letter, the # before that adds "is", and the remaining 8 is the duration.
// A dash at the end makes a pause of everything before it. Letter and sharp are written before the
// octave is checked, which is why "Write" leaves "T " and complains about 'e'.
TEST(NtoSConvert, TranslatesTokenByPosition)
{
    static const struct {
        const char* what;
        std::string_view token;
        const char* number;
        const char* output;
        // Empty when the token must convert without an exception; otherwise the exact message,
        // which quotes the character read as the octave.
        const char* error;
    } kTable[] = {
        {"plain note", "8c2", "1", "C 3(1/8)1\r\n", ""},
        {"sharp note", "8#d2", "2", "Dis3(1/8)2\r\n", ""},
        {"pause", "4-", "3", "p  (1/4)3\r\n", ""},
        {"dotted sharp sixteenth drops the dot", "16.#f2", "4", "Fis3(1/16)4\r\n", ""},
        {"dotted half", "2.a1", "5", "A 2(1/2)5\r\n", ""},
        {"thirty-second becomes sixteenth", "32e3", "6", "E 4(1/16)6\r\n", ""},
        {"thirty-second pause becomes sixteenth", "32-", "7", "p  (1/16)7\r\n", ""},
        {"dotted thirty-second note", "32.e1", "8", "E 2(1/16)8\r\n", ""},
        {"dotted pause keeps its dot", "4.-", "9", "p  (1/4.)9\r\n", ""},
        {"dotted thirty-second pause is not changed", "32.-", "10", "p  (1/32.)10\r\n", ""},
        {"one character is letter and octave", "8", "1", "8 9(1/)1\r\n", ""},
        {"bare dash", "-", "1", "p  (1/)1\r\n", ""},
        {"sharp after the letter", "8c#2", "1", "#is3(1/8)1\r\n", ""},
        {"upper-case letter", "8C2", "1", "C 3(1/8)1\r\n", ""},
        {"no renaming of letters", "8h2", "1", "H 3(1/8)1\r\n", ""},
        {"other durations pass through", "64c2", "1", "C 3(1/64)1\r\n", ""},
        {"short duration passes through", "3c2", "1", "C 3(1/3)1\r\n", ""},
        {"no duration", "c2", "1", "C 3(1/)1\r\n", ""},
        {"sharp without duration", "#c2", "1", "Cis3(1/)1\r\n", ""},
        {"word ending in a digit", "hello1", "1", "O 2(1/hell)1\r\n", ""},
        {"octave 0", "8c0", "1", "C 1(1/8)1\r\n", ""},
        {"octave 9 gives 10", "8c9", "1", "C 10(1/8)1\r\n", ""},
        {"second sharp stays in the duration", "8##c2", "1", "Cis3(1/8#)1\r\n", ""},
        {"dash at the end makes a pause", "8c2-", "1", "p  (1/8c2)1\r\n", ""},
        {"dash at the start makes a pause", "-32", "1", "p  (1/-3)1\r\n", ""},
        {"high bytes are copied, not folded", "8\xe4\x32", "1", "\xe4 3(1/8)1\r\n", ""},
        {"long running number", "8c2", "123456789012", "C 3(1/8)123456789012\r\n", ""},
        {"empty token", "", "1", " ", "'' is not a valid integer value"},
        {"a word", "Write", "1", "T ", "'e' is not a valid integer value"},
        {"no octave", "8c", "1", "8 ", "'c' is not a valid integer value"},
        {"sharp kept before the failure", "8#cx", "1", "Cis", "'x' is not a valid integer value"},
        {"one letter", "c", "1", "C ", "'c' is not a valid integer value"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Result got = translate(row.token, row.number);
        EXPECT_EQ(got.output, row.output);
        EXPECT_EQ(got.error, row.error);
    }
}

// A line is made in a small array; a duration too long for it, alone or
// with the longest running number, must still come out whole and in order.
TEST(NtoSConvert, LongDurationsComeThroughWhole)
{
    // The largest 64-bit unsigned value, 20 digits long. It is passed as text, since ntosconvert
    // takes the number as characters.
    const std::string number = "18446744073709551615";
    for (const std::size_t length : {1, 34, 35, 36, 100, 5000}) {
        SCOPED_TRACE(length);
        const std::string duration(length, '7');
        // Both forms are tried, a sharp note and a pause. A run of sevens has no dot and is not
        // 32, so none of the duration changes seen in the table above applies and it must come
        // back unaltered.
        for (const std::string& token : {duration + "#c2", duration + "-"}) {
            const Result got = translate(token, number);
            EXPECT_EQ(got.output, (token.back() == '-' ? "p  (1/" : "Cis3(1/") + duration + ")" + number + "\r\n");
            EXPECT_EQ(got.error, "");
        }
    }
}

// A line is trimmed and then split at single spaces, so a blank line is still one empty token and
// fails. For "8c2\r\n\r\n" the first line gives note 1, the second writes a lone space and raises
// the error, and the empty piece after the last break is not converted. The first error ends the
// whole text: the notes after it leave no output.
TEST(Convert, ScansLinesIntoNumberedNotes)
{
    static const struct {
        const char* what;
        std::string_view text;
        const char* output;
        const char* error;
    } kTable[] = {
        {"worked example", "8c2 8#d2 4-", "C 3(1/8)1\r\nDis3(1/8)2\r\np  (1/4)3\r\n", ""},
        {"empty box", "", "", ""},
        {"numbering runs across lines", "8c2 8d2\r\n8e2", "C 3(1/8)1\r\nD 3(1/8)2\r\nE 3(1/8)3\r\n", ""},
        {"one final break changes nothing", "8c2\r\n", "C 3(1/8)1\r\n", ""},
        {"two final breaks fail on the empty line", "8c2\r\n\r\n", "C 3(1/8)1\r\n ",
         "'' is not a valid integer value"},
        {"blank line between notes", "8c2\r\n \t \r\n8d2", "C 3(1/8)1\r\n ", "'' is not a valid integer value"},
        {"two spaces make an empty token", "8c2  8d2", "C 3(1/8)1\r\n ", "'' is not a valid integer value"},
        {"leading and trailing blanks are trimmed", " \t8c2 8d2\t \x01", "C 3(1/8)1\r\nD 3(1/8)2\r\n", ""},
        {"a tab inside a line belongs to the token", "8c2\t8d2", "D 3(1/8c2\t8)1\r\n", ""},
        {"bytes above 127 are not trimmed", "8c2 \xa0", "C 3(1/8)1\r\n\xa0 ", "'\xa0' is not a valid integer value"},
        {"the instruction text", "Write your melody \r\nlike Nokia Mobile \r\n", "T ", "'e' is not a valid integer value"},
        {"stops at the first error", "8c2 x 8d2\r\n8e2", "C 3(1/8)1\r\nX ", "'x' is not a valid integer value"},
        {"only blanks", " \t ", " ", "'' is not a valid integer value"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Result got = convertText(row.text);
        EXPECT_EQ(got.output, row.output);
        EXPECT_EQ(got.error, row.error);
    }
}

// The last line is judged before trimming: in "a\r\n b\r\n " it holds one space and counts, giving
// 3, while in "8c2\r\n" it is empty and does not, giving 1.
TEST(Convert, LineCountDropsOnlyAnEmptyLastLine)
{
    static const struct {
        std::string_view text;
        std::size_t count;
    } kTable[] = {
        {"", 0}, {"8c2", 1}, {"8c2\r\n", 1}, {"8c2\r\n\r\n", 2}, {"\r\n8c2", 2}, {"a\r\n b\r\n ", 3},
    };
    for (const auto& row : kTable) {
        // Prints the text with its control characters escaped, so that rows differing only in line
        // breaks can be told apart in a failure message.
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(lineCount(StoredLines(row.text)), row.count);
    }
}

TEST(NumberedConversion, CountsInDecimal)
{
    NumberedConversion scan;
    OutputText output;
    for (int i = 1; i <= 100000; ++i) {
        // number() is the number the next token will get, so it is read before the conversion.
        // ASSERT stops at the first mismatch, as a wrong count would otherwise repeat for the rest
        // of the loop.
        ASSERT_EQ(scan.number(), std::to_string(i));
        scan.convertTokens("8c2", output);
    }
}

// Every token in the line must be convertible, because nothing here catches an exception. The line
// has 17 tokens, so 40 copies use up 680 numbers: a start of 9990 reaches 10000 at the eleventh
// token and ends with 10670 as the next number.
TEST(NumberedConversion, MatchesTheTranslationTokenByToken)
{
    // The numbers must come out the same across every carry to a digit more.
    const std::string line = "8#c2 4- 16.e1 2.a1 32g3 8c2- 4.- 1f1 hello1 8##c2 16.#f2 8c0 8c9 c2 -32 longtoken7 8";
    static const std::uint64_t kStarts[] = {1, 7, 95, 1990, 9990, 99999990, 999999999999990, 9999999999999990};
    for (const std::uint64_t first : kStarts) {
        SCOPED_TRACE("from " + std::to_string(first));
        NumberedConversion scan(first);
        // Forty copies make a line of several kilobytes, so that the output
        // grows while the line is converted.
        constexpr int kRounds = 40;
        std::string longLine = line;
        // Starts at 1 because longLine already holds one copy. The copies are joined by exactly
        // one space, since two would make an empty token and fail.
        for (int round = 1; round < kRounds; ++round)
            longLine += " " + line;
        OutputText fast;
        scan.convertLine(longLine, fast);
        OutputText slow;
        std::uint64_t number = first;
        for (int round = 0; round < kRounds; ++round) {
            std::size_t at = 0;
            // The starting value of space only lets the loop begin. After the last token space is
            // npos, so at wraps round to 0, but the condition ends the loop before it is used.
            for (std::size_t space = 0; space != std::string::npos; at = space + 1) {
                space = line.find(' ', at);
                // For the last token the length is npos minus at, which substr cuts down to the
                // end of the line.
                ntosconvert(std::string_view(line).substr(at, space - at), std::to_string(number++), slow);
            }
        }
        EXPECT_EQ(fast.text(), slow.text());
        EXPECT_EQ(scan.number(), std::to_string(number));
    }
}

TEST(NumberedConversion, ReadsEachTokenAsAloneWhateverStandsNextToIt)
{
    // Each token is converted where it stands in its line, its pieces
    // copied in fixed sizes: neither the bytes next to it nor its length may
    // change what it gives.
    static const struct {
        const char* name;
        // Literals are split after a hex escape where the next character is itself a hex digit:
        // without the break, the 2 after \xe9 would be read as part of the escape.
        std::string_view line;
    } kTable[] = {
        {"marks just after a token", "8c2 -32 8c2 #c2 8c2 .c2 8c2 4-"},
        {"tokens of seven and eight bytes", "123.#c2 8d2 1234.#c2 8d2 1234567 8d2"},
        {"one-byte tokens", "- 8c2 8d2 8e2 -"},
        {"octaves 9 and 0", "8c9 8c0 8#c9 8d2 8e2"},
        {"32 as a duration and inside one", "32c2 32.c2 132c2 32- 32.- 320c2 8d2"},
        {"marks in odd places", "8c2- #-8 8.#.c2 ..c2 #c2 8d2"},
        {"bytes of any value", "8\xe9" "2 8\x01" "2 8\x7f" "2 8d2 8e2"},
        {"a letter that is no letter", "8x2 8C2 8#H3 8d2"},
        {"a failing token among short ones", "8c2 8d2 8cx 8d2 8e2 8f2"},
        {"a failing pause-less token of one byte", "8c2 8d2 x 8d2 8e2 8f2"},
        {"an empty token between two spaces", "8c2  8d2 8e2 8f2 8g2"},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        NumberedConversion scan;
        OutputText fast;
        std::string fastError;
        try {
            scan.convertTokens(row.line, fast);
        } catch (const ConversionError& e) {
            fastError = e.what();
        }
        OutputText slow;
        std::string slowError;
        std::size_t number = 1;
        // Stops at the first failing token, as the exception does in the fast path; otherwise the
        // slow output would go on. For "8c2 8d2 8cx 8d2" both must end with "C ", the letter
        // written before 'x' was rejected.
        for (std::size_t at = 0, space = 0; space != std::string_view::npos && slowError.empty(); at = space + 1) {
            space = row.line.find(' ', at);
            try {
                ntosconvert(row.line.substr(at, space - at), std::to_string(number++), slow);
            } catch (const ConversionError& e) {
                slowError = e.what();
            }
        }
        EXPECT_EQ(fast.text(), slow.text());
        EXPECT_EQ(fastError, slowError);
    }
}

// The leading tab stays in the duration. The trailing space of "4- " leaves an empty token behind
// it, so the second call writes pause 3, then a lone space, and throws. Count and output both
// carry on from the first call.
TEST(NumberedConversion, ConvertTokensTrimsNothing)
{
    NumberedConversion scan;
    OutputText output;
    scan.convertTokens("\t8d2 4-", output);
    EXPECT_EQ(output.text(), "D 3(1/\t8)1\r\np  (1/4)2\r\n");
    EXPECT_THROW(scan.convertTokens("4- ", output), ConversionError);
    EXPECT_EQ(output.text(), "D 3(1/\t8)1\r\np  (1/4)2\r\np  (1/4)3\r\n ");
}

TEST(Trimmed, DropsBlankBytesAtBothEndsOnly)
{
    // Bytes up to the space character go, control characters included, but blanks between tokens
    // stay. The literal is broken after \x01 because 8, c and 2 are hex digits and would extend
    // the escape.
    EXPECT_EQ(trimmed(" \t\x01" "8c2 \t4-\x1f "), "8c2 \t4-");
    EXPECT_EQ(trimmed(" \t "), "");
    EXPECT_EQ(trimmed("\xa0" "8c2\x7f"), "\xa0" "8c2\x7f");
}

// What the streaming conversion gives for bytes cut into chunks of a size:
// the output and the error with its line, as "LINE: MESSAGE".
Result streamed(std::string_view bytes, std::size_t chunk)
{
    StreamConversion stream;
    OutputText output;
    Result result;
    try {
        // chunk must be at least 1 or the loop would not advance. The last piece may be shorter,
        // and empty input goes straight to finish without any feed.
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            stream.feed(bytes.substr(at, chunk), output);
        // Must come after the last feed: a token at the very end has no space or break behind it,
        // so only this call tells the stream that it is complete.
        stream.finish(output);
    } catch (const LineConversionError& e) {
        result.error = std::to_string(e.line()) + ": " + e.what();
    }
    result.output = std::string(output.text());
    return result;
}

// Blanks are the hard case, since their meaning depends on bytes that may arrive in a later chunk.
// Spaces before a line break are dropped, but the same spaces before another note are an empty
// token and an error.
TEST(StreamConversion, GivesWhatTheWholeTextGivesWhateverTheChunks)
{
    using namespace std::string_view_literals;
    static const struct {
        const char* what;
        // Rows with a zero byte use the sv suffix, which keeps the full length; built from a plain
        // literal, the view would end at that byte and the row would test nothing beyond it.
        std::string_view bytes;
        const char* error; // with its line
    } kTable[] = {
        {"notes over lines", "8c2 8#d2\n4-\r\n16.e1", ""},
        {"blanks around lines", " \t8c2 4-\t \x01\r\n  16.e1   \n", ""},
        {"a tab inside a line belongs to the token", "8c2\t8d2 \t4- 8e2", ""},
        {"blank bytes that turn out inside the line", "8c2 \t\x01\t 4-", "1: '\t' is not a valid integer value"},
        {"two spaces", "8c2 4-\n8d2  8e2 8f2", "2: '' is not a valid integer value"},
        {"many spaces then a note", "8c2      \t \t  8d2", "1: '' is not a valid integer value"},
        {"many trailing spaces", "8c2 8d2          \t   \n4-", ""},
        {"a blank line", "8c2\n \t \n8d2", "2: '' is not a valid integer value"},
        {"an empty last line is no line", "8c2\n", ""},
        {"a blank last line is one", "8c2\n ", "2: '' is not a valid integer value"},
        {"two final breaks", "8c2\r\n\r\n", "2: '' is not a valid integer value"},
        {"empty text", "", ""},
        {"a zero byte ends the text", "8c2 8d2\0 garbage"sv, ""},
        {"a zero byte after blanks", "8c2   \0x"sv, ""},
        {"a bad note", "8c2 8d2 Write 8e2\n8f2", "1: 'e' is not a valid integer value"},
        {"a long token", "8c2 1234567890123456789012345678901234567890- 8d2", ""},
        {"a pause keeps the blank bytes before its dash", "8c2\n\t\t4- 8d2 \t\t4-", ""},
    };
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        const Result whole = convertText(readText(row.bytes));
        // Runs from one byte at a time up to the whole text in one piece. The extra 1 gives the
        // empty row its single pass.
        for (std::size_t chunk = 1; chunk <= row.bytes.size() + 1; ++chunk) {
            SCOPED_TRACE("chunk size " + std::to_string(chunk));
            const Result got = streamed(row.bytes, chunk);
            EXPECT_EQ(got.output, whole.output);
            EXPECT_EQ(got.error, row.error);
            // The whole-text error has no line number, so "1: " is cut off before comparing.
            // Without this check an empty error would make find return npos, and substr would
            // throw for a start past the end.
            if (!got.error.empty()) {
                EXPECT_EQ(got.error.substr(got.error.find(": ") + 2), whole.error);
            }
        }
    }
}

} // namespace
} // namespace tavrena
