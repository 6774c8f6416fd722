/*
 * Reads a Flipper music file as it arrives in chunks, and writes one note by note. The reader
 * keeps a header line until its break; an accepted line moves stage_ on by one, so the keys must
 * come in a fixed order, with blank and "#" lines passed over. From the colon of the Notes line on
 * it cuts at commas instead, handing notes over between tuneStart() and tuneEnd(). After a bad
 * header line the rest is skipped, while a bad note is reported and the next one read. The writer
 * composes the header when constructed and needs finish() after the last note.
 */
#include "tavrena/fmf.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "noteletters.h"
#include "phrases.h"

namespace tavrena {

namespace {

using detail::isDigit;
using detail::lower;

// The header's keys, in the order Stage gives them.
constexpr std::string_view kKeys[] = {"Filetype", "Version", "BPM", "Duration", "Octave", "Notes"};
// Picked by position, so it must stay the entry that Stage::Notes indexes.
constexpr std::string_view kNotesKey = kKeys[5];

// The key of a header line as messages quote it: "\"BPM:\"".
std::string quotedKey(std::size_t stage)
{
    // stage must be 0 to 5: After and Skip have no key, so callers rule them out first.
    std::string key(1, '"');
    key += kKeys[stage];
    key += ":\"";
    return key;
}
constexpr std::string_view kFiletype = "Flipper Music Format";

// The composer's c1 is C in this octave.
constexpr int kComposerC1Octave = 5;

bool isFmfBlank(char c) noexcept
{
    return isSpaceOrTab(c);
}

// The result is a view into s, valid only as long as the bytes of s are.
std::string_view blanksOff(std::string_view s) noexcept
{
    while (!s.empty() && isFmfBlank(s.front()))
        s.remove_prefix(1);
    return detail::trimmedEnd(s);
}

} // namespace

// Checked once here, both ends allowed, so that note() can add transpose_ without a check of its
// own.
FmfReader::FmfReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose)
{
    if (transpose < -kMaxTranspose || transpose > kMaxTranspose)
        throw std::invalid_argument("transposition outside -24 to 24 semitones");
}

void FmfReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void FmfReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    // Taken before endLine(), which moves line_ on and sets column_ back to 0; the error belongs
    // where the text stopped.
    const std::size_t line = line_;
    const std::size_t column = column_ + 1;
    // A last line without a break is still waiting, so it is ended before the stage is judged:
    // "Notes: C" at the file's end gives its note and tuneEnd() here.
    endLine();
    // After means the notes were read, and Skip that a header error was already reported, so
    // neither adds another.
    if (stage_ <= Stage::Notes)
        handler_.error(line, column,
                       "the file ends before its " + quotedKey(static_cast<std::size_t>(stage_)) + " line");
}

// The mode can change in the middle of a chunk: once headerByte() has met the colon of the Notes
// line, the next byte goes to the comma search. A note split between chunks gathers in item_ until
// its comma or the line's end.
void FmfReader::piece(std::string_view bytes, bool ends)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!inNotes_) {
            headerByte(bytes[i]);
            continue;
        }
        // The notes are cut at commas, a piece a note.
        const std::size_t comma = std::min(bytes.find(',', i), bytes.size());
        const std::string_view part = bytes.substr(i, comma - i);
        item_.add(part);
        column_ += part.size();
        // The loop's own step then passes the comma; without one, i stands at the end and the loop
        // stops.
        i = comma;
        if (comma < bytes.size())
            noteItem(++column_, false);
    }
    if (ends)
        endLine();
}

void FmfReader::headerByte(char c)
{
    ++column_;
    if (textColumn_ == 0) {
        if (isFmfBlank(c))
            return;
        textColumn_ = column_;
    }
    // Bytes past the limit are dropped but still counted in column_, so a line of any length takes
    // bounded memory.
    if (text_.size() < kKeptLineBytes)
        text_ += c;
    // The Notes line is read note by note from its ":" on.
    if (c == ':' && stage_ == Stage::Notes && text_[0] != '#' &&
        blanksOff(std::string_view(text_).substr(0, text_.size() - 1)) == kNotesKey) {
        inNotes_ = true;
        comma_ = 0;
        item_.clear();
        itemStart_ = column_ + 1;
        // The tempo is final by now, as the BPM line has to come before this stage is reached.
        handler_.tuneStart("", tempo_);
    }
}

void FmfReader::endLine()
{
    if (inNotes_) {
        noteItem(column_ + 1, true);
        inNotes_ = false;
        handler_.tuneEnd();
        stage_ = Stage::After;
    } else if (textColumn_ != 0 && text_[0] != '#') {
        field();
    }
    // This runs for blank, comment and skipped lines too, so that later errors name the right
    // line.
    ++line_;
    column_ = 0;
    text_.clear();
    textColumn_ = 0;
}

void FmfReader::headerError(std::size_t column, std::string message)
{
    handler_.error(line_, column, message);
    // Skip is never left, so one header error silences the rest of the file and no tune starts
    // after it.
    stage_ = Stage::Skip;
}

void FmfReader::field()
{
    if (stage_ == Stage::Skip)
        return;
    if (stage_ == Stage::After) {
        headerError(textColumn_, "nothing may follow the \"Notes:\" line: " + quoted(text_));
        return;
    }
    const std::string_view key = kKeys[static_cast<std::size_t>(stage_)];
    const std::size_t colon = text_.find(':');
    if (colon == std::string::npos || blanksOff(std::string_view(text_).substr(0, colon)) != key) {
        headerError(textColumn_, "the " + quotedKey(static_cast<std::size_t>(stage_)) + " line must come here: " +
                                     quoted(text_));
        return;
    }
    std::string_view value = std::string_view(text_).substr(colon + 1);
    // text_ begins at textColumn_, so an index into it becomes a column by adding: in "BPM: 120"
    // from column 1 the colon has index 3, giving 1 + 3 + 1 = 5, and the blank passed below makes
    // it 6.
    std::size_t valueColumn = textColumn_ + colon + 1;
    while (!value.empty() && isFmfBlank(value.front())) {
        value.remove_prefix(1);
        ++valueColumn;
    }
    value = detail::trimmedEnd(value);
    // A text that reached the limit may have lost its end, so its value is refused rather than
    // read from a part.
    const bool whole = text_.size() < kKeptLineBytes;
    std::optional<int> number;
    switch (stage_) {
    case Stage::Filetype:
        if (!whole || value != kFiletype)
            return headerError(valueColumn, "not a Flipper music file: " + quoted(value));
        break;
    case Stage::Version:
        if (!whole || value != "0")
            return headerError(valueColumn, "a version this reader does not know (0): " + quoted(value));
        break;
    case Stage::Bpm:
        if (!(number = whole ? parseTempo(value) : std::nullopt))
            return headerError(valueColumn, "bad BPM (" + std::to_string(kMinTempo) + " to " +
                                                std::to_string(kMaxTempo) + "): " + quoted(value));
        tempo_ = *number;
        break;
    case Stage::Duration:
        if (!(number = whole ? parseDecimal(value, 1, kMaxLength) : std::nullopt))
            return headerError(valueColumn, "bad Duration (1 to 128): " + quoted(value));
        duration_ = *number;
        break;
    case Stage::Octave:
        if (!(number = whole ? parseDecimal(value, 0, kMaxOctave) : std::nullopt))
            return headerError(valueColumn, "bad Octave (0 to 16): " + quoted(value));
        octave_ = *number;
        break;
    // None of these arrives here: headerByte() takes the Notes line at its colon, and the other
    // two returned above.
    case Stage::Notes:
    case Stage::After:
    case Stage::Skip:
        break;
    }
    stage_ = static_cast<Stage>(static_cast<int>(stage_) + 1);
}

void FmfReader::noteItem(std::size_t endColumn, bool last)
{
    if (!item_.started()) {
        // An empty Notes line holds no notes; an empty note between commas
        // is a slip.
        if (!last)
            handler_.error(line_, endColumn, "no note before \",\"");
        else if (comma_ != 0)
            handler_.error(line_, comma_, "no note after \",\"");
    } else {
        note(item_.text());
    }
    // Column of the latest comma, 0 when there is none, which tells an empty Notes line from one
    // ending in a comma.
    comma_ = last ? 0 : endColumn;
    // Cleared only after note(), which still reads the item's text and its lead().
    item_.clear();
    itemStart_ = endColumn + 1;
}

void FmfReader::note(std::string_view s)
{
    const std::size_t column = itemStart_ + item_.lead();
    const auto bad = [&](const std::string& why) { handler_.error(line_, column, why + ": " + quoted(s)); };
    detail::TokenCursor at{s};
    const auto dots = [&]() noexcept {
        std::size_t n = 0;
        for (; at.next() == '.'; ++at.i)
            ++n;
        return n;
    };
    if (s.size() > detail::Piece::kKeep)
        return bad("not a note");
    const std::string_view lengthDigits = at.digits();
    // No digits means the header's Duration; digits out of range leave it empty and are refused
    // below.
    std::optional<int> length = lengthDigits.empty() ? duration_ : parseDecimal(lengthDigits, 1, kMaxLength);
    // Dots count both before the letter and after the octave, so "8.C" and "8C." are alike and
    // "8.C." has two.
    std::size_t dotCount = dots();
    const char letter = lower(at.next());
    // -1 stands for a pause and -2 for no note letter, both outside the semitones.
    const int semitone = letter == 'p' ? -1 : letter >= 'a' && letter <= 'g' ? letterSemitone(letter) : -2;
    if (!length || semitone == -2)
        return bad("not a note");
    ++at.i;
    const bool sharp = at.next() == '#' || at.next() == '_';
    if (sharp && semitone == -1)
        return bad("not a note");
    at.i += sharp;
    const std::string_view octaveDigits = at.digits();
    std::optional<int> octave = octaveDigits.empty() ? 0 : parseDecimal(octaveDigits, 0, kMaxOctave);
    dotCount += dots();
    // Anything left over, such as a second sharp, refuses the whole note.
    if (!octave || at.i != s.size())
        return bad("not a note");
    // A written 0 means the default octave, just as leaving the octave out does.
    if (*octave == 0)
        octave = octave_;
    if (durationIndex(*length) < 0)
        return bad("the composer has no note of length " + std::to_string(*length));
    if (dotCount > 1)
        return bad("the composer has no note of more than one dot");
    const std::uint8_t sixtyFourths = sixtyFourthsOf(*length, dotCount == 1);
    // A pause leaves before the pitch is worked out, so transposing and the octave limits do not
    // touch it.
    if (semitone == -1) {
        handler_.note(Note{Note::kPause, sixtyFourths});
        return;
    }
    // "A#6" untransposed is 9 + 1 + (6 - 5) * 12 = 22. The sharp is plainly added, so "B#5" is 12,
    // the next octave's c.
    const int pitch = semitone + sharp + (*octave - kComposerC1Octave) * 12 + transpose_;
    if (pitch < 0 || pitch > kHighestSemitone)
        return bad(detail::outsideComposerOctaves(transpose_));
    handler_.note(Note{static_cast<std::int8_t>(pitch), sixtyFourths});
}

// The defaults only shorten the file: note() writes out whatever differs from them, so notes they
// never counted still come out right.
FmfWriter::FmfWriter(ByteSink& sink, int tempo, const RtttlDefaults& defaults)
    : out_(sink), duration_(defaults.shortestDuration()), octave_(defaults.octave())
{
    if (tempo < kMinTempo || tempo > kMaxTempo)
        throw std::invalid_argument("tempo outside 25 to 900");
    out_ += "Filetype: Flipper Music Format\nVersion: 0\nBPM: " + std::to_string(tempo) +
            "\nDuration: " + std::to_string(duration_) + "\nOctave: " + std::to_string(octave_) + "\nNotes:";
}

void FmfWriter::note(Note note)
{
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    // Checked before anything is added, so a refused note leaves no stray comma behind.
    if (!length || (!note.isPause() && (note.semitone < 0 || note.semitone > kHighestSemitone)))
        throw std::invalid_argument("not a note of the composer's");
    out_ += first_ ? " " : ", ";
    first_ = false;
    if (length->duration != duration_)
        out_ += std::to_string(length->duration);
    if (note.isPause()) {
        out_ += 'P';
    } else {
        const std::string_view name = kPitchNames[note.semitone % 12];
        out_ += static_cast<char>(name[0] - 'a' + 'A');
        out_ += name.substr(1);
        // Semitones 0 to 35 give octaves 5 to 7, one digit each: 22 is "A#" in octave 5 + 22 / 12
        // = 6.
        if (const int octave = kComposerC1Octave + note.semitone / 12; octave != octave_)
            out_ += static_cast<char>('0' + octave);
    }
    if (length->dotted)
        out_ += '.';
    out_.flushWhenFull();
}

// Without any note this leaves "Notes:" alone on its line, which FmfReader takes as an empty tune
// without error.
void FmfWriter::finish()
{
    out_ += '\n';
    out_.flush();
}

} // namespace tavrena
