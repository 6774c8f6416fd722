/*
 * Plays one ringtone line by three separate sets of rules and gives the tempo and the notes heard.
 * playOn drops the line ending and picks a reader, which takes the header's numbers first and then
 * walks the notes, using the header's values where a note leaves out its own. A pitch is the
 * octave times twelve plus the semitone. A reader that refuses a line returns nullopt, even after
 * notes it has already read.
 */
#include "players.h"

#include <cctype>
#include <string>

namespace tavrena::test {

namespace {

// Leaves i on the first byte that is not a digit. No digits and a written 0 both give 0, which the
// note readers take as a value left out.
int digitsAt(std::string_view s, std::size_t& i)
{
    int value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        value = value * 10 + (s[i++] - '0');
    return value;
}

int semitoneOf(char upper)
{
    switch (upper) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return -2;
    }
}

// The items between the commas of a tune's notes; none for no notes.
std::vector<std::string_view> itemsOf(std::string_view notes)
{
    // A closing comma adds no empty item, but a doubled one does: "4c," gives one item, "4c,,4d"
    // three.
    std::vector<std::string_view> items;
    while (!notes.empty()) {
        const std::size_t comma = notes.find(',');
        items.push_back(notes.substr(0, comma));
        notes = comma == std::string_view::npos ? std::string_view() : notes.substr(comma + 1);
    }
    return items;
}

struct Defaults {
    int duration = 4;
    int octave = 6;
    int tempo = 63;
};

// ESPHome: a name of at most 15 bytes, "d=", "o=" and "b=" found in turn;
// a note is digits, a byte for the letter (a pause unless c to b or h in
// lower case), "#", ".", digits for the octave, 4 to 7.
std::optional<Playing> esphome(std::string_view s)
{
    std::size_t at = s.find(':');
    if (at == std::string_view::npos || at > 15)
        return std::nullopt;
    int values[3];
    for (int k = 0; k < 3; ++k) {
        // Each search goes on from the end of the last number, so the order matters: with
        // "o=5,d=4,b=120" no "o=" follows "d=" and the line is refused.
        at = s.find(std::string(1, "dob"[k]) + "=", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += 2;
        values[k] = digitsAt(s, at);
    }
    const Defaults d{values[0] > 0 ? values[0] : 4, values[1] >= 4 && values[1] <= 7 ? values[1] : 6,
                     values[2] > 0 ? values[2] : 63};
    at = s.find(':', at);
    if (at == std::string_view::npos)
        return std::nullopt;
    Playing playing{d.tempo, {}};
    for (std::size_t i = at + 1;;) {
        while (i < s.size() && (s[i] == ',' || s[i] == ' '))
            ++i;
        if (i == s.size())
            return playing;
        const int duration = digitsAt(s, i);
        // Digits with nothing after them still make a note: a closing "8" gets the letter '\0' and
        // plays as an eighth pause.
        const char letter = i < s.size() ? s[i++] : '\0';
        int semitone = letter == 'h' ? 11 : std::islower(static_cast<unsigned char>(letter)) ? semitoneOf(static_cast<char>(std::toupper(letter))) : -2;
        if (semitone < 0)
            semitone = -1;
        // A sharp lifts a pause from -1 to 0, so "8p#5" sounds as c5, 5 * 12 + 0 = 60.
        if (i < s.size() && s[i] == '#') {
            semitone = semitone == -1 ? 0 : semitone + 1;
            ++i;
        }
        // The dot is looked for before the octave. In "8c5." it is left over, and the next turn
        // takes it as the letter of a pause of the default length.
        const bool dotted = i < s.size() && s[i] == '.';
        i += dotted;
        int octave = digitsAt(s, i);
        if (octave == 0)
            octave = d.octave;
        // This holds for pauses too, so "p3" refuses the line.
        if (octave < 4 || octave > 7)
            return std::nullopt;
        // "8a.4" gives 4 * 12 + 9 = 57 and 1.5 / 8 = 0.1875 of a whole note.
        playing.notes.push_back({semitone < 0 ? -1 : octave * 12 + semitone,
                                 (dotted ? 1.5 : 1.0) / (duration == 0 ? d.duration : duration)});
    }
}

// The Flipper: the numbers after the first three "=" are d, o and b; a note
// is digits, a letter in either case, "#" or "_", digits for the octave (0
// the default), dots, and the rest up to the comma is skipped.
std::optional<Playing> flipper(std::string_view s)
{
    std::size_t at = s.find(':');
    if (at == std::string_view::npos)
        return std::nullopt;
    int values[3];
    for (int& value : values) {
        // Starting at the first colon keeps an equals sign in the name from being counted.
        at = s.find('=', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
        value = digitsAt(s, at);
    }
    at = s.find(':', at);
    if (at == std::string_view::npos)
        return std::nullopt;
    Playing playing{values[2], {}};
    const std::vector<std::string_view> items = itemsOf(s.substr(at + 1));
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string_view item = items[k];
        std::size_t i = 0;
        while (i < item.size() && (item[i] == ' ' || item[i] == '\t'))
            ++i;
        // A comma may end the notes.
        if (i == item.size() && k + 1 == items.size())
            break;
        int duration = digitsAt(item, i);
        const char letter = i < item.size() && std::isalpha(static_cast<unsigned char>(item[i]))
                                ? static_cast<char>(std::toupper(static_cast<unsigned char>(item[i++])))
                                : '\0';
        const bool sharp = i < item.size() && (item[i] == '#' || item[i] == '_');
        i += sharp;
        int octave = digitsAt(item, i);
        int dots = 0;
        while (i < item.size() && item[i] == '.')
            ++dots, ++i;
        if (duration == 0)
            duration = values[0];
        if (octave == 0)
            octave = values[1];
        // Checked after the defaults are filled in, so a header duration of 0 refuses the line
        // only once a note relies on it. An empty item between two commas has no letter and is
        // refused here.
        if (duration < 1 || duration > 128 || (letter != 'P' && semitoneOf(letter) < 0) || octave > 16 || dots > 16)
            return std::nullopt;
        // Each dot multiplies by 1.5 again: "4c.." lasts 0.25 * 2.25 = 0.5625.
        double wholes = 1.0 / duration;
        for (int dot = 0; dot < dots; ++dot)
            wholes *= 1.5;
        playing.notes.push_back({letter == 'P' ? -1 : octave * 12 + semitoneOf(letter) + sharp, wholes});
    }
    return playing;
}

// Nokia's description: d=, o= and b= in any order; a note is digits, a
// letter, "#", digits for the octave and a dot.
std::optional<Playing> nokia(std::string_view s)
{
    const std::size_t colon = s.find(':');
    const std::size_t second = colon == std::string_view::npos ? colon : s.find(':', colon + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // An empty header, as in "x::4c", leaves all of these as they are.
    Defaults d;
    for (std::size_t i = colon + 1; i < second;) {
        const char key = s[i];
        if (i + 1 >= second || s[i + 1] != '=')
            return std::nullopt;
        i += 2;
        const int value = digitsAt(s, i);
        if (key == 'd')
            d.duration = value;
        else if (key == 'o')
            d.octave = value;
        else if (key == 'b')
            d.tempo = value;
        else
            return std::nullopt;
        // At the header's end the first test stops the read, so i never passes the second colon; a
        // comma just before that colon is accepted.
        if (i < second && s[i++] != ',')
            return std::nullopt;
    }
    Playing playing{d.tempo, {}};
    for (const std::string_view item : itemsOf(s.substr(second + 1))) {
        std::size_t i = 0;
        int duration = digitsAt(item, i);
        const char letter = i < item.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(item[i++]))) : '\0';
        const bool sharp = i < item.size() && item[i] == '#';
        i += sharp;
        int octave = digitsAt(item, i);
        const bool dotted = i < item.size() && item[i] == '.';
        i += dotted;
        // The whole item must be used up, so a space or a dot before the octave refuses the line:
        // "8c5." plays, "8c.5" does not.
        if (i != item.size() || (letter != 'P' && semitoneOf(letter) < 0))
            return std::nullopt;
        playing.notes.push_back({letter == 'P' ? -1 : (octave == 0 ? d.octave : octave) * 12 + semitoneOf(letter) + sharp,
                                 (dotted ? 1.5 : 1.0) / (duration == 0 ? d.duration : duration)});
    }
    return playing;
}

} // namespace

std::optional<Playing> playOn(RtttlPlayer player, std::string_view line)
{
    // A line ending left on would be an extra pause to esphome and an unread byte to nokia.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    switch (player) {
    case RtttlPlayer::Esphome:
        return esphome(line);
    case RtttlPlayer::Flipper:
        return flipper(line);
    case RtttlPlayer::Nokia:
        break;
    }
    return nokia(line);
}

} // namespace tavrena::test
