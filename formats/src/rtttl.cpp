#include "tavrena/rtttl.h"

#include <algorithm>
#include <utility>
#include <optional>
#include <stdexcept>

#include "noteletters.h"
#include "phrases.h"
#include "rtttlnote.h"

namespace tavrena {

namespace {

using detail::durationFrom;
using detail::isDigit;
using detail::isRtttlBlank;
using detail::kComposerC1Octave;
using detail::lower;
using detail::withoutLeadingZeros;

// The piece without its blanks: itself when it has none, or else a copy in
// room. A piece longer than a carried one keeps (detail::Piece::kKeep) stays
// as it is, so that it reads the same however chunks cut it: too long to be
// a note or a setting's value.
std::string_view unblanked(std::string_view piece, std::string& room)
{
    if (piece.size() > detail::Piece::kKeep || std::none_of(piece.begin(), piece.end(), isRtttlBlank))
        return piece;
    room.clear();
    std::copy_if(piece.begin(), piece.end(), std::back_inserter(room), [](char c) { return !isRtttlBlank(c); });
    return room;
}

// The bytes that end a piece in each part of a line, as Part orders them.
constexpr std::string_view kDelimiters[] = {":", ":,=", ":,", ",", ""};

} // namespace

RtttlReader::RtttlReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose)
{
    checkTranspose(transpose);
}

void RtttlReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void RtttlReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    endLine(part_ == Part::Skip ? std::string_view() : complete({}));
}

// Cuts a piece of a line at the delimiters of the part being read.
void RtttlReader::piece(std::string_view bytes, bool ends)
{
    std::size_t i = 0;
    for (;;) {
        const std::string_view delimiters = kDelimiters[static_cast<std::size_t>(part_)];
        // Notes, most of a melody, are cut by a single byte, the quickest search.
        const std::size_t stop =
            delimiters.size() == 1 ? bytes.find(delimiters[0], i) : bytes.find_first_of(delimiters, i);
        const std::string_view segment = bytes.substr(i, stop == std::string_view::npos ? stop : stop - i);
        column_ += segment.size();
        if (stop == std::string_view::npos && !ends) {
            if (part_ != Part::Skip)
                carry_.add(segment);
            return;
        }
        const std::string_view piece = part_ == Part::Skip ? std::string_view() : complete(segment);
        if (stop == std::string_view::npos) {
            endLine(piece);
        } else {
            ++column_;
            if (part_ == Part::Notes)
                noteItem(piece);
            else
                delimiter(bytes[stop], piece);
        }
        carry_.clear();
        pieceStart_ = column_ + 1;
        if (stop == std::string_view::npos)
            return;
        i = stop + 1;
    }
}

std::string_view RtttlReader::complete(std::string_view last)
{
    if (carry_.started()) {
        carry_.add(last);
        pieceColumn_ = pieceStart_ + carry_.lead();
        return carry_.text();
    }
    std::size_t lead = carry_.lead();
    while (!last.empty() && isSpaceOrTab(last.front())) {
        last.remove_prefix(1);
        ++lead;
    }
    pieceColumn_ = pieceStart_ + lead;
    return detail::trimmedEnd(last);
}

void RtttlReader::delimiter(char c, std::string_view piece)
{
    if ((part_ == Part::Key || part_ == Part::Value) && partColumn_ == 0)
        partColumn_ = piece.empty() ? column_ : pieceColumn_;
    switch (part_) {
    case Part::Name:
        name_.assign(piece.substr(0, kMaxNameBytes));
        part_ = Part::Key;
        colonColumn_ = column_;
        return;
    case Part::Key: {
        std::string room;
        const std::string_view key = unblanked(piece, room);
        if (c == '=') {
            key_ = key.size() == 1 && (lower(key[0]) == 'd' || lower(key[0]) == 'o' || lower(key[0]) == 'b')
                       ? lower(key[0])
                   : key.empty() ? '='
                                 : 0;
            keyColumn_ = piece.empty() ? column_ : pieceColumn_;
            part_ = Part::Value;
            return;
        }
        if (!key.empty())
            headerError(pieceColumn_, "not a setting: " + quoted(piece));
        break;
    }
    case Part::Value:
        setting(piece);
        part_ = Part::Key;
        break;
    case Part::Notes:
        noteItem(piece);
        return;
    case Part::Skip:
        return;
    }
    if (c == ':')
        endHeader();
}

void RtttlReader::endHeader()
{
    if (headerBad_) {
        for (const Pending& p : pending_)
            handler_.error(line_, p.column, p.message);
        for (std::uint64_t i = 0; i < unkept_; ++i)
            handler_.error(line_, partColumn_, "one more bad setting; the first " + std::to_string(kMaxPending) + " are kept");
        part_ = Part::Skip;
    } else {
        handler_.tuneStart(name_, tempo_);
        part_ = Part::Notes;
    }
}

void RtttlReader::endLine(std::string_view piece)
{
    switch (part_) {
    case Part::Name: {
        std::string room;
        if (!unblanked(piece, room).empty())
            handler_.error(line_, pieceColumn_, "no \":\" after the tune's name");
        break;
    }
    case Part::Key:
    case Part::Value:
        if (partColumn_ == 0)
            partColumn_ = piece.empty() ? colonColumn_ + 1 : pieceColumn_;
        handler_.error(line_, partColumn_, "no \":\" between the settings and the notes");
        break;
    case Part::Notes:
        noteItem(piece);
        handler_.tuneEnd();
        break;
    case Part::Skip:
        break;
    }
    ++line_;
    column_ = 0;
    part_ = Part::Name;
    partColumn_ = 0;
    name_.clear();
    duration_ = kDefaultDuration;
    octave_ = kDefaultOctave;
    tempo_ = kDefaultRtttlTempo;
    pending_.clear();
    unkept_ = 0;
    headerBad_ = false;
}

void RtttlReader::headerError(std::size_t column, std::string message)
{
    headerBad_ = true;
    if (pending_.size() < kMaxPending)
        pending_.push_back({column, std::move(message)});
    else
        ++unkept_;
}

void RtttlReader::setting(std::string_view value)
{
    if (key_ == 0)
        return;
    // Of a longer value only a squeezed form is kept when chunks cut it, so
    // it is refused whole too, lest how the input arrives change the result.
    const bool kept = value.size() <= detail::Piece::kKeep;
    std::string room;
    const std::string_view digits = unblanked(value, room);
    auto shown = [&] { return quoted((key_ == '=' ? "" : std::string(1, key_)) + "=" + std::string(value)); };
    switch (key_) {
    case 'd':
        if (const int d = kept ? durationFrom(digits) : 0; d != 0)
            duration_ = d;
        else
            headerError(keyColumn_, "bad default duration (1, 2, 4, 8, 16 or 32): " + shown());
        break;
    case 'o':
        if (const std::string_view o = withoutLeadingZeros(digits); kept && o.size() == 1 && isDigit(o[0]))
            octave_ = o[0] - '0';
        else
            headerError(keyColumn_, "bad default octave (0 to 9): " + shown());
        break;
    case '=':
        headerError(keyColumn_, "not a setting: " + shown());
        break;
    case 'b':
        if (const std::optional<int> tempo = kept ? parseTempo(digits) : std::nullopt)
            tempo_ = *tempo;
        else
            headerError(keyColumn_, "bad tempo (" + std::to_string(kMinTempo) + " to " + std::to_string(kMaxTempo) +
                                        "): " + shown());
        break;
    }
}

std::optional<RtttlReader::ReadNote> RtttlReader::readNote(std::string_view s) const noexcept
{
    const std::optional<detail::WrittenNote> written = detail::writtenNote(s, duration_);
    if (!written)
        return std::nullopt;
    const std::uint8_t length = sixtyFourthsOf(written->duration, written->dotted());
    if (written->letter == -1)
        return ReadNote{Note{Note::kPause, length}, true};
    // A sharp is read by pitch: e# is f, and b# is c of the octave above, so
    // "b#5" is "c6" and stands or falls with it in the composer's range.
    const int octave = written->octave < 0 ? octave_ : written->octave;
    const int semitone = written->letter + written->sharp + (octave - kComposerC1Octave) * 12 + transpose_;
    if (semitone < 0 || semitone > kHighestSemitone)
        return ReadNote{Note{}, false};
    return ReadNote{Note{static_cast<std::int8_t>(semitone), length}, true};
}

void RtttlReader::noteItem(std::string_view item)
{
    // A blank is no byte of a note, so a note read as it stands is the
    // note: only what fails that way is read again without its blanks.
    std::optional<ReadNote> read = item.size() > detail::Piece::kKeep ? std::nullopt : readNote(item);
    if (!read) {
        std::string room;
        const std::string_view note = unblanked(item, room);
        if (note.empty())
            return;
        if (note.size() != item.size())
            read = readNote(note);
    }
    if (!read)
        handler_.error(line_, pieceColumn_, "not a note: " + quoted(item));
    else if (!read->inRange)
        handler_.error(line_, pieceColumn_, detail::outsideComposerOctaves(transpose_) + ": " + quoted(item));
    else
        handler_.note(read->note);
}

namespace {

// The length of the UTF-8 sequence of a letter beyond ASCII that starts text,
// or 0 when none does. Any well-formed sequence is taken for a letter but
// for the spaces, signs and punctuation of Latin-1, of the general
// punctuation block and of CJK text: no-break spaces, dashes, quotes, "×".
std::size_t utf8LetterAt(std::string_view text) noexcept
{
    const Utf8 u = utf8At(text);
    const char32_t c = u.character;
    if (u.length < 2)
        return 0;
    const bool gap = c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F);
    return gap ? 0 : u.length;
}

// rtttlName() with room for maxLength letters, digits and spaces.
std::string ringtoneName(std::string_view text, std::size_t maxLength)
{
    std::string name;
    std::size_t length = 0;
    bool gap = false;
    while (!text.empty() && length < maxLength) {
        const char l = lower(text[0]);
        const std::size_t bytes = (l >= 'a' && l <= 'z') || isDigit(l) ? 1 : utf8LetterAt(text);
        if (bytes == 0) {
            gap = true;
            text.remove_prefix(1);
            continue;
        }
        if (gap && !name.empty()) {
            name += ' ';
            if (++length == maxLength)
                break;
        }
        gap = false;
        name += text.substr(0, bytes);
        ++length;
        text.remove_prefix(bytes);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "melody" : name;
}

} // namespace

std::string rtttlName(std::string_view text)
{
    return ringtoneName(text, kRtttlNameLength);
}

void RtttlDefaults::count(Note note) noexcept
{
    if (const std::optional<Length> length = lengthOf(note.sixtyFourths))
        ++durations_[static_cast<std::size_t>(durationIndex(length->duration))];
    if (!note.isPause() && note.semitone >= 0 && note.semitone < kSemitones)
        ++octaves_[static_cast<std::size_t>(note.semitone / 12)];
}

int RtttlDefaults::duration() const noexcept
{
    const auto most = std::max_element(durations_.begin(), durations_.end());
    return *most == 0 ? RtttlReader::kDefaultDuration : 1 << (most - durations_.begin());
}

int RtttlDefaults::shortestDuration() const noexcept
{
    std::size_t best = 2;
    std::uint64_t saved = 0;
    for (std::size_t i = 0; i < durations_.size(); ++i)
        if (const std::uint64_t s = durations_[i] * (i < 4 ? 1 : 2); s > saved) {
            saved = s;
            best = i;
        }
    return 1 << best;
}

int RtttlDefaults::octave() const noexcept
{
    const auto most = std::max_element(octaves_.begin(), octaves_.end());
    return *most == 0 ? RtttlReader::kDefaultOctave : kComposerC1Octave + static_cast<int>(most - octaves_.begin());
}

std::optional<RtttlPlayer> rtttlPlayerNamed(std::string_view name) noexcept
{
    if (name == "nokia")
        return RtttlPlayer::Nokia;
    if (name == "esphome")
        return RtttlPlayer::Esphome;
    if (name == "flipper")
        return RtttlPlayer::Flipper;
    return std::nullopt;
}

std::string_view rtttlPlayerTitle(RtttlPlayer player) noexcept
{
    switch (player) {
    case RtttlPlayer::Esphome:
        return "ESPHome";
    case RtttlPlayer::Flipper:
        return "the Flipper";
    case RtttlPlayer::Nokia:
        break;
    }
    return "Nokia";
}

namespace {

// ESPHome takes the tune only when its first ":" comes within this many bytes.
constexpr std::size_t kEsphomeNameBytes = 15;

// The name as the player reads it whole; a cut is said once, with every
// reason for it.
std::string playerName(std::string_view given, const RtttlWriterOptions& options)
{
    std::string name = rtttlName(given);
    const std::string whole = ringtoneName(given, given.size());
    std::string why;
    if (name != whole)
        why = "a ringtone's name holds at most " + std::to_string(kRtttlNameLength) + " letters, digits and spaces";
    if (options.player == RtttlPlayer::Esphome && name.size() > kEsphomeNameBytes) {
        std::size_t end = 0;
        while (end < name.size()) {
            const std::size_t next = end + std::max<std::size_t>(utf8At(std::string_view(name).substr(end)).length, 1);
            if (next > kEsphomeNameBytes)
                break;
            end = next;
        }
        name.resize(end);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        why += (why.empty() ? "" : ", and ") + std::string("ESPHome reads names of at most ") +
               std::to_string(kEsphomeNameBytes) + " bytes";
    }
    if (!why.empty() && options.warn)
        options.warn("the name " + quoted(whole) + " is cut to " + quoted(name) + ": " + why);
    return name;
}

} // namespace

RtttlWriter::RtttlWriter(ByteSink& sink, std::string_view name, int tempo, const RtttlDefaults& defaults,
                         const RtttlWriterOptions& options)
    : out_(sink), duration_(defaults.duration()), octave_(defaults.octave()), player_(options.player)
{
    out_ += playerName(name, options) + ":d=" + std::to_string(duration_) + ",o=" + std::to_string(octave_) +
            ",b=" + std::to_string(tempo) + ":";
}

void RtttlWriter::note(Note note)
{
    checkComposerNote(note);
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    if (!first_)
        out_ += ',';
    first_ = false;
    if (length->duration != duration_)
        out_ += std::to_string(length->duration);
    // ESPHome reads a dot after the octave as a pause of its own, every
    // other player a dot before it as the note's end; with no octave
    // written, the dot after the letter is both.
    const std::string_view dot = length->dotted ? "." : "";
    if (note.isPause()) {
        out_ += 'p';
        out_ += dot;
    } else {
        const bool dotFirst = player_ == RtttlPlayer::Esphome;
        out_ += kPitchNames[note.semitone % 12];
        if (dotFirst)
            out_ += dot;
        if (const int octave = kComposerC1Octave + note.semitone / 12; octave != octave_)
            out_ += static_cast<char>('0' + octave);
        if (!dotFirst)
            out_ += dot;
    }
    out_.flushWhenFull();
}

void RtttlWriter::finish()
{
    out_ += "\r\n";
    out_.flush();
}

} // namespace tavrena
