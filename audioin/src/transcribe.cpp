#include "tavrena/transcribe.h"

#include "pitch.h"
#include "tavrena/melody.h"
#include "tavrena/octaves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tavrena {

using audioin::Frame;
using audioin::kHop;

namespace {

// Quietest voiced frame kept, below the loud part of the recording.
constexpr double kQuietRange = 35;
// A held change of pitch: this far from the note, for this many frames.
constexpr double kPitchStep = 0.6;
constexpr std::size_t kHeldFrames = 6;
// The note starts where the glide to it is this far from the old note, at
// most kGlideFrames before the change counts as held.
constexpr double kGlideStart = 0.15;
constexpr std::size_t kGlideFrames = 10;
// A repeated note: the level falls this far below both sides.
constexpr double kDipDepth = 5;
constexpr std::size_t kDipReach = 6;
constexpr double kBroadDipDepth = 5;
constexpr double kShallowDipDepth = 4;
// A breath between notes: the aperiodicity rises this far above its median
// over the quarter second before the dip.
constexpr std::size_t kBreathFrames = 50;
constexpr double kBreathRise = 0.06;
// A voice's attack swells and settles with breath over its first eighth of a
// second; that is not yet a place for a breathy restart.
constexpr std::size_t kSettleFrames = 24;
// A new attack at the same pitch: the level, smoothed, swells this far this quickly.
constexpr double kSwell = 5.0;
constexpr std::size_t kSwellFrames = 10;
// A restart in the spectrum: a change at least kRestartLeast, the largest
// within kRestartPeak frames, kRestartAbove times any other within
// kRestartAround, and kRestartOverUsual times the median within
// kRestartUsual. It shows kRestartLead frames after the note starts.
constexpr double kRestartLeast = 0.15;
constexpr std::size_t kRestartPeak = 7;
constexpr double kRestartAbove = 1.5;
constexpr std::size_t kRestartAround = 30;
constexpr double kRestartOverUsual = 2;
constexpr std::size_t kRestartUsual = 50;
constexpr std::size_t kRestartLead = 4;
constexpr double kRestartNoise = 0.3;
// Unvoiced runs this short inside a steady note are bridged.
constexpr std::size_t kBridgeFrames = 8;
// A note's tail quieter than its body by this much is release or echo.
constexpr double kTailDrop = 9;
// Notes shorter than this are clicks or the rest of a glide.
constexpr std::size_t kShortestFrames = 8;
// Notes this much quieter than the loudest are echo or noise.
constexpr double kFaintNote = 25;
// A note this much quieter than the note just before it, starting within
// kEchoGap frames of its end, is an echo.
constexpr double kEchoDrop = 12;
constexpr std::size_t kEchoGap = 40;
// Octave shifts whose note time in range is within this share of the best
// count as good as the best, so that a note or two heard an octave off does
// not move the whole tune.
constexpr double kShiftTolerance = 0.05;
// Notes shorter than this share of a sixteenth at the tempo are a piece of a
// neighbour: a slide between two notes, or a note cut in two by tremolo.
constexpr double kShortestShare = 0.6;

struct Segment {
    std::size_t first = 0;
    std::size_t last = 0; // inclusive
    double pitch = 0;
    double level = 0;
    bool afterDip = false; // cut from the note before at a dip in level
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -120;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// Voicing by level, octave slips put back, and short dropouts bridged.
void cleanFrames(std::vector<Frame>& frames)
{
    std::vector<double> voicedLevels;
    for (const Frame& f : frames)
        if (f.voiced)
            voicedLevels.push_back(f.level);
    const double loud = percentile(voicedLevels, 0.95);
    for (Frame& f : frames)
        if (f.level < loud - kQuietRange || f.level < -75)
            f.voiced = false;

    // A frame an octave off the frames around it slipped at an attack or in
    // a breathy stretch: the tracker locked onto a harmonic or a subharmonic.
    constexpr std::ptrdiff_t kReach = 20;
    const auto n = static_cast<std::ptrdiff_t>(frames.size());
    std::vector<double> corrected(frames.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        corrected[static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i)].pitch;
        if (!frames[static_cast<std::size_t>(i)].voiced)
            continue;
        std::vector<double> around;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - kReach); j <= std::min(n - 1, i + kReach); ++j)
            if (frames[static_cast<std::size_t>(j)].voiced)
                around.push_back(frames[static_cast<std::size_t>(j)].pitch);
        const double centre = median(std::move(around));
        double& p = corrected[static_cast<std::size_t>(i)];
        // Twice, three or four times the period, or a half, a third or a
        // quarter of it: 12, 19 or 24 semitones off.
        for (double slip : {12.0, 19.02, 24.0}) {
            if (std::abs(p - centre - slip) < 1)
                p -= slip;
            else if (std::abs(p - centre + slip) < 1)
                p += slip;
        }
    }
    // A median over five frames keeps the steps between notes and drops the
    // odd frame that locked onto noise next to a dropout.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!frames[static_cast<std::size_t>(i)].voiced)
            continue;
        std::vector<double> around;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - 2); j <= std::min(n - 1, i + 2); ++j)
            if (frames[static_cast<std::size_t>(j)].voiced)
                around.push_back(corrected[static_cast<std::size_t>(j)]);
        frames[static_cast<std::size_t>(i)].pitch = median(std::move(around));
    }

    // One or two voiced frames alone are noise that happened to repeat.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced)
            continue;
        std::size_t end = i;
        while (end < frames.size() && frames[end].voiced)
            ++end;
        if (end - i < 3)
            for (std::size_t j = i; j < end; ++j)
                frames[j].voiced = false;
        i = end;
    }

    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].voiced || !frames[i - 1].voiced)
            continue;
        std::size_t end = i;
        while (end < frames.size() && !frames[end].voiced)
            ++end;
        if (end == frames.size() || end - i > kBridgeFrames)
            continue;
        const Frame& before = frames[i - 1];
        const Frame& after = frames[end];
        double quietest = 0;
        for (std::size_t j = i; j < end; ++j)
            quietest = std::min(quietest, frames[j].level);
        if (std::abs(before.pitch - after.pitch) < kPitchStep
            && quietest >= std::min(before.level, after.level) - kDipDepth) {
            for (std::size_t j = i; j < end; ++j) {
                frames[j].voiced = true;
                frames[j].pitch = before.pitch;
            }
        }
        i = end;
    }
}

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
double usualBreath(const std::vector<Frame>& frames, std::size_t end, std::size_t runFirst)
{
    const std::size_t from = end > runFirst + kBreathFrames ? end - kBreathFrames : runFirst;
    std::vector<double> values;
    for (std::size_t j = from; j < end; ++j)
        values.push_back(frames[j].aperiodicity);
    return median(values);
}

// A repeated note: a dip in level, then the level comes back. Either a short
// dip after a steady sound (a synthesiser's fade out and in, a clean
// release), or a broad one that the quick swings of a sampled instrument's
// tremolo do not make.
bool isDip(const std::vector<Frame>& frames, std::size_t i, std::size_t noteFirst, std::size_t runFirst, std::size_t runLast)
{
    if (i < runFirst + kDipReach + 2 || i + kDipReach + 2 > runLast)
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
    const bool deep = level <= loudest(i - kDipReach, i - 1) - kDipDepth
        && level <= loudest(i + 1, i + kDipReach) - kDipDepth;
    // Steady before the dip; after it the next note may still be rising.
    if (deep && steadiness(frames, i - kDipReach - 2, i - 3) <= 1.5)
        return true;
    // A breathy restart: a shallower, wider dip where the tone also loses
    // its periodicity for a moment, beyond the breathiness it carries
    // anyway (a sung vowel's level wobbles with breath all through).
    const std::size_t wide = std::min({2 * kDipReach, i - runFirst, runLast - i});
    double breath = 0;
    for (std::size_t j = i - 3; j <= i + 3; ++j)
        breath = std::max(breath, frames[j].aperiodicity);
    if (i >= noteFirst + kSettleFrames && breath - usualBreath(frames, i - wide, runFirst) >= kBreathRise
        && level <= loudest(i - wide, i - 1) - kShallowDipDepth
        && level <= loudest(i + 1, i + wide) - kShallowDipDepth)
        return true;
    if (!deep)
        return false;
    const double smooth = smoothLevel(frames, i, runFirst, runLast);
    double smoothBefore = -200;
    double smoothAfter = -200;
    for (std::size_t j = (i > runFirst + 2 * kDipReach ? i - 2 * kDipReach : runFirst); j + 3 <= i; ++j)
        smoothBefore = std::max(smoothBefore, smoothLevel(frames, j, runFirst, runLast));
    for (std::size_t j = i + 3; j <= std::min(runLast, i + 2 * kDipReach); ++j)
        smoothAfter = std::max(smoothAfter, smoothLevel(frames, j, runFirst, runLast));
    return smooth <= smoothBefore - kBroadDipDepth && smooth <= smoothAfter - kBroadDipDepth;
}

// Cuts one voiced run into notes at held changes of pitch and at dips in level.
void splitRun(const std::vector<Frame>& frames, std::size_t runFirst, std::size_t runLast, std::vector<Segment>& out)
{
    std::size_t first = runFirst;
    bool startsAtDip = false;
    std::vector<double> recent;
    std::vector<double> smooth;
    for (std::size_t i = runFirst; i <= runLast; ++i)
        smooth.push_back(smoothLevel(frames, i, runFirst, runLast));
    // A swell: the smoothed level rises this far within kSwellFrames, from
    // where it starts. A new attack at an unchanged pitch swells like that; a
    // held note's tremolo, smoothed, does not.
    auto swellStart = [&](std::size_t i) -> std::size_t {
        if (i < runFirst + kSwellFrames)
            return 0;
        std::size_t low = i - kSwellFrames;
        for (std::size_t j = low; j <= i; ++j)
            if (smooth[j - runFirst] < smooth[low - runFirst])
                low = j;
        return smooth[i - runFirst] - smooth[low - runFirst] >= kSwell ? low : 0;
    };
    // A restart: the spectrum leaves its course at one moment, well beyond
    // how it wanders around there, while the pitch holds: the same note
    // struck or blown again with no gap. Flutter that leaves its course
    // every few hundredths of a second, as a whistle's does, never stands out.
    auto isRestart = [&](std::size_t i) {
        if (i < runFirst + kRestartAround || i + kRestartAround > runLast)
            return false;
        const double peak = frames[i].change;
        if (peak < kRestartLeast || std::abs(frames[i + kRestartPeak].pitch - frames[i - kRestartPeak].pitch) >= 0.5)
            return false;
        double others = 0;
        for (std::size_t j = i - kRestartAround; j <= i + kRestartAround; ++j) {
            const std::size_t distance = j > i ? j - i : i - j;
            // A burst of noise (a click, a knock on the microphone) is no restart.
            if (distance <= kRestartPeak && (frames[j].change > peak || frames[j].aperiodicity > kRestartNoise))
                return false;
            if (distance > kRestartPeak)
                others = std::max(others, frames[j].change);
        }
        if (peak < kRestartAbove * others)
            return false;
        std::vector<double> around;
        for (std::size_t j = (i > runFirst + kRestartUsual ? i - kRestartUsual : runFirst);
             j <= std::min(runLast, i + kRestartUsual); ++j)
            around.push_back(frames[j].change);
        return peak >= kRestartOverUsual * median(std::move(around));
    };
    for (std::size_t i = runFirst; i <= runLast; ++i) {
        if (i > first) {
            recent.clear();
            for (std::size_t j = (i - first > 100 ? i - 100 : first); j < i; ++j)
                recent.push_back(frames[j].pitch);
            const double ref = median(recent);
            const double off = frames[i].pitch - ref;
            bool held = std::abs(off) >= kPitchStep && i + kHeldFrames <= runLast + 1;
            for (std::size_t j = i; held && j < i + kHeldFrames; ++j) {
                const double o = frames[j].pitch - ref;
                held = std::abs(o) >= kPitchStep && (o > 0) == (off > 0);
            }
            const bool dip = i - first >= kShortestFrames && runLast + 1 - i >= kShortestFrames
                && isDip(frames, i, first, runFirst, runLast);
            if (!held && !dip) {
                // Where the same note starts again, if it does here; 0 if not.
                std::size_t again = 0;
                if (i >= first + kSettleFrames + kRestartLead && isRestart(i))
                    again = i - kRestartLead;
                else if (const std::size_t swell = swellStart(i); swell >= first + kSettleFrames && swellStart(i - 1) == 0)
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
                while (held && at > first + kShortestFrames && i - at < kGlideFrames
                       && (frames[at - 1].pitch - ref) * off > 0
                       && std::abs(frames[at - 1].pitch - ref) >= kGlideStart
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

bool glidesInto(const std::vector<Frame>& frames, const Segment* previous, const Segment& s, const Segment& next)
{
    if (next.first != s.last + 1 || next.afterDip || s.last + 1 - s.first >= 2 * kShortestFrames)
        return false;
    const double target = middlePitch(frames, next);
    const double pitch = middlePitch(frames, s);
    const double off = std::abs(pitch - target);
    const bool octaveSlip = std::abs(off - 12) < 1 || std::abs(off - 19) < 1 || std::abs(off - 24) < 1;
    // A slide from one note to the next that lingers on a step between.
    const bool between = previous != nullptr && previous->last + 1 == s.first && !s.afterDip
        && s.last + 1 - s.first < 3 * kShortestFrames / 2
        && (pitch - middlePitch(frames, *previous)) * (target - pitch) > 0;
    return octaveSlip || between
        || std::abs(frames[s.last].pitch - target) < std::abs(frames[s.first].pitch - target) - 0.5;
}

std::vector<Segment> findNotes(std::vector<Frame>& frames)
{
    cleanFrames(frames);
    std::vector<Segment> pieces;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced)
            continue;
        std::size_t last = i;
        while (last + 1 < frames.size() && frames[last + 1].voiced)
            ++last;
        splitRun(frames, i, last, pieces);
        i = last;
    }

    // A short piece gliding straight into the next note is that note's scoop.
    std::vector<Segment> merged;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Segment s = pieces[k];
        const Segment* previous = merged.empty() ? nullptr : &merged.back();
        while (k + 1 < pieces.size() && glidesInto(frames, previous, s, pieces[k + 1])) {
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
        while (s.last > s.first && frames[s.last].level < s.level - kTailDrop)
            --s.last;
        if (s.last + 1 - s.first < kShortestFrames)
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
    std::erase_if(notes, [&](const Segment& s) { return s.level < loudest - kFaintNote; });
    // A room's echo of the last notes, heard once a note stops, is much fainter than it.
    for (std::size_t k = 1; k < notes.size();) {
        const Segment& s = notes[k];
        const Segment& before = notes[k - 1];
        if (s.first <= before.last + kEchoGap && s.level < before.level - kEchoDrop)
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    }
    return notes;
}

// The composer's durations in 64ths of a whole note: 32 16 8 4 2 1, plain and dotted.
constexpr std::array<int, 12> kValues = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};

// How far the time heard is from a value, in octaves. Players detach notes
// and the tail is cut, so a note sounding up to 20 % short counts a third.
double soundMisfit(double heard, int value)
{
    const double d = std::abs(std::log2(heard / value));
    constexpr double kDetached = 0.322; // log2(1 / 0.8)
    if (heard >= value)
        return d;
    return d <= kDetached ? d / 3 : kDetached / 3 + 1.5 * (d - kDetached);
}

// The value nearest the time heard; for the time a note sounded, as
// soundMisfit() judges it.
int nearestValue(double sixtyFourths, int atMost = 96, bool sounded = false)
{
    int best = kValues[0];
    double bestDistance = 1e9;
    for (int v : kValues) {
        if (v > atMost)
            break;
        const double d = sounded ? soundMisfit(sixtyFourths, v) : std::abs(std::log2(sixtyFourths / v));
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    }
    return best;
}

// The value of a note and of the pause after it (0 for none), in 64ths,
// from the time to the next onset and the time the note sounded, both in
// 64ths. The interval has to add up; the sound decides where the note ends.
// Pauses much shorter than their note, and dotted values, are the rarer
// readings.
std::pair<int, int> noteAndPause(double interval, double sounded)
{
    // A pause is one value or two, as "2- 8-".
    static const std::vector<int> kPauses = [] {
        std::vector<int> pauses{0};
        for (int a : kValues)
            for (int b : kValues)
                if (b <= a && (b == a || std::find(pauses.begin(), pauses.end(), a + b) == pauses.end()))
                    pauses.push_back(b == a ? a : a + b);
        return pauses;
    }();
    std::pair<int, int> best{nearestValue(interval), 0};
    double bestCost = 1e9;
    for (int value : kValues) {
        for (int pause : kPauses) {
            if (pause > 0 && interval - sounded < 0.5 * pause)
                continue;
            double cost = 1.5 * std::abs(std::log2(interval / (value + pause))) + soundMisfit(sounded, value);
            if (value % 3 == 0)
                cost += 0.03;
            if (pause > 0)
                cost += 0.25 + (pause * 4 < value ? 0.2 : 0)
                    + (std::find(kValues.begin(), kValues.end(), pause) == kValues.end() ? 0.05 : 0)
                    + (pause % 3 == 0 ? 0.05 : 0);
            if (cost < bestCost) {
                bestCost = cost;
                best = {value, pause};
            }
        }
    }
    return best;
}

struct Timed {
    double onset = 0;
    double seconds = 0;
    double pitch = 0;
};

// A note's time to the next onset, and whether a pause lies between them:
// silence of a good share of that time, not just a detached note.
struct Interval {
    double seconds = 0;
    bool pause = false;
    bool last = false;
};

std::vector<Interval> intervals(const std::vector<Timed>& notes)
{
    std::vector<Interval> out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Interval in;
        in.last = i + 1 == notes.size();
        in.seconds = in.last ? notes[i].seconds : notes[i + 1].onset - notes[i].onset;
        in.pause = !in.last && in.seconds - notes[i].seconds > 0.2 * in.seconds;
        out.push_back(in);
    }
    return out;
}

// The tempo whose grid the note-to-note times fit best. Halving or doubling
// the tempo fits as well, with every value halved or doubled, so among those
// the one nearest a moderate 120 is taken.
double estimateTempo(const std::vector<Timed>& notes, const std::vector<Interval>& times)
{
    struct Sample {
        double seconds;
        double weight;
    };
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!times[i].pause && !times[i].last)
            samples.push_back({times[i].seconds, 1.0});
        else
            samples.push_back({notes[i].seconds, 0.5});
    }
    constexpr double kFit = 0.06;
    double bestTempo = kDefaultTempo;
    double bestScore = -1;
    for (double tempo = 25; tempo <= 900; tempo *= 1.002) {
        const double unit = 3.75 / tempo;
        double score = 0;
        for (const Sample& s : samples) {
            const double x = s.seconds / unit;
            if (x < 1.6 || x > 120)
                continue;
            const int value = nearestValue(x);
            const double d = std::abs(std::log2(x / value));
            // Dotted values are the rarer reading: without this, a tune of
            // plain eighths fits as well as dotted sixteenths at 3/4 the tempo.
            const double rarity = value % 3 == 0 ? 0.5 : 1.0;
            score += s.weight * rarity * std::exp(-d * d / (2 * kFit * kFit));
        }
        const double centre = std::log2(tempo / 120);
        score *= std::exp(-centre * centre / 2);
        if (score > bestScore) {
            bestScore = score;
            bestTempo = tempo;
        }
    }
    // Then the tempo at which the values read from first onset to last add
    // up to the time they took.
    const double unit = 3.75 / bestTempo;
    double heard = 0;
    double counted = 0;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        const auto [value, pause] = noteAndPause(times[i].seconds / unit, notes[i].seconds / unit);
        heard += times[i].seconds;
        counted += value + pause;
    }
    if (counted > 0)
        bestTempo = 3.75 * counted / heard;
    return std::clamp(bestTempo, double(kMinTempo), double(kMaxTempo));
}

// Hands each note much shorter than the tempo's sixteenths to a neighbour:
// to one of the same pitch, as a note cut in two; to a touching note after it
// that it slides into, as its attack; or to a touching note a step or two
// away, as a scoop; of two, the one nearer in pitch.
void absorbShortNotes(std::vector<Timed>& notes, double tempo)
{
    const double sixteenth = 15 / tempo;
    constexpr double kTouching = 0.03;
    constexpr double kSlideStep = 2.5;
    auto end = [](const Timed& n) { return n.onset + n.seconds; };
    for (std::size_t i = 0; i < notes.size();) {
        const Timed& n = notes[i];
        const double gapBefore = i > 0 ? n.onset - end(notes[i - 1]) : 1e9;
        const double gapAfter = i + 1 < notes.size() ? notes[i + 1].onset - end(n) : 1e9;
        const bool slide = gapBefore < kTouching && gapAfter < kTouching
            && (n.pitch - notes[i - 1].pitch) * (notes[i + 1].pitch - n.pitch) > 0;
        auto fits = [&](std::size_t other, double gap) {
            const double step = std::abs(notes[other].pitch - n.pitch);
            return step < 0.5 ? gap < sixteenth : gap < kTouching && (step < kSlideStep || (other > i && slide));
        };
        const bool before = gapBefore < 1e9 && fits(i - 1, gapBefore);
        const bool after = gapAfter < 1e9 && fits(i + 1, gapAfter);
        const bool intoAfter = after
            && (!before || slide || std::abs(notes[i + 1].pitch - n.pitch) < std::abs(notes[i - 1].pitch - n.pitch));
        const bool intoBefore = before && !intoAfter;
        if (n.seconds >= kShortestShare * sixteenth || !(intoBefore || intoAfter)) {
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

// Semitones above c1 after the tuning correction: a running reference
// follows a voice that drifts sharp or flat, a little with each note.
std::vector<int> semitones(const std::vector<Timed>& notes, int transpose)
{
    auto wrap = [](double x) { return x - std::round(x); };
    double sx = 0;
    double sy = 0;
    for (std::size_t i = 0; i < notes.size() && i < 8; ++i) {
        const double angle = 2 * 3.141592653589793 * wrap(notes[i].pitch);
        sx += std::cos(angle) * notes[i].seconds;
        sy += std::sin(angle) * notes[i].seconds;
    }
    double reference = std::atan2(sy, sx) / (2 * 3.141592653589793);
    std::vector<int> out;
    for (const Timed& n : notes) {
        const double rel = n.pitch - reference;
        const double rounded = std::round(rel);
        reference += 0.3 * (rel - rounded);
        out.push_back(static_cast<int>(rounded) - 72 + transpose);
    }

    // The whole-octave shift that puts the most note time into c1 to b3;
    // among shifts nearly as good, the smallest.
    std::vector<double> seconds;
    seconds.reserve(notes.size());
    for (const Timed& n : notes)
        seconds.push_back(n.seconds);
    const int shift = bestOctaveShift(out, seconds, kShiftTolerance);
    for (int& s : out)
        s = foldIntoRange(s + 12 * shift);
    return out;
}

void checkArguments(int tempo, int transpose)
{
    if (tempo != 0 && (tempo < kMinTempo || tempo > kMaxTempo))
        throw std::invalid_argument("tempo out of range");
    if (transpose < -kMaxTranspose || transpose > kMaxTranspose)
        throw std::invalid_argument("transposition out of range");
}

HeardMelody hear(std::vector<Frame> frames, int tempo, int transpose)
{
    const std::vector<Segment> segments = findNotes(frames);

    HeardMelody heard;
    heard.tempoEstimated = tempo == 0;
    if (segments.empty()) {
        heard.tune.tempo = tempo == 0 ? kDefaultTempo : tempo;
        return heard;
    }

    std::vector<Timed> notes;
    for (const Segment& s : segments) {
        const double onset = frames[s.first].time - kHop;
        notes.push_back({onset, frames[s.last].time + kHop / 2 - onset, s.pitch});
    }
    double start = tempo;
    if (tempo == 0) {
        start = estimateTempo(notes, intervals(notes));
        absorbShortNotes(notes, start);
        start = estimateTempo(notes, intervals(notes));
    }
    absorbShortNotes(notes, start);
    const std::vector<Interval> times = intervals(notes);
    heard.tune.tempo = static_cast<int>(std::lround(start));
    const std::vector<int> names = semitones(notes, transpose);

    // Seconds per 64th, following the player's rubato within limits.
    const double given = 3.75 / start;
    double unit = given;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Interval& in = times[i];
        int value = nearestValue(in.seconds / unit, 96, true);
        int pause = 0;
        if (!in.last)
            std::tie(value, pause) = noteAndPause(in.seconds / unit, notes[i].seconds / unit);
        if (!in.last && pause == 0) {
            const double ratio = std::clamp(in.seconds / (value * unit), 0.8, 1.25);
            unit = std::clamp(unit * std::pow(ratio, 0.1), given / 1.15, given * 1.15);
        }
        heard.tune.notes.emplace_back(static_cast<std::int8_t>(names[i]), static_cast<std::uint8_t>(value));
        heard.heard.push_back({notes[i].onset, notes[i].seconds, names[i]});
        while (pause >= 2) {
            const int part = *std::find_if(kValues.rbegin(), kValues.rend(), [&](int v) { return v <= pause; });
            heard.tune.notes.emplace_back(Note::kPause, static_cast<std::uint8_t>(part));
            pause -= part;
        }
    }
    return heard;
}

} // namespace

struct Transcriber::State {
    explicit State(double sampleRate) : pitch(sampleRate) {}
    audioin::PitchTracker pitch;
};

Transcriber::Transcriber(double sampleRate) : state_(std::make_unique<State>(sampleRate)) {}

Transcriber::~Transcriber() = default;

void Transcriber::add(std::span<const float> samples)
{
    state_->pitch.add(samples);
}

HeardMelody Transcriber::finish(int tempo, int transpose)
{
    checkArguments(tempo, transpose);
    return hear(state_->pitch.finish(), tempo, transpose);
}

HeardMelody transcribe(std::span<const float> samples, double sampleRate, int tempo, int transpose)
{
    checkArguments(tempo, transpose);
    return hear(audioin::trackPitch(samples, sampleRate), tempo, transpose);
}

} // namespace tavrena
