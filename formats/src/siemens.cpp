/*
 * Turns Siemens note lines into notes for a handler, and notes back into such lines. For reading,
 * lines_ cuts the chunks into pieces, piece() joins in carry_ a line that chunks have split, and
 * line() trims it, has readLine() parse it and reports a note or an error. A bad line does not
 * stop the reading. finish() must follow the last feed(), or a last line without a break stays
 * unread. The writer goes through the composer token and the shared conversion, and its finish()
 * flushes the rest.
 */
#include "tavrena/siemens.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "tavrena/convert.h"
#include "tavrena/outputtext.h"
#include "noteletters.h"

namespace tavrena {

namespace {

using detail::isDigit;
using detail::lower;


enum class Reading { Note, NotALine, OutOfRange };

// One line, without blanks at either end.
Reading readLine(std::string_view s, Note& note) noexcept
{
    std::size_t i = 0;
    auto next = [&]() noexcept { return i < s.size() ? s[i] : '\0'; };
    auto take = [&](std::string_view expected) noexcept {
        // i must not pass the end of s: substr would throw, and in a noexcept function that ends
        // the program.
        if (s.substr(i, expected.size()) != expected)
            return false;
        i += expected.size();
        return true;
    };

    const bool pause = lower(next()) == 'p';
    int semitone = 0;
    if (pause) {
        ++i;
        if (!take("  "))
            return Reading::NotALine;
    } else {
        semitone = letterSemitone(next());
        if (semitone < 0)
            return Reading::NotALine;
        ++i;
        if (lower(next()) == 'i') {
            ++i;
            if (lower(next()) != 's')
                return Reading::NotALine;
            ++i;
            ++semitone;
        } else if (!take(" ")) {
            return Reading::NotALine;
        }
        if (!isDigit(next()))
            return Reading::NotALine;
        // These lines write the composer's octave plus one, so 2 is the lowest octave: "Cis3"
        // gives 0 + 1 + (3 - 2) * 12 = 13.
        semitone += (s[i++] - '0' - 2) * 12;
    }
    if (!take("(1/"))
        return Reading::NotALine;
    // At most two digits, the first not 0.
    int duration = 0;
    while (isDigit(next()) && duration < 10 && (duration != 0 || next() != '0'))
        duration = duration * 10 + (s[i++] - '0');
    if (durationIndex(duration) < 0)
        return Reading::NotALine;
    const bool dotted = take(".");
    if (!take(")") || !isDigit(next()))
        return Reading::NotALine;
    while (isDigit(next()))
        ++i;
    if (i != s.size())
        return Reading::NotALine;
    // Checked last, so that a malformed line is reported as no note line whatever its octave. "C
    // 1(1/4)1" is well formed and comes to -12.
    if (!pause && (semitone < 0 || semitone > kHighestSemitone))
        return Reading::OutOfRange;
    const std::uint8_t length = sixtyFourthsOf(duration, dotted);
    note = pause ? Note{Note::kPause, length} : Note{static_cast<std::int8_t>(semitone), length};
    return Reading::Note;
}

} // namespace

void SiemensReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void SiemensReader::piece(std::string_view bytes, bool ends)
{
    if (!ends) {
        carry_.add(bytes);
    } else if (carry_.started() || carry_.lead() != 0) {
        // The line began in an earlier piece. Blanks alone count too, as the error column needs
        // them.
        carry_.add(bytes);
        line({});
    } else {
        // A line that came in one piece is read where it lies, without a copy.
        line(bytes);
    }
}

void SiemensReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    line({});
}

// The line is text, or what carry_ holds when text is empty.
void SiemensReader::line(std::string_view text)
{
    std::size_t column = 1;
    if (text.empty()) {
        column += carry_.lead();
        text = carry_.text();
    } else {
        while (!text.empty() && isSpaceOrTab(text.front())) {
            text.remove_prefix(1);
            ++column;
        }
        text = detail::trimmedEnd(text);
    }
    column_ = column;
    text_ = text;
    if (!text.empty()) {
        Note note;
        switch (readLine(text, note)) {
        case Reading::Note:
            handler_.note(note);
            break;
        case Reading::NotALine:
            handler_.error(line_, column, "not a note line: " + quoted(text));
            break;
        case Reading::OutOfRange:
            handler_.error(line_, column,
                           "outside the composer's octaves 1 to 3 (2 to 4 in these lines): " + quoted(text));
            break;
        }
    }
    // text_ views the chunk or carry_, so it is reset before either goes.
    text_ = {};
    carry_.clear();
    ++line_;
}

// The line is the conversion's own for the note's token.
void SiemensWriter::note(Note note)
{
    // Each note, a pause included, takes one number.
    token_.clear();
    appendNokiaToken(token_, note);
    line_.clear();
    ntosconvert(token_, std::to_string(number_++), line_);
    out_ += line_.text();
    out_.flushWhenFull();
}

void SiemensWriter::finish()
{
    out_.flush();
}

} // namespace tavrena
