#include "tavrena/siemens.h"

#include <algorithm>
#include <string>

#include "tavrena/nokia.h"
#include "length.h"

namespace tavrena {

namespace {

bool isSpace(char c) noexcept { return c == ' ' || c == '\t'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Semitones above c of a note letter, -1 for none.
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
    default: return -1;
    }
}

constexpr std::size_t kFlushBytes = std::size_t{1} << 16;

} // namespace

void SiemensReader::feed(std::string_view chunk)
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

void SiemensReader::finish()
{
    endLine();
}

void SiemensReader::byte(char c)
{
    ++column_;
    const bool space = isSpace(c);
    if (state_ == State::Start) {
        if (space)
            return;
        start_ = column_;
    }
    if (length_ < kShown)
        shown_[length_] = c;
    ++length_;
    if (!space)
        content_ = length_;

    auto expect = [&](bool ok, State next) noexcept { state_ = ok ? next : State::Bad; };
    switch (state_) {
    case State::Start:
        if (lower(c) == 'p') {
            pause_ = true;
            state_ = State::Pause1;
        } else if (const int s = letterSemitone(c); s >= 0) {
            semitone_ = s;
            state_ = State::Letter;
        } else {
            state_ = State::Bad;
        }
        break;
    case State::Letter:
        state_ = c == ' ' ? State::Octave : lower(c) == 'i' ? State::Is : State::Bad;
        break;
    case State::Is:
        ++semitone_;
        expect(lower(c) == 's', State::Octave);
        break;
    case State::Pause1: expect(c == ' ', State::Pause2); break;
    case State::Pause2: expect(c == ' ', State::Open); break;
    case State::Octave:
        octave_ = c - '0';
        expect(isDigit(c), State::Open);
        break;
    case State::Open: expect(c == '(', State::One); break;
    case State::One: expect(c == '1', State::Slash); break;
    case State::Slash:
        duration_ = 0;
        expect(c == '/', State::Duration);
        break;
    case State::Duration:
        // At most two digits, the first not 0.
        if (isDigit(c) && duration_ < 10 && (duration_ != 0 || c != '0')) {
            duration_ = duration_ * 10 + (c - '0');
        } else if (duration_ != 0 && c == '.') {
            dotted_ = true;
            state_ = State::Dot;
        } else {
            expect(duration_ != 0 && c == ')', State::Close);
        }
        break;
    case State::Dot: expect(c == ')', State::Close); break;
    case State::Close: expect(isDigit(c), State::Number); break;
    case State::Number: expect(isDigit(c) || space, space ? State::Trailing : State::Number); break;
    case State::Trailing: expect(space, State::Trailing); break;
    case State::Bad: break;
    }
}

void SiemensReader::endLine()
{
    if (state_ != State::Start) {
        const std::string_view shown(shown_.data(), std::min(content_, kShown));
        const bool cut = content_ > kShown;
        const bool complete = state_ == State::Number || state_ == State::Trailing;
        const bool known = durationIndex(duration_) >= 0;
        if (!complete || !known) {
            handler_.error(line_, start_, "not a note line: " + quoted(shown, cut));
        } else if (pause_) {
            handler_.note(Note{Note::kPause, sixtyFourthsOf(duration_, dotted_)});
        } else if (const int semitone = semitone_ + (octave_ - 2) * 12; semitone < 0 || semitone > 35) {
            handler_.error(line_, start_,
                           "outside the composer's octaves 1 to 3 (2 to 4 in these lines): " + quoted(shown, cut));
        } else {
            handler_.note(Note{static_cast<std::int8_t>(semitone), sixtyFourthsOf(duration_, dotted_)});
        }
    }
    ++line_;
    column_ = 0;
    state_ = State::Start;
    dotted_ = false;
    pause_ = false;
    length_ = 0;
    content_ = 0;
}

void SiemensWriter::note(Note note)
{
    ntosconvert(nokiaToken(note), std::to_string(number_), output_);
    ++number_;
    if (output_.text().size() >= kFlushBytes) {
        sink_.write(output_.text());
        output_.clear();
    }
}

void SiemensWriter::finish()
{
    sink_.write(output_.text());
    output_.clear();
}

} // namespace tavrena
