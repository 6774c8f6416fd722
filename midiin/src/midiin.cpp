#include "tavrena/midiin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "smf.h"
#include "tavrena/octaves.h"
#include "tavrena/rhythm.h"

namespace tavrena::midiin {

MidiError::MidiError(std::uint64_t offset, const std::string& message)
    : Error("byte " + std::to_string(offset) + ": " + message), offset_(offset), message_(message)
{
}

namespace {

using detail::RawNote;
using detail::SmfFile;

constexpr int kDrums = 9; // channel 10, counted from 0

// Words of a track or instrument name that say the part is the tune, matched
// at the start of a word in any case.
constexpr std::array<std::string_view, 16> kTuneWords = {
    "melod", "lead", "vocal", "voice", "vox", "solo", "tune", "theme", "soprano", "right hand", "r.h.", "treble", "sing",
    "canto", "chant", "main",
};
// Words that say the part is another one, whatever else the name says:
// "Main Bass" is a bass, "Tuned Percussion" no tune.
constexpr std::array<std::string_view, 6> kOtherPartWords = {"bass", "percussion", "drum", "pad", "chord", "accomp"};
// Words that say the part is a second one beside the tune, as a number
// other than 1 does ("Melody 2").
constexpr std::array<std::string_view, 5> kSecondPartWords = {"back", "harmon", "second", "2nd", "counter"};
// General MIDI sounds whose names hold such a word: they say what plays,
// not the part, and are taken out of a name before the words are looked for.
constexpr std::array<std::string_view, 6> kSoundNames = {"voice oohs", "synth voice", "melodic tom",
                                                         "bassoon",    "harmonica",   "steel drum"};

struct VoiceNotes {
    std::size_t begin = 0; // range of the sorted notes
    std::size_t end = 0;
    int track = 0;
    int channel = 0;
};

struct LineNote {
    std::uint64_t start;
    std::uint64_t end;
    int key;
};

struct Reading {
    SmfFile file;
    std::vector<VoiceNotes> voices;
};

Reading read(std::string_view bytes)
{
    Reading r{detail::parseSmf(bytes), {}};
    std::vector<RawNote>& notes = r.file.notes;
    // By voice, then by start, the highest first among notes that start together.
    std::sort(notes.begin(), notes.end(), [](const RawNote& a, const RawNote& b) {
        if (a.track != b.track)
            return a.track < b.track;
        if (a.channel != b.channel)
            return a.channel < b.channel;
        if (a.start != b.start)
            return a.start < b.start;
        return a.key > b.key;
    });
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t j = i;
        while (j < notes.size() && notes[j].track == notes[i].track && notes[j].channel == notes[i].channel)
            ++j;
        r.voices.push_back(VoiceNotes{i, j, notes[i].track + 1, notes[i].channel + 1});
        i = j;
    }
    return r;
}

// What a name says of its part, from least to most like the tune.
enum class Named { Nothing, SecondPart, Tune };

Named whatNameSays(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // A byte escaped as \xHH says nothing, and its hex digits are no number.
    for (std::size_t at = lower.find("\\x"); at != std::string::npos; at = lower.find("\\x", at))
        lower.replace(at, std::min<std::size_t>(4, lower.size() - at), std::min<std::size_t>(4, lower.size() - at), ' ');
    for (const std::string_view sound : kSoundNames) {
        for (std::size_t at = lower.find(sound); at != std::string::npos; at = lower.find(sound, at))
            lower.replace(at, sound.size(), sound.size(), ' ');
    }
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto holds = [&](const auto& words) {
        for (const std::string_view word : words) {
            for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
                if (at == 0 || !letter(lower[at - 1]))
                    return true;
            }
        }
        return false;
    };
    if (!holds(kTuneWords) || holds(kOtherPartWords))
        return Named::Nothing;
    if (holds(kSecondPartWords))
        return Named::SecondPart;
    for (std::size_t at = 0; at < lower.size();) {
        if (!(lower[at] >= '0' && lower[at] <= '9')) {
            ++at;
            continue;
        }
        const std::size_t digits = lower.find_first_not_of("0123456789", at);
        const std::string_view number = std::string_view(lower).substr(at, digits - at);
        if (number.find_first_not_of('0') != number.size() - 1 || number.back() != '1')
            return Named::SecondPart;
        at = digits == std::string::npos ? lower.size() : digits;
    }
    return Named::Tune;
}

struct LineCounts {
    std::size_t onsets = 0; // groups of notes that start together
    std::size_t chords = 0; // of them, those of more than one note
};

// Calls emit(LineNote) for each note of the voice's top line, in time order,
// keeping nothing but the note before. Notes that start less than a 32nd
// after the first of them are a group and give their highest note; so do
// notes struck less than a 16th after it while it sounds on through at least
// half of each (a rolled chord, whose last note is often the tune). A grace
// note (a 64th or shorter, with another note starting within a 32nd after
// it) is left out, so the note it leads to keeps its beat. A lower note
// that starts under a sounding higher one is an inner voice and left out,
// unless it lies at most a fifth below and the higher one ends within a 32nd
// or a quarter of its length (the same line played legato), which is then
// cut there; a higher note cuts the one it starts over.
template <class Emit>
void topLine(const std::vector<RawNote>& notes, const VoiceNotes& v, std::uint64_t ticksPerQuarter, Emit&& emit,
             LineCounts* counts = nullptr)
{
    const std::uint64_t sixteenth = std::max<std::uint64_t>(1, ticksPerQuarter / 4);
    const std::uint64_t thirtySecond = std::max<std::uint64_t>(1, ticksPerQuarter / 8);
    const std::uint64_t sixtyFourth = ticksPerQuarter / 16;
    std::size_t later = v.begin; // the first note starting after the one asked about
    const auto grace = [&](std::size_t k) {
        if (notes[k].length > sixtyFourth)
            return false;
        later = std::max(later, k);
        while (later < v.end && notes[later].start <= notes[k].start)
            ++later;
        return later < v.end && notes[later].start - notes[k].start <= thirtySecond;
    };

    std::optional<LineNote> last;
    for (std::size_t i = v.begin; i < v.end;) {
        if (grace(i)) {
            ++i;
            continue;
        }
        const std::uint64_t groupStart = notes[i].start;
        std::size_t top = i;
        std::size_t members = 1;
        std::size_t j = i + 1;
        // A chord rolled over up to a 16th: a note struck after the first
        // while that one sounds on through most of it.
        const auto rolled = [&](const RawNote& n) {
            return n.start - groupStart < sixteenth && notes[i].end() > n.start && 2 * (notes[i].end() - n.start) >= n.length;
        };
        for (; j < v.end && (notes[j].start - groupStart < thirtySecond || rolled(notes[j])); ++j) {
            if (grace(j))
                continue;
            ++members;
            if (notes[j].key > notes[top].key)
                top = j;
        }
        i = j;
        if (counts) {
            ++counts->onsets;
            counts->chords += members > 1 ? 1 : 0;
        }
        const RawNote& n = notes[top];
        if (last && last->end > n.start) {
            const std::uint64_t overlap = last->end - n.start;
            const bool endsSoon = overlap <= thirtySecond || overlap * 4 < last->end - last->start;
            const bool legato = endsSoon && last->key - n.key <= 7;
            if (n.key < last->key && !legato)
                continue;
            last->end = n.start;
        }
        if (last)
            emit(*last);
        last = LineNote{n.start, n.end(), n.key};
    }
    if (last)
        emit(*last);
}

struct Profile {
    std::size_t onsets = 0;
    double score = 0;
};

// How much a voice looks like a tune: high, moving by steps, rarely in
// chords, and not slow. Weighed on arrangements of known tunes, where the
// tune sits among held strings and a descant above it, a walking bass, a
// second voice a third below, strummed or block chords and arpeggios (see
// the tests): a step share counts two octaves of height, chords as much
// against, and each halving of the usual pace below a note a quarter an
// octave against.
Profile profile(const std::vector<RawNote>& notes, const VoiceNotes& v, std::uint64_t ticksPerQuarter)
{
    LineCounts counts;
    double height = 0;
    std::size_t lineNotes = 0;
    std::size_t moves = 0;
    std::size_t steps = 0;
    int previous = -1;
    std::uint64_t previousStart = 0;
    // Time from each onset of the line to the next, in 64ths up to four
    // whole notes.
    std::array<std::size_t, 257> gaps{};
    topLine(
        notes, v, ticksPerQuarter,
        [&](const LineNote& n) {
            height += n.key;
            if (lineNotes > 0)
                ++gaps[std::min<std::uint64_t>((n.start - previousStart) * 16 / ticksPerQuarter, 256)];
            previousStart = n.start;
            ++lineNotes;
            if (previous >= 0 && n.key != previous) {
                ++moves;
                steps += std::abs(n.key - previous) <= 2 ? 1 : 0;
            }
            previous = n.key;
        },
        &counts);
    // Above a soprano's top, c6, height says no more: descants and pads lie there.
    height = std::min(height / static_cast<double>(std::max<std::size_t>(1, lineNotes)), 84.0);
    const double stepShare = moves ? static_cast<double>(steps) / static_cast<double>(moves) : 0.0;
    const double chordShare =
        static_cast<double>(counts.chords) / static_cast<double>(std::max<std::size_t>(1, counts.onsets));
    // The usual time between onsets (the median), against a quarter note.
    std::size_t seen = 0;
    std::size_t usual = 16;
    for (std::size_t g = 0; g < gaps.size() && lineNotes > 1; ++g) {
        seen += gaps[g];
        if (seen * 2 >= lineNotes - 1) {
            usual = std::max<std::size_t>(g, 1);
            break;
        }
    }
    const double slow = usual > 16 ? std::log2(static_cast<double>(usual) / 16.0) : 0.0;
    return Profile{counts.onsets, height + 24.0 * stepShare - 24.0 * chordShare - 12.0 * slow};
}

std::string describe(const Choice& c)
{
    std::string s;
    if (c.track)
        s = "track " + std::to_string(c.track);
    if (c.channel)
        s += (s.empty() ? "channel " : ", channel ") + std::to_string(c.channel);
    return s;
}

// The index in r.voices of the voice the rule takes; throws when none.
std::size_t choose(const Reading& r, const Choice& choice, std::uint64_t fileEnd)
{
    if (r.voices.empty())
        throw MidiError(fileEnd, "no notes");
    std::vector<std::size_t> candidates;
    bool any = false;
    for (std::size_t i = 0; i < r.voices.size(); ++i) {
        const VoiceNotes& v = r.voices[i];
        if ((choice.track && v.track != choice.track) || (choice.channel && v.channel != choice.channel))
            continue;
        any = true;
        if (choice.channel || v.channel != kDrums + 1)
            candidates.push_back(i);
    }
    if (!any)
        throw MidiError(fileEnd, "nothing on " + describe(choice));
    if (candidates.empty())
        throw MidiError(fileEnd, choice.track ? "only drum notes on " + describe(choice) : "only drum notes");

    std::vector<Profile> profiles(r.voices.size());
    for (std::size_t i : candidates)
        profiles[i] = profile(r.file.notes, r.voices[i], r.file.ticksPerQuarter);
    const auto busiest = [&](const std::vector<std::size_t>& among) {
        return *std::max_element(among.begin(), among.end(),
                                 [&](std::size_t a, std::size_t b) { return profiles[a].onsets < profiles[b].onsets; });
    };

    std::vector<Named> says(r.voices.size(), Named::Nothing);
    Named best = Named::Nothing;
    for (std::size_t i : candidates) {
        says[i] = whatNameSays(r.file.tracks[static_cast<std::size_t>(r.voices[i].track - 1)].name);
        best = std::max(best, says[i]);
    }
    std::vector<std::size_t> named;
    for (std::size_t i : candidates) {
        if (best != Named::Nothing && says[i] == best)
            named.push_back(i);
    }
    // What every voice's name says (the one track of a format 0 file) tells nothing.
    if (!named.empty() && named.size() < candidates.size())
        return busiest(named);

    const double most = static_cast<double>(profiles[busiest(candidates)].onsets);
    return *std::max_element(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        const auto score = [&](std::size_t i) {
            return profiles[i].score + 12.0 * static_cast<double>(profiles[i].onsets) / most;
        };
        return score(a) < score(b);
    });
}

// A silence longer than this is cut to it: a ringtone has no use for bars
// of rest, and a file's delta times could otherwise ask for billions of pauses.
constexpr std::uint64_t kLongestPause = 4 * 64;

void appendPause(std::vector<Note>& out, std::uint64_t sixtyFourths)
{
    sixtyFourths = std::min(sixtyFourths, kLongestPause);
    while (sixtyFourths >= 2) {
        const std::uint8_t l = rhythm::lengthWithin(static_cast<unsigned>(sixtyFourths));
        out.push_back(Note(Note::kPause, l));
        sixtyFourths -= l;
    }
}

// A line whose onsets and ends all lie on the 64th grid was written by a
// program, and every length and silence in it is meant.
template <class Line>
bool onTheGrid(Line&& line, std::uint64_t ticksPerQuarter)
{
    bool exact = true;
    line([&](const LineNote& n) {
        exact = exact && n.start * 16 % ticksPerQuarter == 0 && n.end * 16 % ticksPerQuarter == 0;
    });
    return exact;
}

// A line played by hand goes to the rhythm stage, its ticks counted as
// seconds of a quarter each at tempo 60: ticks keep the beat whatever the
// file's tempo, so only the player's own timing is left to allow for. A
// silence after a note of less than about 40 % of the time to the next
// onset is how the note was played, not a rest.
const rhythm::Parameters kPlayed = [] {
    rhythm::Parameters p;
    p.heldShare = 0.6;
    p.timingJitter = 0.06;
    p.givenTempoRoom = 0.03;
    p.ringSpread = 0.06;
    p.shortSpread = 0.24;
    p.priorWeight = 0.5;
    return p;
}();

// The line as notes and pauses, transposed, before the octave fitting:
// semitones from c1, which may lie anywhere.
template <class Line>
std::vector<Note> notesOf(Line&& line, std::uint64_t ticksPerQuarter, int transpose)
{
    std::vector<Note> out;
    if (!onTheGrid(line, ticksPerQuarter)) {
        std::vector<rhythm::TimedNote> played;
        const auto quarters = [&](std::uint64_t tick) { return static_cast<double>(tick) / static_cast<double>(ticksPerQuarter); };
        line([&](const LineNote& n) {
            played.push_back({quarters(n.start), quarters(n.end), n.key - kMidiNoteOfC1 + transpose, 1.0});
        });
        if (!played.empty())
            out = rhythm::write(played, 60, kPlayed).tune.notes;
        return out;
    }
    std::uint64_t sounded = 0; // where the last note written ends
    // Two notes at one onset: the later one stays.
    std::optional<LineNote> pending;
    const auto write = [&](const LineNote& n) {
        const std::uint64_t start = n.start * 16 / ticksPerQuarter;
        if (!out.empty())
            appendPause(out, start > sounded ? start - sounded : 0);
        const std::uint8_t length = rhythm::lengthWithin(static_cast<unsigned>(std::max<std::uint64_t>(1, (n.end - n.start) * 16 / ticksPerQuarter)));
        out.push_back(Note(static_cast<std::int8_t>(n.key - kMidiNoteOfC1 + transpose), length));
        sounded = start + length;
    };
    line([&](const LineNote& n) {
        if (pending && pending->start != n.start) {
            pending->end = std::max(pending->start + 1, std::min(pending->end, n.start));
            write(*pending);
        }
        pending = n;
    });
    if (pending)
        write(*pending);
    return out;
}

// Moves the notes by the whole octaves that fit the most of them into c1 to
// b3, then each one still outside by octaves of its own.
void fitOctaves(Song& song)
{
    std::array<double, 256> counts{};
    for (const Note& n : song.tune.notes) {
        if (!n.isPause())
            ++counts[static_cast<std::size_t>(n.semitone + 128)];
    }
    std::vector<int> semitones;
    std::vector<double> weights;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] > 0) {
            semitones.push_back(static_cast<int>(s) - 128);
            weights.push_back(counts[s]);
        }
    }
    song.octaveShift = bestOctaveShift(semitones, weights);
    for (Note& n : song.tune.notes) {
        if (n.isPause())
            continue;
        const int moved = n.semitone + 12 * song.octaveShift;
        if (moved < 0 || moved > kHighestSemitone)
            ++song.foldedNotes;
        n.semitone = static_cast<std::int8_t>(foldIntoRange(moved));
    }
}

Voice voiceOf(const Reading& r, std::size_t i)
{
    const VoiceNotes& v = r.voices[i];
    const detail::Track& track = r.file.tracks[static_cast<std::size_t>(v.track - 1)];
    const auto channel = static_cast<std::size_t>(v.channel - 1);
    Voice voice;
    voice.track = v.track;
    voice.channel = v.channel;
    voice.name = track.name;
    voice.program = track.programs[channel] >= 0 ? track.programs[channel] : r.file.tracks.front().programs[channel];
    voice.notes = v.end - v.begin;
    voice.lowest = 127;
    for (std::size_t n = v.begin; n < v.end; ++n) {
        voice.lowest = std::min<int>(voice.lowest, r.file.notes[n].key);
        voice.highest = std::max<int>(voice.highest, r.file.notes[n].key);
    }
    voice.sharesTrack = std::count_if(r.voices.begin(), r.voices.end(), [&](const VoiceNotes& other) {
                            return other.track == v.track;
                        }) > 1;
    return voice;
}

Song songOf(const Reading& r, std::size_t chosen, const Choice& choice)
{
    const VoiceNotes& voice = r.voices[chosen];
    // The line is found again for each look at it, rather than kept: it
    // may be as long as the file.
    const auto line = [&](auto&& emit) { topLine(r.file.notes, voice, r.file.ticksPerQuarter, emit); };
    Song song;
    song.tune.notes = notesOf(line, r.file.ticksPerQuarter, choice.transpose);
    song.tune.tempo = r.file.tempo ? r.file.tempo : 120;
    fitOctaves(song);
    return song;
}

} // namespace

std::vector<Voice> listVoices(std::string_view bytes, const Choice& choice)
{
    const Reading r = read(bytes);
    std::optional<std::size_t> chosen;
    try {
        if (!r.voices.empty())
            chosen = choose(r, choice, bytes.size());
    } catch (const MidiError&) {
    }
    std::vector<Voice> voices;
    for (std::size_t i = 0; i < r.voices.size(); ++i) {
        voices.push_back(voiceOf(r, i));
        voices.back().chosen = chosen == i;
    }
    return voices;
}

Song readSong(std::string_view bytes, const Choice& choice)
{
    const Reading r = read(bytes);
    return songOf(r, choose(r, choice, bytes.size()), choice);
}

TakenSong readTakenSong(std::string_view bytes, const Choice& choice)
{
    const Reading r = read(bytes);
    const std::size_t chosen = choose(r, choice, bytes.size());
    TakenSong taken{songOf(r, chosen, choice), voiceOf(r, chosen)};
    taken.voice.chosen = true;
    return taken;
}

} // namespace tavrena::midiin
