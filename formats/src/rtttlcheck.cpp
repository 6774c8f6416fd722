/*
 * Checks ringtone text for places where a given player would play something other than what
 * RtttlReader reads. Chunks are split into lines and gathered in State until a line is whole, then
 * Checker::line reads its settings, compares them with the player's view of them, and takes the
 * notes one by one. Each note is decoded twice, by readNote() and by an imitation of the player,
 * and a finding is added when the two sounds differ. Findings pile up in the Checker until take()
 * hands them over. finish() has to follow the last feed(), as a last line without a line end is
 * checked only there.
 */
#include "tavrena/rtttlcheck.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "noteletters.h"
#include "rtttlnote.h"

namespace tavrena {

namespace {

using detail::durationFrom;
using detail::isDigit;
using detail::isRtttlBlank;
using detail::lower;
using detail::withoutLeadingZeros;
using Kind = RtttlFinding::Kind;

// A note as heard: semitones above c0 (a4 = 57), kRest for a pause, and
// its length in whole notes, which halves and dots keep exact.
constexpr int kRest = -1;
struct Sound {
    int semitone;
    double wholes;
    // Comparing doubles exactly works because the durations a tune may name are powers of two: 1.5
    // / 8 and 1.0 / 8 * 1.5 both give 0.1875.
    bool operator==(const Sound&) const = default;
};

// A setting the line leaves out keeps RtttlReader's default, so a header with no settings at all
// is still valid here.
struct Settings {
    int duration = RtttlReader::kDefaultDuration;
    int octave = RtttlReader::kDefaultOctave;
    int tempo = RtttlReader::kDefaultRtttlTempo;
    bool operator==(const Settings&) const = default;
};

std::string withoutBlanks(std::string_view text)
{
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) { return !isRtttlBlank(c); });
    return kept;
}

// The settings as RtttlReader reads them, or nullopt when it refuses them.
std::optional<Settings> readSettings(std::string_view text)
{
    Settings settings;
    while (!text.empty()) {
        // With no comma left, find() gives npos and min() makes the item run to the end of the
        // text; the min() below likewise keeps remove_prefix() inside it. Empty items, as in
        // "d=4,,o=5", are passed over.
        const std::size_t comma = std::min(text.find(','), text.size());
        const std::string item = withoutBlanks(text.substr(0, comma));
        text.remove_prefix(std::min(comma + 1, text.size()));
        if (item.empty())
            continue;
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            return std::nullopt;
        const std::string_view value = std::string_view(item).substr(equals + 1);
        // A key longer than one byte becomes 0 and matches none of the tests below, so an unknown
        // setting such as "vol=3" is ignored and does not refuse the tune.
        const char key = equals == 1 ? lower(item[0]) : 0;
        // The assignment inside the condition is meant: durationFrom() gives 0 for a value that is
        // no duration, which refuses the settings, so an accepted duration is never 0 and can be
        // divided by.
        if (key == 'd' && !(settings.duration = durationFrom(value)))
            return std::nullopt;
        if (key == 'o') {
            const std::string_view o = withoutLeadingZeros(value);
            if (o.size() != 1 || !isDigit(o[0]))
                return std::nullopt;
            settings.octave = o[0] - '0';
        }
        if (key == 'b') {
            const std::optional<int> tempo = parseTempo(value);
            if (!tempo)
                return std::nullopt;
            settings.tempo = *tempo;
        }
    }
    return settings;
}

// A note as RtttlReader reads it, with what the players tell apart.
struct ReadNote {
    Sound sound;
    detail::WrittenNote written;
    // The octave in force: the written one, or the tune's default when written.octave is negative.
    int octave;
};

// Counts from c0 and applies neither a transposition nor the composer's range, unlike
// RtttlReader::readNote. "8a5" gives 5 * 12 + 9 = 69 and 0.125 wholes; "b#5" gives 60 + 11 + 1 =
// 72, the same as "c6".
std::optional<ReadNote> readNote(std::string_view item, const Settings& settings)
{
    const std::optional<detail::WrittenNote> w = detail::writtenNote(withoutBlanks(item), settings.duration);
    if (!w)
        return std::nullopt;
    const int octave = w->octave < 0 ? settings.octave : w->octave;
    return ReadNote{{w->letter == -1 ? kRest : octave * 12 + w->letter + w->sharp, (w->dotted() ? 1.5 : 1.0) / w->duration},
                    *w,
                    octave};
}

// What a player makes of a note: what it plays, and whether it stops the
// tune there or refuses the whole of it.
struct Played {
    // More than one when the player splits a single written note into several.
    std::vector<Sound> sounds;
    bool stops = false;
    bool refuses = false;
};

// Reads the digits at i and leaves i on the first byte that is none; without digits it returns 0,
// which callers cannot tell from a written 0. The cap is applied at every digit, so value * 10 + 9
// stays far below the limit of 32 bits however long the number is.
std::uint32_t number(std::string_view s, std::size_t& i)
{
    std::uint32_t value = 0;
    for (; i < s.size() && isDigit(s[i]); ++i)
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(s[i] - '0'), 1'000'000);
    return value;
}

// ESPHome reads a note as digits, one byte for the letter whatever it is
// (any but c d e f g a b h is a pause), "#", ".", digits, and goes on from
// there: whatever the note leaves is read as further notes. Only spaces and
// commas are skipped between them.
Played esphomePlays(std::string_view item, const Settings& settings)
{
    Played played;
    std::size_t i = 0;
    for (;;) {
        while (i < item.size() && item[i] == ' ')
            ++i;
        if (i == item.size())
            return played;
        const std::uint32_t duration = number(item, i);
        // When digits end the item, the comma stands in for the missing letter and makes a pause.
        // Each turn of the loop uses up at least one byte, a digit or this letter, so it comes to
        // an end.
        const char letter = i < item.size() ? item[i++] : ',';
        const int known = letter >= 'a' && letter <= 'z' ? letterSemitone(letter) : -2;
        int semitone = known >= 0 ? known : kRest;
        if (i < item.size() && item[i] == '#') {
            // A sharp on a pause makes it a c.
            semitone = semitone == kRest ? 0 : semitone + 1;
            ++i;
        }
        // Only a dot before the octave belongs to the note. In "8c5." the first turn gives c5 and
        // the next takes "." as its letter, so a pause of the default length follows and sounds
        // holds two entries.
        const bool dotted = i < item.size() && item[i] == '.';
        i += dotted;
        std::uint32_t octave = number(item, i);
        if (octave == 0)
            octave = static_cast<std::uint32_t>(settings.octave);
        // For a pause this is one below the octave's c, so the test below can stop it only by its
        // octave. For a note the pitch matters too: "b#7" is 84 + 12 = 96, past b7 at 95, though
        // its octave is in range.
        const int pitch = static_cast<int>(octave) * 12 + semitone;
        if (octave < 4 || octave > 7 || pitch > 7 * 12 + 11) {
            played.stops = true;
            return played;
        }
        played.sounds.push_back(
            {semitone == kRest ? kRest : pitch,
             (dotted ? 1.5 : 1.0) / (duration == 0 ? static_cast<std::uint32_t>(settings.duration) : duration)});
    }
}

// The Flipper reads a note as digits, a letter in either case, "#" or "_",
// digits and any number of dots, and skips the rest up to the comma; a note
// that is none of a to g or p, or lasts no 1st to 128th, refuses the tune.
Played flipperPlays(std::string_view item, const Settings& settings)
{
    Played played;
    std::size_t i = 0;
    while (i < item.size() && (item[i] == ' ' || item[i] == '\t'))
        ++i;
    std::uint32_t duration = number(item, i);
    const char letter = i < item.size() && ((item[i] >= 'a' && item[i] <= 'z') || (item[i] >= 'A' && item[i] <= 'Z'))
                            ? static_cast<char>(lower(item[i++]))
                            : '\0';
    // Sharp is added to the pitch as 0 or 1, and moves i by as much.
    const bool sharp = i < item.size() && (item[i] == '#' || item[i] == '_');
    i += sharp;
    std::uint32_t octave = number(item, i);
    int dots = 0;
    for (; i < item.size() && item[i] == '.'; ++i)
        ++dots;
    if (duration == 0)
        duration = static_cast<std::uint32_t>(settings.duration);
    if (octave == 0)
        octave = static_cast<std::uint32_t>(settings.octave);
    const int semitone = letter == 'p' ? kRest : letterSemitone(letter);
    // h needs a test of its own because letterSemitone() knows it as a note. An item without a
    // letter is refused here as well, since '\0' is no note. The limits on octave and dots also
    // keep the arithmetic below small.
    if (duration < 1 || duration > 128 || letter == 'h' || semitone == -2 || octave > 16 || dots > 16) {
        played.refuses = true;
        return played;
    }
    double wholes = 1.0 / duration;
    // Every dot multiplies by 1.5 again: "8c5.." lasts 0.125 * 1.5 * 1.5 = 0.28125.
    for (int d = 0; d < dots; ++d)
        wholes *= 1.5;
    played.sounds.push_back({semitone == kRest ? kRest : static_cast<int>(octave) * 12 + semitone + sharp, wholes});
    return played;
}

// Whether a blank that a player does not skip stands in the note: one
// between its bytes, or a tab or a no-break space anywhere.
bool hasBlank(std::string_view item)
{
    // For "8 c5" the blank lies between first and last, so the result is true; for " 8c5 " it is
    // false, but a tab at either end makes it true. The byte at last is no blank, so leaving it
    // out of the range loses nothing.
    const std::size_t first = item.find_first_not_of(" \t\xA0");
    const std::size_t last = item.find_last_not_of(" \t\xA0");
    if (first == std::string_view::npos)
        return false;
    return std::any_of(item.begin() + static_cast<std::ptrdiff_t>(first), item.begin() + static_cast<std::ptrdiff_t>(last),
                       isRtttlBlank) ||
           item.find_first_of("\t\xA0") != std::string_view::npos;
}

// One Checker serves the whole input: the findings and the count of tunes run on from line to
// line, while line_ and defaultOctaveOut_ belong to the line in hand. settingsPlay() has to run
// before the notes of a line, since note() relies on the flag it sets.
class Checker {
public:
    explicit Checker(RtttlPlayer player) : player_(player) {}

    void line(std::string_view text, std::size_t number);
    std::vector<RtttlFinding> findings;

private:
    void find(std::size_t column, Kind kind, std::string message)
    {
        findings.push_back({line_, column, kind, std::move(message)});
    }
    bool settingsPlay(std::string_view text, std::size_t nameEnd, std::size_t notesStart, const Settings& settings);
    void note(std::string_view item, std::size_t column, bool last, const Settings& settings);

    RtttlPlayer player_;
    std::size_t line_ = 0;
    std::size_t tunes_ = 0;
    // ESPHome's default octave is not the tune's, as its settings' finding
    // says: the notes that take it are not found again one by one.
    bool defaultOctaveOut_ = false;
};

void Checker::line(std::string_view text, std::size_t number)
{
    line_ = number;
    if (std::all_of(text.begin(), text.end(), isRtttlBlank))
        return;
    // Testing for exactly 2 reports this once, however many tunes follow. A line counts as a tune
    // as soon as it holds something other than blanks, even without a ":".
    if (++tunes_ == 2 && player_ == RtttlPlayer::Flipper)
        find(1, Kind::SecondTune, "a second tune: the Flipper plays one tune a file, and nothing of this file");
    const std::size_t nameEnd = text.find(':');
    // A missing first ":" is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start.
    const std::size_t notesStart = nameEnd == std::string_view::npos ? nameEnd : text.find(':', nameEnd + 1);
    if (notesStart == std::string_view::npos)
        return;
    const std::optional<Settings> settings = readSettings(text.substr(nameEnd + 1, notesStart - nameEnd - 1));
    // Settings that cannot be read give no finding here, as RtttlReader reports those as errors
    // itself.
    if (!settings || !settingsPlay(text, nameEnd, notesStart, *settings))
        return;
    std::size_t start = notesStart + 1;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        // Columns count from 1, hence start + 1. After a trailing comma there is one more, empty
        // item with last set, which note() lets pass.
        note(text.substr(start, comma - start), start + 1, comma == text.size(), *settings);
        if (comma == text.size())
            return;
        start = comma + 1;
    }
}

// Finds what of the settings the player reads otherwise; false when it
// plays nothing of the tune for them, and its notes need no checking.
bool Checker::settingsPlay(std::string_view text, std::size_t nameEnd, std::size_t notesStart, const Settings& settings)
{
    if (player_ == RtttlPlayer::Nokia)
        return true;
    const std::string_view title = rtttlPlayerTitle(player_);
    // The column of the first byte after the name's ":", counted from 1: in "tune:d=4" nameEnd is
    // 4 and the d stands in column 6. Blanks are then skipped, at most up to the second ":".
    std::size_t column = nameEnd + 2;
    while (column <= notesStart && isRtttlBlank(text[column - 1]))
        ++column;
    const std::string needs =
        std::string(title) + " needs d=, o= and b=, in that order, and plays nothing of the tune without them";
    std::size_t at = nameEnd;
    Settings read = settings;
    if (player_ == RtttlPlayer::Esphome && nameEnd > 15) {
        find(1, Kind::Name, "a name of " + std::to_string(nameEnd) + " bytes: ESPHome plays no tune whose name is longer than 15");
        return false;
    }
    // ESPHome looks for each of "d=", "o=" and "b=" after the one before;
    // the Flipper takes the numbers after the first three "=".
    std::uint32_t values[3] = {};
    for (std::size_t k = 0; k < 3; ++k) {
        // The search for ESPHome is literal, so "D=4" or "d =4" is not found. The Flipper's goes
        // by position alone: "o=5,d=4,b=100" yields duration 5 and octave 4, which the comparison
        // with the settings below reports.
        at = player_ == RtttlPlayer::Esphome ? text.find(std::string(1, "dob"[k]) + "=", at) : text.find('=', at);
        if (at == std::string_view::npos || at > notesStart) {
            find(column, Kind::Controls, needs);
            return false;
        }
        at += player_ == RtttlPlayer::Esphome ? 2 : 1;
        // A blank after "=" stops the number at once: "b= 120" gives 0 here while readSettings()
        // gets 120. ESPHome then falls back to its default tempo, and the Flipper keeps the 0.
        values[k] = number(text, at);
    }
    if (text.find(':', at) != notesStart) {
        find(column, Kind::Controls, needs);
        return false;
    }
    if (player_ == RtttlPlayer::Esphome) {
        read.duration = values[0] > 0 ? static_cast<int>(values[0]) : RtttlReader::kDefaultDuration;
        read.tempo = values[2] > 0 ? static_cast<int>(values[2]) : RtttlReader::kDefaultRtttlTempo;
        // Set anew for each tune that gets this far. When it is true, read.octave stays equal to
        // the tune's, so the comparison below does not report the octave a second time.
        defaultOctaveOut_ = settings.octave < 4 || settings.octave > 7;
        if (defaultOctaveOut_)
            find(column, Kind::Setting,
                 "a default octave of " + std::to_string(settings.octave) +
                     ": ESPHome plays octaves 4 to 7 only, and plays no note without an octave as written");
        else
            read.octave = values[1] >= 4 && values[1] <= 7 ? static_cast<int>(values[1]) : RtttlReader::kDefaultOctave;
    } else {
        read = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2])};
    }
    if (read != settings)
        find(column, Kind::Setting,
             std::string(title) + " reads the settings as d=" + std::to_string(read.duration) +
                 ", o=" + std::to_string(read.octave) + ", b=" + std::to_string(read.tempo) + ", not d=" +
                 std::to_string(settings.duration) + ", o=" + std::to_string(settings.octave) +
                 ", b=" + std::to_string(settings.tempo));
    return true;
}

void Checker::note(std::string_view item, std::size_t column, bool last, const Settings& settings)
{
    std::size_t lead = 0;
    while (lead < item.size() && isRtttlBlank(item[lead]))
        ++lead;
    if (lead == item.size()) {
        // The column is that of the comma that ends the empty item. ESPHome skips commas, so it
        // has nothing to report here.
        if (player_ == RtttlPlayer::Flipper && !last)
            find(column + lead, Kind::Empty, "nothing between two commas: the Flipper plays nothing of the tune");
        return;
    }
    const std::optional<ReadNote> read = readNote(item, settings);
    // What is no note at all is left to RtttlReader's own errors. The test of read comes first,
    // since the last one looks into it.
    if (!read || player_ == RtttlPlayer::Nokia || (defaultOctaveOut_ && read->written.octave < 0))
        return;
    // The player's reading starts from the tune's own settings, not from what the player made of
    // them, so a difference in the settings is reported once by settingsPlay() and not again at
    // every note.
    const Played played = player_ == RtttlPlayer::Esphome ? esphomePlays(item, settings) : flipperPlays(item, settings);
    if (!played.stops && !played.refuses && played.sounds.size() == 1 && played.sounds[0] == read->sound)
        return;
    const auto say = [&](Kind kind, std::string_view why) {
        find(column + lead, kind, std::string(why) + ": " + quoted(item.substr(lead)));
    };
    const char letter = read->written.letterByte;
    const bool octaveGiven = read->written.octave >= 0;
    // P is left out because ESPHome takes an unknown letter for a pause, which is what P means
    // anyway.
    const bool upper = letter >= 'A' && letter <= 'Z' && letter != 'P';
    if (player_ == RtttlPlayer::Esphome) {
        // Only the first cause that fits is reported, so the order counts: a stop outranks the
        // rest, and a blank, which adds sounds of its own, is named before the letter's case or a
        // dot.
        if (played.stops)
            say(Kind::Octave, "ESPHome plays c4 to b7 only, and stops the tune here");
        else if (hasBlank(item))
            say(Kind::Blank, "a blank inside the note, a tab or a no-break space: ESPHome reads it as a note of its own");
        else if (upper)
            say(Kind::Case, "an upper-case letter: ESPHome reads lower-case notes only");
        else if (read->written.dotAfterOctave)
            say(Kind::Dot, "the dot after the octave: ESPHome plays the note undotted, then a pause");
        else
            say(Kind::Other, "ESPHome plays this otherwise");
        return;
    }
    if (lower(letter) == 'h')
        say(Kind::Letter, "h for b: the Flipper knows no h, and plays nothing of the tune");
    else if (hasBlank(item))
        say(Kind::Blank, played.refuses ? "a blank inside the note: the Flipper plays nothing of the tune"
                                        : "a blank inside the note: the Flipper reads the note up to it only");
    else if (read->written.dotBeforeOctave && octaveGiven)
        say(Kind::Dot, "the dot before the octave: the Flipper plays the note in the default octave");
    else if (octaveGiven && read->octave == 0)
        say(Kind::Octave, "octave 0: the Flipper takes it for the default octave");
    else
        say(Kind::Other, played.refuses ? "the Flipper plays nothing of the tune for this" : "the Flipper plays this otherwise");
}

} // namespace

struct RtttlChecker::State {
    explicit State(RtttlPlayer player) : checker(player) {}

    // Gathers the pieces of a line, which may come from several chunks, and checks it once its end
    // is seen, so columns and notes do not depend on how the input was cut.
    void piece(std::string_view bytes, bool ends)
    {
        line.append(bytes);
        if (ends) {
            checker.line(line, number++);
            line.clear();
        }
    }

    Checker checker;
    LineSplitter lines{LineSplitter::ByteOrderMark::Skip};
    std::string line;
    std::size_t number = 1;
};

RtttlChecker::RtttlChecker(RtttlPlayer player) : state_(std::make_unique<State>(player)) {}

// Defined here and not in the class, because unique_ptr can destroy State only where its
// definition is known.
RtttlChecker::~RtttlChecker() = default;

void RtttlChecker::feed(std::string_view chunk)
{
    state_->lines.feedPieces(chunk, [this](std::string_view bytes, bool ends) { state_->piece(bytes, ends); });
}

// Checks what is left after the last line end; if that is empty, Checker::line returns at once. To
// be called once, as the line is not cleared afterwards and would be checked again.
void RtttlChecker::finish()
{
    state_->lines.finishPieces([this](std::string_view bytes, bool ends) { state_->piece(bytes, ends); });
    state_->checker.line(state_->line, state_->number);
}

bool RtttlChecker::ended() const noexcept
{
    return state_->lines.ended();
}

// Leaves an empty list behind but keeps the line and tune counts, so it can be called between
// chunks and gives each finding once.
std::vector<RtttlFinding> RtttlChecker::take()
{
    return std::exchange(state_->checker.findings, {});
}

std::vector<RtttlFinding> checkRtttl(std::string_view text, RtttlPlayer player)
{
    RtttlChecker checker(player);
    checker.feed(text);
    checker.finish();
    return checker.take();
}

} // namespace tavrena
