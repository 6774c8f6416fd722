/*
 * Measures 16-bit samples: their peak, where the loud part starts and ends, and their pitch from
 * rising zero crossings.
 */
#include "samples.h"

#include <algorithm>
#include <cstdlib>

namespace tavrena::test {
namespace {

bool loud(std::int16_t v)
{
    // Widened to int, as the magnitude of -32768 does not fit in 16 bits.
    return std::abs(int{v}) > kLoud;
}

} // namespace

int loudest(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    int m = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        m = std::max(m, std::abs(int{s[i]}));
    return m;
}

std::size_t firstLoud(const std::vector<std::int16_t>& s)
{
    // Gives s.size() when nothing is loud, where pastLastLoud gives 0.
    return static_cast<std::size_t>(std::find_if(s.begin(), s.end(), loud) - s.begin());
}

std::size_t pastLastLoud(const std::vector<std::int16_t>& s)
{
    return static_cast<std::size_t>(s.rend() - std::find_if(s.rbegin(), s.rend(), loud));
}

double pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, double rate)
{
    double first = -1;
    double last = -1;
    // Starts at -1 because n crossings enclose n - 1 periods.
    int periods = -1;
    for (std::size_t i = from; i + 1 < std::min(to, s.size()); ++i) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            // A straight line between the samples places the crossing: -100 then 300 puts it at i
            // + 0.25.
            const double at = static_cast<double>(i) + s[i] / static_cast<double>(s[i] - s[i + 1]);
            if (first < 0)
                first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0;
}

} // namespace tavrena::test
