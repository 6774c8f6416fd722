#include "tavrena/midiin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "smf.h"
#include "tavrena/octaves.h"

namespace tavrena::midiin {

MidiError::MidiError(std::uint64_t offset, const std::string& message)
    : Error("byte " + std::to_string(offset) + ": " + message), offset_(offset), message_(message)
{
}

namespace {

using detail::RawNote;
using detail::SmfFile;

constexpr int kDrums = 9; // channel 10, counted from 0
constexpr int kLowest = 72;  // c1
constexpr int kHighest = 107; // b3

// Words of a track or instrument name that mark the tune, matched at the
// start of a word in any case.
constexpr std::array<std::string_view, 17> kMelodyWords = {
    "melod", "lead", "vocal", "voice", "vox", "solo", "tune", "theme", "soprano", "right hand",
    "r.h.", "treble", "sing", "canto", "chant", "melodie", "main",
};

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
        r.voices.push_back(VoiceNotes{i, j, static_cast<int>(notes[i].track) + 1, notes[i].channel + 1});
        i = j;
    }
    return r;
}

bool saysMelody(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const std::string_view word : kMelodyWords) {
        for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            if (at == 0 || !(lower[at - 1] >= 'a' && lower[at - 1] <= 'z'))
                return true;
        }
    }
    return false;
}

// The highest note of every group that starts together; a lower note that
// starts under a sounding higher one is an inner voice and left out, unless
// the higher one ends within a 32nd (played legato), which is then cut.
//
// Counts the groups (onsets) and those of more than one note (chords) when asked.
std::vector<LineNote> topLine(const std::vector<RawNote>& notes, const VoiceNotes& v, std::uint64_t ticksPerQuarter,
                              std::size_t* onsets = nullptr, std::size_t* chords = nullptr)
{
    const std::uint64_t together = std::max<std::uint64_t>(1, ticksPerQuarter / 8);
    const std::uint64_t legato = ticksPerQuarter / 8;
    std::vector<LineNote> line;
    for (std::size_t i = v.begin; i < v.end;) {
        // The group: notes starting less than a 32nd after its first, so
        // that a chord strummed or played by hand stays one.
        std::size_t top = i;
        std::size_t j = i + 1;
        for (; j < v.end && notes[j].start - notes[i].start < together; ++j) {
            if (notes[j].key > notes[top].key)
                top = j;
        }
        if (onsets)
            ++*onsets;
        if (chords && j - i > 1)
            ++*chords;
        i = j;
        const RawNote& n = notes[top];
        if (!line.empty() && line.back().end > n.start) {
            LineNote& last = line.back();
            if (n.key < last.key && last.end - n.start > legato)
                continue;
            last.end = n.start;
            if (last.end <= last.start)
                line.pop_back();
        }
        line.push_back(LineNote{n.start, n.end, n.key});
    }
    return line;
}

struct Profile {
    std::size_t onsets = 0;
    double score = 0;
};

// How much a voice looks like a tune: high, moving by steps, rarely in
// chords, and busy. Weighed on arrangements of known tunes, where the tune
// sits among held strings above it, a walking bass, a second voice a third
// below, strummed or block chords and arpeggios (see the tests): a step
// share counts two octaves of height, chords as much against, and being as
// busy as the busiest voice one octave.
Profile profile(const std::vector<RawNote>& notes, const VoiceNotes& v, std::uint64_t ticksPerQuarter)
{
    Profile p;
    std::size_t chords = 0;
    const std::vector<LineNote> line = topLine(notes, v, ticksPerQuarter, &p.onsets, &chords);
    double height = 0;
    std::size_t moves = 0;
    std::size_t steps = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        height += line[i].key;
        if (i > 0 && line[i].key != line[i - 1].key) {
            ++moves;
            steps += std::abs(line[i].key - line[i - 1].key) <= 2 ? 1 : 0;
        }
    }
    height /= static_cast<double>(std::max<std::size_t>(1, line.size()));
    const double stepShare = moves ? static_cast<double>(steps) / static_cast<double>(moves) : 0.0;
    const double chordShare = static_cast<double>(chords) / static_cast<double>(std::max<std::size_t>(1, p.onsets));
    p.score = height + 24.0 * stepShare - 24.0 * chordShare;
    return p;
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
    auto busiest = [&](const std::vector<std::size_t>& among) {
        return *std::max_element(among.begin(), among.end(),
                                 [&](std::size_t a, std::size_t b) { return profiles[a].onsets < profiles[b].onsets; });
    };

    std::vector<std::size_t> named;
    for (std::size_t i : candidates) {
        if (saysMelody(r.file.tracks[static_cast<std::size_t>(r.voices[i].track - 1)].name))
            named.push_back(i);
    }
    // A name shared by every voice (the one track of a format 0 file) tells nothing.
    if (!named.empty() && named.size() < candidates.size())
        return busiest(named);

    const double most = static_cast<double>(profiles[busiest(candidates)].onsets);
    std::optional<std::size_t> best;
    double bestScore = 0;
    for (std::size_t i : candidates) {
        const double busy = static_cast<double>(profiles[i].onsets) / most;
        if (busy < 0.3)
            continue;
        const double score = profiles[i].score + 12.0 * busy;
        if (!best || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return *best;
}

constexpr std::array<int, 12> kLengths = {96, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

bool isLength(std::uint64_t sixtyFourths)
{
    return std::find(kLengths.begin(), kLengths.end(), static_cast<int>(std::min<std::uint64_t>(sixtyFourths, 999))) !=
           kLengths.end();
}

// The longest composer length that fits; 2 (a 32nd) for less.
int longestWithin(std::uint64_t sixtyFourths)
{
    for (int l : kLengths) {
        if (static_cast<std::uint64_t>(l) <= sixtyFourths)
            return l;
    }
    return 2;
}

void appendDuration(std::string& out, int sixtyFourths)
{
    const bool dotted = sixtyFourths % 3 == 0;
    const int plain = dotted ? sixtyFourths / 3 * 2 : sixtyFourths;
    out += std::to_string(64 / plain);
    if (dotted)
        out += '.';
}

// A silence longer than this is cut to it: a ringtone has no use for bars
// of rest, and a file's delta times could otherwise ask for billions of pauses.
constexpr std::uint64_t kLongestPause = 4 * 64;

void appendPause(std::string& out, std::uint64_t sixtyFourths)
{
    sixtyFourths = std::min(sixtyFourths, kLongestPause);
    while (sixtyFourths >= 2) {
        const int l = longestWithin(sixtyFourths);
        if (!out.empty())
            out += ' ';
        appendDuration(out, l);
        out += '-';
        sixtyFourths -= static_cast<std::uint64_t>(l);
    }
}

void appendNote(std::string& out, int sixtyFourths, int key)
{
    static constexpr std::array<std::string_view, 12> kNames = {"c",  "#c", "d",  "#d", "e",  "f",
                                                                "#f", "g",  "#g", "a",  "#a", "b"};
    if (!out.empty())
        out += ' ';
    appendDuration(out, sixtyFourths);
    out += kNames[static_cast<std::size_t>((key - kLowest) % 12)];
    out += std::to_string((key - kLowest) / 12 + 1);
}

struct Timed {
    std::uint64_t start; // 64ths
    std::uint64_t end;
    int key;
};

// Onsets and ends on the 64th grid when all of them lie on it exactly;
// otherwise on the 32nd grid, after taking away the onsets' common offset
// from it (the median, so that a few ticks of jitter either way do not move it).
std::vector<Timed> quantize(const std::vector<LineNote>& line, std::uint64_t ticksPerQuarter, bool& exact)
{
    std::vector<Timed> timed;
    timed.reserve(line.size());
    exact = std::all_of(line.begin(), line.end(), [&](const LineNote& n) {
        return n.start * 16 % ticksPerQuarter == 0 && n.end * 16 % ticksPerQuarter == 0;
    });
    if (exact) {
        for (const LineNote& n : line)
            timed.push_back(Timed{n.start * 16 / ticksPerQuarter, n.end * 16 / ticksPerQuarter, n.key});
    } else {
        const double grid = static_cast<double>(ticksPerQuarter) / 8.0;
        std::vector<double> residues;
        residues.reserve(line.size());
        for (const LineNote& n : line) {
            double r = std::fmod(static_cast<double>(n.start), grid);
            residues.push_back(r > grid / 2 ? r - grid : r);
        }
        std::nth_element(residues.begin(), residues.begin() + static_cast<std::ptrdiff_t>(residues.size() / 2),
                         residues.end());
        const double offset = residues[residues.size() / 2];
        auto at = [&](std::uint64_t tick) {
            const double units = std::round((static_cast<double>(tick) - offset) / grid);
            return static_cast<std::uint64_t>(std::max(0.0, units)) * 2;
        };
        for (const LineNote& n : line)
            timed.push_back(Timed{at(n.start), at(n.end), n.key});
    }

    // Two notes snapped to one onset: the later one stays.
    std::vector<Timed> kept;
    kept.reserve(timed.size());
    for (const Timed& t : timed) {
        if (!kept.empty() && kept.back().start == t.start)
            kept.pop_back();
        if (!kept.empty())
            kept.back().end = std::min(kept.back().end, t.start);
        kept.push_back(t);
        if (kept.back().end <= kept.back().start)
            kept.back().end = kept.back().start + (exact ? 1 : 2);
    }
    return kept;
}

// A short silence after a note, less than half the note, is how it was
// played rather than a rest: the note is held into it when note and silence
// make one length, or else up to the next length that the silence holds.
// Exact files mean every silence they hold, and are left alone.
void hold(Timed& t, std::uint64_t next)
{
    const std::uint64_t length = t.end - t.start;
    const std::uint64_t room = next - t.start;
    if (room > length && (room - length) * 2 < length && isLength(room)) {
        t.end = next;
        return;
    }
    for (auto l = kLengths.rbegin(); l != kLengths.rend(); ++l) {
        const auto longer = static_cast<std::uint64_t>(*l);
        if (longer >= length) {
            if (longer <= room && (longer - length) * 2 < length)
                t.end = t.start + longer;
            return;
        }
    }
}

int octaveShift(const std::vector<Timed>& line)
{
    std::vector<int> semitones;
    semitones.reserve(line.size());
    for (const Timed& t : line)
        semitones.push_back(t.key - kLowest);
    const std::vector<double> weights(line.size(), 1.0);
    return bestOctaveShift(semitones, weights);
}

Song write(std::vector<Timed> line, bool exact, int transpose)
{
    Song song;
    for (Timed& t : line)
        t.key += transpose;
    song.octaveShift = octaveShift(line);
    for (Timed& t : line) {
        t.key += 12 * song.octaveShift;
        if (t.key < kLowest || t.key > kHighest)
            ++song.foldedNotes;
        t.key = kLowest + foldIntoRange(t.key - kLowest);
    }

    std::uint64_t pause = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        Timed& t = line[i];
        if (!exact)
            hold(t, i + 1 < line.size() ? line[i + 1].start : std::numeric_limits<std::uint64_t>::max());
        appendPause(song.tokens, pause);
        const int length = longestWithin(t.end - t.start);
        appendNote(song.tokens, length, t.key);
        const std::uint64_t sounded = t.start + static_cast<std::uint64_t>(length);
        pause = i + 1 < line.size() && line[i + 1].start > sounded ? line[i + 1].start - sounded : 0;
    }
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
        const VoiceNotes& v = r.voices[i];
        const detail::Track& track = r.file.tracks[static_cast<std::size_t>(v.track - 1)];
        Voice voice;
        voice.track = v.track;
        voice.channel = v.channel;
        voice.name = track.name;
        voice.program = track.programs[static_cast<std::size_t>(v.channel - 1)];
        voice.notes = v.end - v.begin;
        voice.lowest = 127;
        for (std::size_t n = v.begin; n < v.end; ++n) {
            voice.lowest = std::min<int>(voice.lowest, r.file.notes[n].key);
            voice.highest = std::max<int>(voice.highest, r.file.notes[n].key);
        }
        voice.chosen = chosen == i;
        voices.push_back(std::move(voice));
    }
    return voices;
}

Song readSong(std::string_view bytes, const Choice& choice)
{
    const Reading r = read(bytes);
    const VoiceNotes& voice = r.voices[choose(r, choice, bytes.size())];
    bool exact = false;
    const std::vector<Timed> line =
        quantize(topLine(r.file.notes, voice, r.file.ticksPerQuarter), r.file.ticksPerQuarter, exact);
    Song song = write(line, exact, choice.transpose);
    song.tempo = r.file.tempo ? r.file.tempo : 120;
    return song;
}

} // namespace tavrena::midiin
