#include "tavrena/nokiakeys.h"

#include <stdexcept>
#include <utility>

#include "tavrena/formats/piece.h"
#include "tavrena/ott.h"
#include "tavrena/trim.h"

namespace tavrena {

namespace {

using detail::isDigit;
using detail::lower;

constexpr int kOctaves = 3;

// The first bytes of a bracket or a comment kept: more than the 40 a
// message quotes, so that a long one is quoted cut, with its "...".
constexpr std::size_t kHeldBytes = 48;

bool isLetter(char c) noexcept
{
    const char l = lower(c);
    return l >= 'a' && l <= 'z';
}

bool isNoteKey(char c) noexcept
{
    return c >= '0' && c <= '7';
}

// The semitone above c of a note key's letter, -1 for the pause key.
int keySemitone(char key) noexcept
{
    constexpr int kSemitones[] = {-1, 0, 2, 4, 5, 7, 9, 11};
    return kSemitones[key - '0'];
}

} // namespace

void NokiaKeysReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void NokiaKeysReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    endLine();
    // Words with no key among them are some other text (a song, a web page),
    // not a melody of no notes.
    if (firstComment_ && !keyedAny_ && !inTune_)
        handler_.error(firstComment_->line, firstComment_->column,
                       "only comment lines, no keys: " + quoted(firstComment_->text));
    endTune();
}

void NokiaKeysReader::piece(std::string_view bytes, bool ends)
{
    for (const char c : bytes)
        byte(c);
    if (ends)
        endLine();
}

void NokiaKeysReader::byte(char c)
{
    const std::size_t column = ++column_;
    switch (state_) {
    case State::Start:
        if (separates(c))
            return;
        if (lower(c) == 'h') {
            state_ = State::StartH;
            heldColumn_ = column;
        } else if (isLetter(c)) {
            state_ = State::Comment;
            heldColumn_ = column;
            held_.assign(1, c);
        } else {
            state_ = State::Keys;
            --column_;
            byte(c);
        }
        return;
    case State::StartH:
        if (isNoteKey(c)) {
            state_ = State::Keys;
            noteKey(c, heldColumn_, true);
        } else if (separates(c)) {
            // A mark set apart from its key is what a person keys, not a
            // comment: said as within a line, so the line's keys still count.
            state_ = State::AfterH;
            --column_;
            byte(c);
        } else {
            state_ = State::Comment;
            held_.assign(1, 'h');
            held_ += c;
        }
        return;
    case State::Comment:
        if (held_.size() < kHeldBytes)
            held_ += c;
        return;
    case State::Keys:
        if (separates(c))
            return;
        if (lower(c) == 'h') {
            state_ = State::AfterH;
            heldColumn_ = column;
        } else if (c == '(') {
            state_ = State::Bracket;
            heldColumn_ = column;
            held_.clear();
        } else {
            key(c, column);
        }
        return;
    case State::AfterH:
        state_ = State::Keys;
        if (isNoteKey(c)) {
            noteKey(c, heldColumn_, true);
            return;
        }
        // The byte after the mark is taken as the key it meant to hold,
        // unless it starts something else.
        if (separates(c) || c == '(' || lower(c) == 'h') {
            error(heldColumn_, "not a held key: \"h\"");
            --column_;
            byte(c);
        } else {
            std::string mark(1, 'h');
            mark += c;
            error(heldColumn_, "not a held key: " + quoted(mark));
        }
        return;
    case State::Bracket:
        if (c == ')') {
            state_ = State::Keys;
            bracket();
        } else if (held_.size() <= kHeldBytes) {
            held_ += c;
        }
        return;
    }
}

void NokiaKeysReader::endLine()
{
    switch (state_) {
    case State::AfterH:
    case State::StartH:
        error(heldColumn_, "not a held key: \"h\"");
        break;
    case State::Bracket:
        error(heldColumn_, "no \")\" after " + quoted("(" + held_));
        break;
    case State::Comment:
        comment();
        break;
    case State::Start:
    case State::Keys:
        break;
    }
    state_ = State::Start;
    ++line_;
    column_ = 0;
}

void NokiaKeysReader::error(std::size_t column, std::string_view message)
{
    handler_.error(line_, column, message);
}

bool NokiaKeysReader::noted(std::size_t column, char c)
{
    if (keyed_)
        return true;
    error(column, quoted(std::string(1, c)) + " before any note: it changes the note just entered");
    return false;
}

void NokiaKeysReader::key(char c, std::size_t column)
{
    if (isNoteKey(c)) {
        noteKey(c, column, false);
        return;
    }
    switch (c) {
    case '#':
        if (!noted(column, c))
            return;
        if (keyed_->note.isPause()) {
            error(column, "a pause takes no \"#\"");
            return;
        }
        if (keyed_->sharp) {
            error(column, "a second \"#\" on one note");
            return;
        }
        if (const int s = keyed_->note.semitone; s == 4 || s == 11) {
            error(column, std::string("the composer has no ") + (s == 4 ? "e" : "b") + " sharp");
            return;
        }
        keyed_->sharp = true;
        break;
    case '*':
        if (!noted(column, c))
            return;
        octave_ = (octave_ + 1) % kOctaves;
        break;
    case '8':
        if (!noted(column, c))
            return;
        if (duration_ == 32) {
            error(column, "\"8\" on a 32nd: the composer has no shorter note");
            return;
        }
        duration_ *= 2;
        break;
    case '9':
        if (!noted(column, c))
            return;
        if (duration_ == 1) {
            error(column, "\"9\" on a whole note: the composer has no longer note");
            return;
        }
        duration_ /= 2;
        break;
    default:
        error(column, "not a key: " + quoted(std::string(1, c)));
        return;
    }
    if (keyed_->keys.size() < kKeptKeyBytes)
        keyed_->keys += c;
}

void NokiaKeysReader::noteKey(char c, std::size_t column, bool held)
{
    give();
    keyedAny_ = true;
    Keyed k;
    const int semitone = keySemitone(c);
    k.note = semitone < 0 ? Note{Note::kPause, 0} : Note{static_cast<std::int8_t>(semitone), 0};
    k.dotted = held;
    k.line = line_;
    k.column = column;
    if (held)
        k.keys += '(';
    k.keys += c;
    if (held)
        k.keys += ')';
    keyed_ = std::move(k);
}

void NokiaKeysReader::held(std::size_t column)
{
    if (!keyed_)
        error(column, "\"(longer)\" before any note: it holds the note just entered");
    else if (keyed_->dotted)
        error(column, "a second held mark on one note");
    else {
        keyed_->dotted = true;
        if (keyed_->keys.size() < kKeptKeyBytes)
            keyed_->keys += "(longer)";
    }
}

void NokiaKeysReader::bracket()
{
    std::string inside(trimmed(held_));
    for (char& c : inside)
        c = lower(c);
    std::string_view key = inside;
    if (key.starts_with("hold") && key.size() > 4 && separates(key[4]))
        key = trimmed(key.substr(4));
    if (inside == "longer")
        held(heldColumn_);
    else if (held_.size() <= kHeldBytes && key.size() == 1 && isNoteKey(key[0]))
        noteKey(key[0], heldColumn_, true);
    else
        error(heldColumn_, "not a held key: " + quoted("(" + held_ + ")"));
}

void NokiaKeysReader::comment()
{
    if (!firstComment_)
        firstComment_ = Comment{line_, heldColumn_, held_};
    std::string start = held_;
    for (char& c : start)
        c = lower(c);
    if (!start.starts_with("tempo:"))
        return;
    std::string_view rest = std::string_view(held_).substr(6);
    while (!rest.empty() && separates(rest.front()))
        rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits]))
        ++digits;
    if (digits == 0)
        return;
    const std::optional<int> tempo = parseTempo(rest.substr(0, digits));
    if (!tempo) {
        // A number the composer cannot be set to is no comment: taken as
        // one, the tune would play at another tempo without a word.
        error(heldColumn_ + (held_.size() - rest.size()), "bad tempo (25 to 900): " + quoted(rest.substr(0, digits)));
        return;
    }
    endTune();
    handler_.tuneStart("", *tempo);
    inTune_ = true;
    octave_ = 0;
    duration_ = 4;
}

void NokiaKeysReader::give()
{
    if (!keyed_)
        return;
    given_ = std::move(*keyed_);
    keyed_.reset();
    const std::uint8_t length = sixtyFourthsOf(duration_, given_.dotted);
    given_.note = given_.note.isPause()
                      ? Note{Note::kPause, length}
                      : Note{static_cast<std::int8_t>(given_.note.semitone + given_.sharp + 12 * octave_), length};
    handler_.note(given_.note);
}

void NokiaKeysReader::endTune()
{
    give();
    if (inTune_)
        handler_.tuneEnd();
    inTune_ = false;
}

NokiaKeysWriter::NokiaKeysWriter(ByteSink& sink, std::optional<int> tempo, Warn warn)
    : out_(sink), tempo_(tempo), warn_(std::move(warn))
{
    if (tempo && (*tempo < kMinTempo || *tempo > kMaxTempo))
        throw std::invalid_argument("tempo outside 25 to 900");
}

void NokiaKeysWriter::begin(int tempo)
{
    const int composer = kOttTempos[static_cast<std::size_t>(nearestOttTempo(tempo))];
    out_ += "Tempo: " + std::to_string(tempo) + " beats a minute";
    if (composer == tempo)
        out_ += ", to set in the composer's options\r\n";
    else
        out_ += "; the composer's options have " + std::to_string(composer) + ", the nearest\r\n";
    open_ = true;
    notes_ = 0;
    pausesLeftOut_ = 0;
    octave_ = 0;
    duration_ = 4;
}

void NokiaKeysWriter::end()
{
    out_ += "\r\n";
    open_ = false;
    ++tunes_;
    if (pausesLeftOut_ > 0 || notes_ > kComposerNotes)
        unkept_.push_back({tunes_, pausesLeftOut_, notes_});
}

void NokiaKeysWriter::tuneStart(std::string_view, int tempo)
{
    if (open_)
        end();
    begin(tempo_.value_or(tempo));
}

void NokiaKeysWriter::note(Note note)
{
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    if (!length || (!note.isPause() && (note.semitone < 0 || note.semitone > kHighestSemitone)))
        throw std::invalid_argument("not a note of the composer's");
    if (!open_)
        begin(tempo_.value_or(kDefaultTempo));
    if (notes_ == 0 && note.isPause()) {
        ++pausesLeftOut_;
        return;
    }
    if (notes_++ > 0)
        out_ += ' ';
    if (note.isPause()) {
        out_ += '0';
    } else {
        constexpr char kKeys[] = "112234455667";
        const int pitch = note.semitone % 12;
        out_ += kKeys[pitch];
        if (length->dotted)
            out_ += "(longer)";
        if (kPitchNames[pitch].size() == 2)
            out_ += '#';
        for (const int octave = note.semitone / 12; octave_ != octave; octave_ = (octave_ + 1) % kOctaves)
            out_ += '*';
    }
    if (note.isPause() && length->dotted)
        out_ += "(longer)";
    for (; duration_ < length->duration; duration_ *= 2)
        out_ += '8';
    for (; duration_ > length->duration; duration_ /= 2)
        out_ += '9';
    out_.flushWhenFull();
}

void NokiaKeysWriter::tuneEnd()
{
    if (open_)
        end();
}

void NokiaKeysWriter::finish()
{
    if (!open_ && out_.passed() == 0 && out_.pending().empty())
        begin(tempo_.value_or(kDefaultTempo));
    if (open_)
        end();
    out_.flush();
    if (!warn_)
        return;
    // Said once all is written, and of which tune when there are several.
    for (const Unkept& u : unkept_) {
        const std::string tune = tunes_ == 1 ? "the tune" : "tune " + std::to_string(u.tune);
        const std::string tunes = tunes_ == 1 ? "the tune's" : "tune " + std::to_string(u.tune) + "'s";
        if (u.pausesLeftOut == 1)
            warn_("the pause before " + tunes + " first note is left out");
        else if (u.pausesLeftOut > 1)
            warn_("the " + std::to_string(u.pausesLeftOut) + " pauses before " + tunes + " first note are left out");
        if (u.notes > kComposerNotes)
            warn_(tune + " has " + std::to_string(u.notes) + " notes; the composer holds about " +
                  std::to_string(kComposerNotes) + " on most models");
    }
}

} // namespace tavrena
