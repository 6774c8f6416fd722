#include "tavrena/rhythm.h"

#include "rhythmtable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tavrena::rhythm {

namespace {

// The tempo is followed in steps of 2 %, from kMinTempo to kMaxTempo.
constexpr double kTempoStep = 1.02;
const int kTempos = static_cast<int>(std::ceil(std::log(double(kMaxTempo) / kMinTempo) / std::log(kTempoStep))) + 1;
constexpr double kSecondsPer64thAtOneBpm = 60.0 / 16; // a quarter is 16 64ths
// Each note is decided once this many later notes are seen.
constexpr std::size_t kLag = 48;
// States this far above the best are not followed.
constexpr double kBeam = 40;
// A silence longer than four whole notes is written as four.
constexpr int kLongestPause = 4 * 64;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double tempoOf(int k)
{
    return kMinTempo * std::pow(kTempoStep, k);
}

// A pause: its length in 64ths and what its writing costs.
struct Pause {
    int length = 0;
    double cost = 0;
};

// Every pause up to kLongestPause that one to three composer lengths make,
// costed as its parts, the cheapest way, each part after the first as a
// pause token that follows another.
const std::vector<Pause>& pauses()
{
    static const std::vector<Pause> table = [] {
        std::array<double, kLongestPause + 1> best;
        best.fill(kInfinity);
        for (int a = 0; a < kLengths; ++a) {
            const double first = kPauseLengthCost[a] + kPausePartCost[0];
            const int la = kLengthValues[a];
            best[la] = std::min(best[la], first);
            for (int b = 0; b <= a; ++b) {
                const int lb = la + kLengthValues[b];
                if (lb <= kLongestPause)
                    best[lb] = std::min(best[lb], first + kPausePartCost[1] + kPauseLengthCost[b]);
                for (int c = 0; c <= b; ++c) {
                    const int lc = lb + kLengthValues[c];
                    if (lc <= kLongestPause)
                        best[lc] = std::min(best[lc], first + 2 * kPausePartCost[1] + kPauseLengthCost[b] + kPauseLengthCost[c]);
                }
            }
        }
        std::vector<Pause> out;
        for (int l = 2; l <= kLongestPause; ++l)
            if (best[l] < kInfinity)
                out.push_back({l, best[l]});
        return out;
    }();
    return table;
}

// One way to write a note and what follows it before the next onset.
struct Reading {
    std::uint8_t value = 0; // index in kLengthValues
    std::uint16_t pause = 0; // 1 + index in pauses(), 0 for none
    double cost = 0;         // the fit of the times, the place left out
};

struct Back {
    std::uint16_t from = 0;
    std::uint8_t value = 0;
    std::uint16_t pause = 0;
};

class Writer {
public:
    // Around `tempo`, or over every tempo for 0; the tempo written is the one
    // found when `find`, else `tempo`.
    Writer(std::span<const TimedNote> notes, int tempo, bool find, const Parameters& p)
        : notes_(notes), tempo_(tempo), find_(find), p_(p)
    {
        if (tempo == 0) {
            lowest_ = 0;
            highest_ = kTempos - 1;
        } else {
            const double step = std::log(kTempoStep);
            const double at = std::log(tempo / double(kMinTempo)) / step;
            const double room = std::log1p(p.givenTempoRoom) / step;
            lowest_ = std::clamp(static_cast<int>(std::ceil(at - room)), 0, kTempos - 1);
            highest_ = std::clamp(static_cast<int>(std::floor(at + room)), lowest_, kTempos - 1);
        }
        states_ = (highest_ - lowest_ + 1) * kCycle;
    }

    Written run()
    {
        std::vector<double> cost(static_cast<std::size_t>(states_), 0.0);
        if (tempo_ != 0) {
            // The tune starts at the tempo given: each step away from it
            // costs as a step of drift does.
            const double at = std::log(tempo_ / double(kMinTempo)) / std::log(kTempoStep);
            for (int k = lowest_; k <= highest_; ++k)
                for (int place = 0; place < kCycle; ++place)
                    cost[index(k, place)] = p_.tempoDrift * std::abs(k - at);
        } else {
            for (int k = lowest_; k <= highest_; ++k) {
                const double off = (std::log2(tempoOf(k)) - kTempoMeanOctaves) / kTempoSpreadOctaves;
                for (int place = 0; place < kCycle; ++place)
                    cost[index(k, place)] = p_.tempoPriorWeight * off * off / 2;
            }
        }
        std::vector<std::vector<Back>> ring(kLag, std::vector<Back>(static_cast<std::size_t>(states_)));
        std::vector<double> next(static_cast<std::size_t>(states_));
        decided_.assign(notes_.size(), {});
        std::size_t committed = 0;
        for (std::size_t i = 0; i + 1 < notes_.size(); ++i) {
            step(i, cost, next, ring[(i + 1) % kLag]);
            std::swap(cost, next);
            if (i + 1 >= kLag) {
                const std::size_t best = bestState(cost);
                trace(ring, i + 1, best, i + 1 - kLag, i + 1 - kLag);
                committed = i + 2 - kLag;
            }
        }
        // The last note: only how long it sounded tells its length.
        const std::size_t last = notes_.size() - 1;
        std::vector<std::uint8_t> lastValue(static_cast<std::size_t>(states_), 0);
        for (int k = lowest_; k <= highest_; ++k) {
            const double unit = kSecondsPer64thAtOneBpm / tempoOf(k);
            for (int place = 0; place < kCycle; ++place) {
                double& c = cost[index(k, place)];
                if (c == kInfinity)
                    continue;
                double least = kInfinity;
                for (int v = 0; v < kLengths; ++v) {
                    const double fit = soundCost(sounded(last), kLengthValues[v] * unit) * notes_[last].sure
                        + p_.priorWeight * kLengthCost[place][v];
                    if (fit < least) {
                        least = fit;
                        lastValue[index(k, place)] = static_cast<std::uint8_t>(v);
                    }
                }
                c += least;
            }
        }
        const std::size_t best = bestState(cost);
        if (committed < last)
            trace(ring, last, best, committed, last - 1);
        decided_[last] = {lastValue[best], 0, 0};
        return written(best);
    }

private:
    std::size_t index(int k, int place) const { return static_cast<std::size_t>((k - lowest_) * kCycle + place); }
    double sounded(std::size_t i) const { return std::max(1e-3, notes_[i].end - notes_[i].onset); }

    // A note written `written` seconds long that sounded `heard`, with a
    // pause after it or as the last: a little shorter is usual, longer rare.
    double soundCost(double heard, double written) const
    {
        const double x = std::log2(heard / written);
        const double spread = x > 0 ? p_.ringSpread : p_.shortSpread;
        return x * x / (2 * spread * spread);
    }

    // A note held to the next onset, `written` seconds, that sounded `heard`.
    double holdCost(double heard, double written) const
    {
        const double x = std::log2(heard / (p_.heldShare * written));
        return x < 0 ? x * x / (2 * p_.detachSpread * p_.detachSpread) : 0;
    }

    // The readings of note i worth following at tempo k, with the fit of their times.
    void readings(std::size_t i, int k, std::vector<Reading>& out) const
    {
        out.clear();
        const double unit = kSecondsPer64thAtOneBpm / tempoOf(k);
        const double heard = sounded(i);
        // A silence beyond the longest pause is cut to it, and a time beyond
        // the longest note and pause to those; onsets nearer than a 32nd are
        // read as a 32nd apart.
        const double longest = (kLengthValues[kLengths - 1] + kLongestPause) * unit;
        const double interval = std::clamp(std::min(notes_[i + 1].onset - notes_[i].onset, heard + kLongestPause * unit),
                                           kLengthValues[0] * unit, longest);
        const double jitter = p_.timingJitter / interval;
        const double spread2 = p_.timingSpread * p_.timingSpread + jitter * jitter;
        const double reach = 3 * std::sqrt(spread2);
        const double sure = std::min(notes_[i].sure, notes_[i + 1].sure);
        const double lo = interval / unit * std::exp(-reach);
        const double hi = interval / unit * std::exp(reach);
        const auto timeCost = [&](int total) {
            const double e = std::log(interval / (total * unit));
            return e * e / (2 * spread2) * sure;
        };
        const std::vector<Pause>& table = pauses();
        for (int v = 0; v < kLengths; ++v) {
            const int value = kLengthValues[v];
            if (value > hi)
                break;
            if (value >= lo)
                out.push_back({static_cast<std::uint8_t>(v), 0,
                               timeCost(value) + holdCost(heard, value * unit) * sure + kPauseAfterCost[0] * p_.priorWeight});
            const double sound = soundCost(heard, value * unit) * sure;
            if (sound > 8)
                continue;
            for (std::size_t q = 0; q < table.size(); ++q) {
                const int total = value + table[q].length;
                if (total < lo)
                    continue;
                if (total > hi)
                    break;
                out.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint16_t>(q + 1),
                               timeCost(total) + sound + (kPauseAfterCost[1] + table[q].cost) * p_.priorWeight});
            }
        }
    }

    void step(std::size_t i, const std::vector<double>& cost, std::vector<double>& next, std::vector<Back>& back) const
    {
        std::fill(next.begin(), next.end(), kInfinity);
        const double best = *std::min_element(cost.begin(), cost.end());
        const std::vector<Pause>& table = pauses();
        std::vector<Reading> options;
        for (int k = lowest_; k <= highest_; ++k) {
            bool any = false;
            for (int place = 0; place < kCycle && !any; ++place)
                any = cost[index(k, place)] <= best + kBeam;
            if (!any)
                continue;
            readings(i, k, options);
            for (int place = 0; place < kCycle; ++place) {
                const double here = cost[index(k, place)];
                if (here > best + kBeam)
                    continue;
                for (const Reading& r : options) {
                    const int pause = r.pause ? table[r.pause - 1].length : 0;
                    const int to = (place + kLengthValues[r.value] + pause) % kCycle;
                    const double c = here + r.cost + p_.priorWeight * kLengthCost[place][r.value];
                    for (int d = -1; d <= 1; ++d) {
                        const int k2 = k + d;
                        if (k2 < lowest_ || k2 > highest_)
                            continue;
                        const double total = c + (d != 0 ? p_.tempoDrift : 0);
                        const std::size_t s = index(k2, to);
                        if (total < next[s]) {
                            next[s] = total;
                            back[s] = {static_cast<std::uint16_t>(index(k, place)), r.value, r.pause};
                        }
                    }
                }
            }
        }
    }

    std::size_t bestState(const std::vector<double>& cost) const
    {
        return static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    }

    // Follows the back pointers from state `state` at note `at` and records
    // the readings of notes from `first` to `upTo`.
    void trace(const std::vector<std::vector<Back>>& ring, std::size_t at, std::size_t state, std::size_t first,
               std::size_t upTo)
    {
        for (std::size_t t = at; t > first; --t) {
            const Back& b = ring[t % kLag][state];
            if (t - 1 <= upTo)
                decided_[t - 1] = {b.value, b.pause, 0};
            state = b.from;
        }
    }

    Written written(std::size_t finalState) const
    {
        Written out;
        const std::vector<Pause>& table = pauses();
        // The tempo that fits the onsets to their places as written, by
        // least squares, so a player's sway and a length read wrong here and
        // there move it little.
        double place = 0;
        double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            const Reading& r = decided_[i];
            out.noteAt.push_back(out.tune.notes.size());
            const int value = kLengthValues[r.value];
            out.tune.notes.emplace_back(static_cast<std::int8_t>(notes_[i].semitone), static_cast<std::uint8_t>(value));
            int pause = r.pause ? table[r.pause - 1].length : 0;
            sumX += place;
            sumY += notes_[i].onset;
            sumXX += place * place;
            sumXY += place * notes_[i].onset;
            place += value + pause;
            while (pause >= 2) {
                const std::uint8_t part = lengthWithin(static_cast<unsigned>(pause));
                out.tune.notes.emplace_back(Note::kPause, part);
                pause -= part;
            }
        }
        if (!find_) {
            out.tune.tempo = tempo_;
        } else {
            double tempo = tempoOf(lowest_ + static_cast<int>(finalState) / kCycle);
            const double n = static_cast<double>(notes_.size());
            const double spread = sumXX - sumX * sumX / n;
            const double slope = spread > 0 ? (sumXY - sumX * sumY / n) / spread : 0;
            if (slope > 0)
                tempo = kSecondsPer64thAtOneBpm / slope;
            out.tune.tempo = clampedTempo(std::lround(tempo));
        }
        return out;
    }

    std::span<const TimedNote> notes_;
    int tempo_;
    bool find_;
    const Parameters& p_;
    int lowest_ = 0;
    int highest_ = 0;
    int states_ = 0;
    std::vector<Reading> decided_;
};

} // namespace

std::uint8_t lengthWithin(unsigned sixtyFourths)
{
    for (unsigned l = std::min(sixtyFourths, 96u); l >= 2; --l) {
        if (lengthOf(static_cast<std::uint8_t>(l)) && sixtyFourths - l != 1)
            return static_cast<std::uint8_t>(l);
    }
    return 2;
}

Written write(std::span<const TimedNote> notes, int tempo, const Parameters& parameters)
{
    if (notes.empty())
        throw std::invalid_argument("no notes to write");
    if (tempo != 0)
        checkTempo(tempo);
    if (tempo != 0)
        return Writer(notes, tempo, false, parameters).run();
    // A tune fits as well at twice or half the tempo with every length
    // halved or doubled, and the lengths' statistics barely tell them
    // apart: of those tempos, the one nearest the usual tempo of tunes.
    Written found = Writer(notes, 0, true, parameters).run();
    const double octaves = std::log2(found.tune.tempo) - kTempoMeanOctaves;
    const int shift = static_cast<int>(std::lround(-octaves));
    if (shift == 0)
        return found;
    const int moved = static_cast<int>(std::lround(std::ldexp(found.tune.tempo, shift)));
    if (moved < kMinTempo || moved > kMaxTempo)
        return found;
    return Writer(notes, moved, true, parameters).run();
}

} // namespace tavrena::rhythm
