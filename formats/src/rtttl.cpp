#include "tavrena/rtttl.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "length.h"

namespace tavrena {

namespace {

bool isSpace(char c) noexcept { return c == ' ' || c == '\t'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view s) noexcept
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// 1 2 4 8 16 32 as written, without leading zeros; 0 for anything else.
int durationFrom(std::string_view digits) noexcept
{
    static constexpr std::string_view kDurations[] = {"1", "2", "4", "8", "16", "32"};
    for (std::string_view d : kDurations)
        if (digits == d)
            return d.size() == 1 ? d[0] - '0' : (d[0] - '0') * 10 + (d[1] - '0');
    return 0;
}

// Semitones above c of a letter, -1 for a pause, -2 for no letter.
int letterSemitone(char c) noexcept
{
    switch (lower(c)) {
    case 'c': return 0;
    case 'd': return 2;
    case 'e': return 4;
    case 'f': return 5;
    case 'g': return 7;
    case 'a': return 9;
    case 'b':
    case 'h': return 11;
    case 'p': return -1;
    default: return -2;
    }
}

// The composer's c1 is c in this octave.
constexpr int kComposerC1Octave = 5;

} // namespace

RtttlReader::RtttlReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose)
{
    if (transpose < kMinTranspose || transpose > kMaxTranspose)
        throw std::invalid_argument("transposition outside -24 to 24 semitones");
}

void RtttlReader::feed(std::string_view chunk)
{
    for (const char c : chunk) {
        if (ended_)
            return;
        if (afterCR_) {
            afterCR_ = false;
            if (c == '\n')
                continue;
        }
        switch (c) {
        case '\0':
            ended_ = true;
            break;
        case '\r':
            afterCR_ = true;
            endLine();
            break;
        case '\n':
            endLine();
            break;
        default:
            byte(c);
        }
    }
}

void RtttlReader::finish()
{
    endLine();
}

void RtttlReader::byte(char c)
{
    ++column_;
    if (part_ == Part::Skip)
        return;
    const bool space = isSpace(c);
    if (!space) {
        blank_ = false;
        if (partColumn_ == 0)
            partColumn_ = column_;
    }
    if ((c == ':' && part_ != Part::Notes) || (c == ',' && part_ != Part::Name)) {
        endPiece();
        if (c == ':' && part_ == Part::Name) {
            part_ = Part::Controls;
            partColumn_ = 0;
            colonColumn_ = column_;
        } else if (c == ':') {
            if (headerBad_) {
                for (const Pending& p : pending_)
                    handler_.error(line_, p.column, p.message);
                part_ = Part::Skip;
            } else {
                handler_.tuneStart(name_, tempo_);
                part_ = Part::Notes;
            }
        }
        return;
    }
    if (pieceLength_ == 0) {
        if (space)
            return;
        pieceColumn_ = column_;
    }
    if (pieceLength_ < kKeep)
        piece_[pieceLength_] = c;
    ++pieceLength_;
    if (!space)
        pieceContent_ = pieceLength_;
}

void RtttlReader::endPiece()
{
    switch (part_) {
    case Part::Name:
        name_.assign(piece_.data(), std::min({pieceContent_, kKeep, kMaxNameBytes}));
        break;
    case Part::Controls:
        control();
        break;
    case Part::Notes:
        noteItem();
        break;
    case Part::Skip:
        break;
    }
    pieceLength_ = 0;
    pieceContent_ = 0;
}

void RtttlReader::endLine()
{
    switch (part_) {
    case Part::Name:
        if (!blank_)
            handler_.error(line_, pieceColumn_, "no \":\" after the tune's name");
        break;
    case Part::Controls:
        handler_.error(line_, partColumn_ != 0 ? partColumn_ : colonColumn_ + 1,
                       "no \":\" between the settings and the notes");
        break;
    case Part::Notes:
        endPiece();
        handler_.tuneEnd();
        break;
    case Part::Skip:
        break;
    }
    ++line_;
    column_ = 0;
    part_ = Part::Name;
    blank_ = true;
    partColumn_ = 0;
    pieceLength_ = 0;
    pieceContent_ = 0;
    name_.clear();
    duration_ = kDefaultDuration;
    octave_ = kDefaultOctave;
    tempo_ = kDefaultRtttlTempo;
    pending_.clear();
    headerBad_ = false;
}

void RtttlReader::headerError(std::string message)
{
    headerBad_ = true;
    if (pending_.size() < kMaxPending)
        pending_.push_back({pieceColumn_, std::move(message)});
}

void RtttlReader::control()
{
    const std::string_view item(piece_.data(), std::min(pieceContent_, kKeep));
    const bool cut = pieceContent_ > kKeep;
    if (item.empty())
        return;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
        headerError("not a setting: " + quoted(item, cut));
        return;
    }
    const std::string_view key = trimmed(item.substr(0, equals));
    const std::string_view value = trimmed(item.substr(equals + 1));
    if (key.size() != 1)
        return;
    switch (lower(key[0])) {
    case 'd':
        if (const int d = durationFrom(value); d != 0 && !cut)
            duration_ = d;
        else
            headerError("bad default duration (1, 2, 4, 8, 16 or 32): " + quoted(item, cut));
        break;
    case 'o':
        if (value.size() == 1 && isDigit(value[0]) && !cut)
            octave_ = value[0] - '0';
        else
            headerError("bad default octave (0 to 9): " + quoted(item, cut));
        break;
    case 'b':
        if (const std::optional<int> tempo = parseTempo(value); tempo && !cut)
            tempo_ = *tempo;
        else
            headerError("bad tempo (25 to 900): " + quoted(item, cut));
        break;
    default:
        break;
    }
}

void RtttlReader::noteItem()
{
    const std::string_view item(piece_.data(), std::min(pieceContent_, kKeep));
    const bool cut = pieceContent_ > kKeep;
    if (item.empty())
        return;
    auto bad = [&] { handler_.error(line_, pieceColumn_, "not a note: " + quoted(item, cut)); };
    if (cut)
        return bad();

    std::size_t i = 0;
    auto next = [&]() noexcept { return i < item.size() ? item[i] : '\0'; };
    while (i < 2 && isDigit(next()))
        ++i;
    int duration = duration_;
    if (i != 0 && (duration = durationFrom(item.substr(0, i))) == 0)
        return bad();
    const int letter = letterSemitone(next());
    if (letter == -2)
        return bad();
    ++i;
    const bool sharp = next() == '#';
    if (sharp)
        ++i;
    bool dotted = next() == '.';
    if (dotted)
        ++i;
    int octave = octave_;
    if (isDigit(next()))
        octave = item[i++] - '0';
    if (!dotted && next() == '.') {
        dotted = true;
        ++i;
    }
    if (i != item.size())
        return bad();

    const std::uint8_t length = sixtyFourthsOf(duration, dotted);
    if (letter == -1)
        return handler_.note(Note{Note::kPause, length});
    const int semitone = letter + (sharp ? 1 : 0) + (octave - kComposerC1Octave) * 12 + transpose_;
    if (semitone < 0 || semitone > 35)
        return handler_.error(line_, pieceColumn_, "outside the composer's octaves 1 to 3: " + quoted(item));
    handler_.note(Note{static_cast<std::int8_t>(semitone), length});
}

std::string rtttlName(std::string_view text)
{
    constexpr std::size_t kMaxLength = 10;
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const char l = lower(c);
        if ((l >= 'a' && l <= 'z') || isDigit(c)) {
            if (gap && !name.empty())
                name += ' ';
            gap = false;
            name += c;
        } else {
            gap = true;
        }
        if (name.size() >= kMaxLength)
            break;
    }
    name.resize(std::min(name.size(), kMaxLength));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "melody" : name;
}

void RtttlDefaults::count(Note note) noexcept
{
    if (const std::optional<Length> length = lengthOf(note.sixtyFourths))
        ++durations_[static_cast<std::size_t>(durationIndex(length->duration))];
    if (!note.isPause() && note.semitone >= 0 && note.semitone < 36)
        ++octaves_[static_cast<std::size_t>(note.semitone / 12)];
}

int RtttlDefaults::duration() const noexcept
{
    const auto most = std::max_element(durations_.begin(), durations_.end());
    return *most == 0 ? 4 : 1 << (most - durations_.begin());
}

int RtttlDefaults::octave() const noexcept
{
    const auto most = std::max_element(octaves_.begin(), octaves_.end());
    return *most == 0 ? 6 : kComposerC1Octave + static_cast<int>(most - octaves_.begin());
}

RtttlWriter::RtttlWriter(ByteSink& sink, std::string_view name, int tempo, const RtttlDefaults& defaults)
    : sink_(sink), duration_(defaults.duration()), octave_(defaults.octave())
{
    buffer_ = rtttlName(name) + ":d=" + std::to_string(duration_) + ",o=" + std::to_string(octave_) +
              ",b=" + std::to_string(tempo) + ":";
}

void RtttlWriter::note(Note note)
{
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    if (!length || (!note.isPause() && (note.semitone < 0 || note.semitone > 35)))
        throw std::invalid_argument("not a note of the composer's");
    if (!first_)
        buffer_ += ',';
    first_ = false;
    if (length->duration != duration_)
        buffer_ += std::to_string(length->duration);
    if (note.isPause()) {
        buffer_ += 'p';
    } else {
        buffer_ += kPitchNames[note.semitone % 12];
        if (const int octave = kComposerC1Octave + note.semitone / 12; octave != octave_)
            buffer_ += static_cast<char>('0' + octave);
    }
    if (length->dotted)
        buffer_ += '.';
    if (buffer_.size() >= kFlushBytes)
        flush();
}

void RtttlWriter::finish()
{
    buffer_ += "\r\n";
    flush();
}

void RtttlWriter::flush()
{
    sink_.write(buffer_);
    buffer_.clear();
}

void writeRtttl(ByteSink& sink, std::string_view name, int tempo, std::span<const Note> notes)
{
    RtttlDefaults defaults;
    for (const Note n : notes)
        defaults.count(n);
    RtttlWriter writer(sink, name, tempo, defaults);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
}

} // namespace tavrena
