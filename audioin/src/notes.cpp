#include "stages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace tavrena::audioin {

namespace {

double steadiness(const std::vector<Frame>& frames, std::size_t from, std::size_t to)
{
    double lo = 1e9;
    double hi = -1e9;
    for (std::size_t j = from; j <= to; ++j) {
        lo = std::min(lo, frames[j].level);
        hi = std::max(hi, frames[j].level);
    }
    return hi - lo;
}

// The level in dB averaged as power over nine frames around i.
double smoothLevel(const std::vector<Frame>& frames, std::size_t i, std::size_t runFirst, std::size_t runLast)
{
    double power = 0;
    int count = 0;
    for (std::size_t j = (i > runFirst + 4 ? i - 4 : runFirst); j <= std::min(runLast, i + 4); ++j, ++count)
        power += std::pow(10.0, frames[j].level / 10);
    return 10 * std::log10(power / count);
}

// The tone's own breathiness over the stretch before frame end, so that only
// a rise in aperiodicity above it counts as a breath between notes.
double usualBreath(const NoteParameters& p, const std::vector<Frame>& frames, std::size_t end, std::size_t runFirst)
{
    const std::size_t from = end > runFirst + p.breathFrames ? end - p.breathFrames : runFirst;
    std::vector<double> values;
    for (std::size_t j = from; j < end; ++j)
        values.push_back(frames[j].aperiodicity);
    return median(values);
}

// A repeated note: a dip in level, then the level comes back. Either a short
// dip after a steady sound (a synthesiser's fade out and in, a clean
// release), or a broad one that the quick swings of a sampled instrument's
// tremolo do not make.
bool isDip(const NoteParameters& p, const std::vector<Frame>& frames, std::size_t i, std::size_t noteFirst, std::size_t runFirst, std::size_t runLast)
{
    if (i < runFirst + p.dipReach + 2 || i + p.dipReach + 2 > runLast)
        return false;
    const double level = frames[i].level;
    if (level > frames[i - 1].level || level > frames[i + 1].level)
        return false;
    auto loudest = [&](std::size_t from, std::size_t to) {
        double l = -200;
        for (std::size_t j = from; j <= to; ++j)
            l = std::max(l, frames[j].level);
        return l;
    };
    const bool deep = level <= loudest(i - p.dipReach, i - 1) - p.dipDepth
        && level <= loudest(i + 1, i + p.dipReach) - p.dipDepth;
    // Steady before the dip; after it the next note may still be rising.
    if (deep && steadiness(frames, i - p.dipReach - 2, i - 3) <= 1.5)
        return true;
    // A breathy restart: a shallower, wider dip where the tone also loses
    // its periodicity for a moment, beyond the breathiness it carries
    // anyway (a sung vowel's level wobbles with breath all through).
    const std::size_t wide = std::min({2 * p.dipReach, i - runFirst, runLast - i});
    double breath = 0;
    for (std::size_t j = i - 3; j <= i + 3; ++j)
        breath = std::max(breath, frames[j].aperiodicity);
    if (i >= noteFirst + p.settleFrames && breath - usualBreath(p, frames, i - wide, runFirst) >= p.breathRise
        && level <= loudest(i - wide, i - 1) - p.shallowDipDepth
        && level <= loudest(i + 1, i + wide) - p.shallowDipDepth)
        return true;
    if (!deep)
        return false;
    const double smooth = smoothLevel(frames, i, runFirst, runLast);
    double smoothBefore = -200;
    double smoothAfter = -200;
    for (std::size_t j = (i > runFirst + 2 * p.dipReach ? i - 2 * p.dipReach : runFirst); j + 3 <= i; ++j)
        smoothBefore = std::max(smoothBefore, smoothLevel(frames, j, runFirst, runLast));
    for (std::size_t j = i + 3; j <= std::min(runLast, i + 2 * p.dipReach); ++j)
        smoothAfter = std::max(smoothAfter, smoothLevel(frames, j, runFirst, runLast));
    return smooth <= smoothBefore - p.broadDipDepth && smooth <= smoothAfter - p.broadDipDepth;
}

// Cuts one voiced run into notes at held changes of pitch and at dips in level.
void splitRun(const NoteParameters& p, const std::vector<Frame>& frames, std::size_t runFirst, std::size_t runLast, std::vector<Segment>& out)
{
    std::size_t first = runFirst;
    bool startsAtDip = false;
    std::vector<double> recent;
    std::vector<double> smooth;
    for (std::size_t i = runFirst; i <= runLast; ++i)
        smooth.push_back(smoothLevel(frames, i, runFirst, runLast));
    // A swell: the smoothed level rises this far within p.swellFrames, from
    // where it starts. A new attack at an unchanged pitch swells like that; a
    // held note's tremolo, smoothed, does not.
    auto swellStart = [&](std::size_t i) -> std::size_t {
        if (i < runFirst + p.swellFrames)
            return 0;
        std::size_t low = i - p.swellFrames;
        for (std::size_t j = low; j <= i; ++j)
            if (smooth[j - runFirst] < smooth[low - runFirst])
                low = j;
        return smooth[i - runFirst] - smooth[low - runFirst] >= p.swell ? low : 0;
    };
    // A restart: the spectrum leaves its course at one moment, well beyond
    // how it wanders around there, while the pitch holds: the same note
    // struck or blown again with no gap. Flutter that leaves its course
    // every few hundredths of a second, as a whistle's does, never stands out.
    auto isRestart = [&](std::size_t i) {
        if (i < runFirst + p.restartAround || i + p.restartAround > runLast)
            return false;
        const double peak = frames[i].change;
        if (peak < p.restartLeast || std::abs(frames[i + p.restartPeak].pitch - frames[i - p.restartPeak].pitch) >= 0.5)
            return false;
        double others = 0;
        for (std::size_t j = i - p.restartAround; j <= i + p.restartAround; ++j) {
            const std::size_t distance = j > i ? j - i : i - j;
            // A burst of noise (a click, a knock on the microphone) is no restart.
            if (distance <= p.restartPeak && (frames[j].change > peak || frames[j].aperiodicity > p.restartNoise))
                return false;
            if (distance > p.restartPeak)
                others = std::max(others, frames[j].change);
        }
        if (peak < p.restartAbove * others)
            return false;
        std::vector<double> around;
        for (std::size_t j = (i > runFirst + p.restartUsual ? i - p.restartUsual : runFirst);
             j <= std::min(runLast, i + p.restartUsual); ++j)
            around.push_back(frames[j].change);
        return peak >= p.restartOverUsual * median(std::move(around));
    };
    for (std::size_t i = runFirst; i <= runLast; ++i) {
        if (i > first) {
            recent.clear();
            for (std::size_t j = (i - first > 100 ? i - 100 : first); j < i; ++j)
                recent.push_back(frames[j].pitch);
            const double ref = median(recent);
            const double off = frames[i].pitch - ref;
            bool held = std::abs(off) >= p.pitchStep && i + p.heldFrames <= runLast + 1;
            for (std::size_t j = i; held && j < i + p.heldFrames; ++j) {
                const double o = frames[j].pitch - ref;
                held = std::abs(o) >= p.pitchStep && (o > 0) == (off > 0);
            }
            const bool dip = i - first >= p.shortestFrames && runLast + 1 - i >= p.shortestFrames
                && isDip(p, frames, i, first, runFirst, runLast);
            if (!held && !dip) {
                // Where the same note starts again, if it does here; 0 if not.
                std::size_t again = 0;
                if (i >= first + p.settleFrames + p.restartLead && isRestart(i))
                    again = i - p.restartLead;
                else if (const std::size_t swell = swellStart(i); swell >= first + p.settleFrames && swellStart(i - 1) == 0)
                    again = swell;
                if (again != 0) {
                    out.push_back({first, again - 1, 0, 0, startsAtDip});
                    first = again;
                    startsAtDip = true;
                    continue;
                }
            }
            if (held || dip) {
                // A change of pitch starts where the glide to it leaves the
                // note, a little before it has come far enough to count.
                std::size_t at = i;
                while (held && at > first + p.shortestFrames && i - at < p.glideFrames
                       && (frames[at - 1].pitch - ref) * off > 0
                       && std::abs(frames[at - 1].pitch - ref) >= p.glideStart
                       && std::abs(frames[at - 1].pitch - ref) < std::abs(frames[at].pitch - ref))
                    --at;
                out.push_back({first, at - 1, 0, 0, startsAtDip});
                first = at;
                startsAtDip = dip && !held;
            }
        }
    }
    out.push_back({first, runLast, 0, 0, startsAtDip});
}

// A short piece whose pitch runs on into the next note, with no dip
// between: a scoop or a glide that belongs to that note, or an attack that
// sounded an octave off.
double middlePitch(const std::vector<Frame>& frames, const Segment& s)
{
    return frames[s.first + (s.last - s.first) / 2].pitch;
}

bool glidesInto(const NoteParameters& p, const std::vector<Frame>& frames, const Segment* previous, const Segment& s, const Segment& next)
{
    if (next.first != s.last + 1 || next.afterDip || s.last + 1 - s.first >= 2 * p.shortestFrames)
        return false;
    const double target = middlePitch(frames, next);
    const double pitch = middlePitch(frames, s);
    const double off = std::abs(pitch - target);
    const bool octaveSlip = isOctaveSlip(off);
    // A slide from one note to the next that lingers on a step between.
    const bool between = previous != nullptr && previous->last + 1 == s.first && !s.afterDip
        && s.last + 1 - s.first < 3 * p.shortestFrames / 2
        && (pitch - middlePitch(frames, *previous)) * (target - pitch) > 0;
    return octaveSlip || between
        || std::abs(frames[s.last].pitch - target) < std::abs(frames[s.first].pitch - target) - 0.5;
}

} // namespace

std::vector<Segment> findNotes(const std::vector<Frame>& frames, const NoteParameters& p)
{
    std::vector<Segment> pieces;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced)
            continue;
        std::size_t last = i;
        while (last + 1 < frames.size() && frames[last + 1].voiced)
            ++last;
        splitRun(p, frames, i, last, pieces);
        i = last;
    }

    // A short piece gliding straight into the next note is that note's scoop.
    std::vector<Segment> merged;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Segment s = pieces[k];
        const Segment* previous = merged.empty() ? nullptr : &merged.back();
        while (k + 1 < pieces.size() && glidesInto(p, frames, previous, s, pieces[k + 1])) {
            s.last = pieces[k + 1].last;
            ++k;
        }
        merged.push_back(s);
    }

    std::vector<Segment> notes;
    for (Segment s : merged) {
        std::vector<double> levels;
        for (std::size_t i = s.first; i <= s.last; ++i)
            levels.push_back(frames[i].level);
        s.level = percentile(levels, 0.75);
        while (s.last > s.first && frames[s.last].level < s.level - p.tailDrop)
            --s.last;
        if (s.last + 1 - s.first < p.shortestFrames)
            continue;
        // The steady part names the note: past the attack and any scoop.
        std::vector<double> pitches;
        const std::size_t length = s.last + 1 - s.first;
        for (std::size_t i = s.first + length / 4; i <= s.last - length / 8; ++i)
            pitches.push_back(frames[i].pitch);
        s.pitch = median(std::move(pitches));
        notes.push_back(s);
    }
    double loudest = -200;
    for (const Segment& s : notes)
        loudest = std::max(loudest, s.level);
    std::erase_if(notes, [&](const Segment& s) { return s.level < loudest - p.faintNote; });
    // A room's echo of the last notes, heard once a note stops, is much fainter than it.
    for (std::size_t k = 1; k < notes.size();) {
        const Segment& s = notes[k];
        const Segment& before = notes[k - 1];
        if (s.first <= before.last + p.echoGap && s.level < before.level - p.echoDrop)
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    }
    return notes;
}

// Hands each note much shorter than the tempo's sixteenths to a neighbour:
// to one of the same pitch, as a note cut in two; to a touching note after it
// that it slides into, as its attack; or to a touching note a step or two
// away, as a scoop; of two, the one nearer in pitch.
void absorbShortNotes(std::vector<TimedPitch>& notes, double tempo, const NoteParameters& p)
{
    const double sixteenth = kSecondsPerSixteenthAtOneBpm / tempo;
    auto end = [](const TimedPitch& n) { return n.onset + n.seconds; };
    for (std::size_t i = 0; i < notes.size();) {
        const TimedPitch& n = notes[i];
        const double gapBefore = i > 0 ? n.onset - end(notes[i - 1]) : 1e9;
        const double gapAfter = i + 1 < notes.size() ? notes[i + 1].onset - end(n) : 1e9;
        const bool slide = gapBefore < p.touching && gapAfter < p.touching
            && (n.pitch - notes[i - 1].pitch) * (notes[i + 1].pitch - n.pitch) > 0;
        auto fits = [&](std::size_t other, double gap) {
            const double step = std::abs(notes[other].pitch - n.pitch);
            return step < 0.5 ? gap < sixteenth : gap < p.touching && (step < p.slideStep || (other > i && slide));
        };
        const bool before = gapBefore < 1e9 && fits(i - 1, gapBefore);
        const bool after = gapAfter < 1e9 && fits(i + 1, gapAfter);
        const bool intoAfter = after
            && (!before || slide || std::abs(notes[i + 1].pitch - n.pitch) < std::abs(notes[i - 1].pitch - n.pitch));
        const bool intoBefore = before && !intoAfter;
        if (n.seconds >= p.shortestShare * sixteenth || !(intoBefore || intoAfter)) {
            ++i;
            continue;
        }
        if (intoAfter) {
            notes[i + 1].seconds = end(notes[i + 1]) - n.onset;
            notes[i + 1].onset = n.onset;
        } else {
            notes[i - 1].seconds = end(n) - notes[i - 1].onset;
        }
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace tavrena::audioin
