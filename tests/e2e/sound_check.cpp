// Checks a recording of what a sound server played: 16-bit little-endian
// mono samples at 22,050 Hz, as parec --format=s16le --rate=22050 --raw
// writes them. Each check reads the samples from byte FROM on and exits 0
// when it holds, 1 (saying why) when it does not, 2 on a usage error.
//
//   sound_check tones FILE FROM 880:0.6 2093:0.6 0:1.2
//       from its first loud sample, the tones in order, each at its
//       frequency within 1 % and lasting its seconds within 0.06 s, then
//       silence to the end, at least the last one's seconds of it
//   sound_check heard FILE FROM SECONDS
//       sound, and at least SECONDS recorded since its first loud sample
//   sound_check silent FILE FROM
//       no sound at all
//   sound_check onset FILE FROM SECONDS
//       sound that begins at most SECONDS after byte FROM; prints when it
//       began, in seconds after FROM
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "samples.h"

namespace {

using tavrena::test::firstLoud;
using tavrena::test::kLoud;
using tavrena::test::loudest;

constexpr double kRate = 22050;
// Quieter than this throughout is silence.
constexpr int kQuiet = kLoud / 10;
// The length of a window the pitch is measured over: 20 ms.
constexpr std::size_t kWindow = 441;

std::vector<std::int16_t> readSamples(const char* path, long from)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples;
    for (std::size_t i = static_cast<std::size_t>(std::max(0L, from)) & ~std::size_t{1}; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                    static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    return samples;
}

double pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    return tavrena::test::pitch(s, from, to, kRate);
}

struct Tone {
    double frequency;
    double seconds;
    // The windows the run holds, whose pitches frequency is the mean of.
    int windows = 1;
};

// The recording from its first loud sample cut into runs of 20 ms windows
// of one pitch; silence is pitch 0. A window that straddles a change of
// pitch belongs to neither run and is dropped. A run's pitch is the mean of
// its windows', so that a first window that catches the tone's attack does
// not stand for the whole tone.
std::vector<Tone> tonesOf(const std::vector<std::int16_t>& s)
{
    std::vector<Tone> runs;
    for (std::size_t at = firstLoud(s); at + kWindow <= s.size(); at += kWindow) {
        const double f = loudest(s, at, at + kWindow) < kQuiet ? 0 : pitch(s, at, at + kWindow);
        if (!runs.empty() && std::abs(f - runs.back().frequency) <= runs.back().frequency * 0.03) {
            Tone& run = runs.back();
            run.frequency += (f - run.frequency) / ++run.windows;
            run.seconds += kWindow / kRate;
            continue;
        }
        if (!runs.empty() && runs.back().seconds <= kWindow / kRate)
            runs.pop_back();
        runs.push_back({f, kWindow / kRate});
    }
    return runs;
}

int usage()
{
    std::fputs("usage: sound_check tones FILE FROM FREQ:SECONDS... 0:SECONDS\n"
               "       sound_check heard FILE FROM SECONDS\n"
               "       sound_check silent FILE FROM\n"
               "       sound_check onset FILE FROM SECONDS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string check = argv[1];
    const std::vector<std::int16_t> s = readSamples(argv[2], std::atol(argv[3]));
    const std::size_t onset = firstLoud(s);

    if (check == "silent" && argc == 4) {
        if (onset == s.size())
            return 0;
        const std::size_t last = tavrena::test::pastLastLoud(s);
        std::printf("sound from %.3f s to %.3f s in, at %d\n", static_cast<double>(onset) / kRate,
                    static_cast<double>(last) / kRate, loudest(s, 0, s.size()));
        return 1;
    }
    if (check == "heard" && argc == 5) {
        const double heard = static_cast<double>(s.size() - onset) / kRate;
        if (onset < s.size() && heard >= std::atof(argv[4]))
            return 0;
        std::printf(onset == s.size() ? "no sound yet\n" : "%.3f s recorded since the sound began\n", heard);
        return 1;
    }
    if (check == "onset" && argc == 5) {
        if (onset == s.size()) {
            std::printf("no sound yet\n");
            return 1;
        }
        const double after = static_cast<double>(onset) / kRate;
        std::printf("%.3f\n", after);
        return after <= std::atof(argv[4]) ? 0 : 1;
    }
    if (check != "tones")
        return usage();

    std::vector<Tone> expected;
    for (int i = 4; i < argc; ++i) {
        double f = 0;
        double seconds = 0;
        if (std::sscanf(argv[i], "%lf:%lf", &f, &seconds) != 2)
            return usage();
        expected.push_back({f, seconds});
    }
    const std::vector<Tone> got = tonesOf(s);
    if (expected.empty() || expected.back().frequency != 0)
        return usage();
    bool ok = got.size() == expected.size() && got.back().frequency == 0 && got.back().seconds >= expected.back().seconds;
    for (std::size_t i = 0; ok && i + 1 < expected.size(); ++i)
        ok = std::abs(got[i].frequency - expected[i].frequency) <= expected[i].frequency * 0.01 &&
             std::abs(got[i].seconds - expected[i].seconds) <= 0.06;
    if (ok)
        return 0;
    std::printf("heard:");
    for (const Tone& t : got)
        t.frequency == 0 ? std::printf(" silence %.3f s;", t.seconds) : std::printf(" %.1f Hz %.3f s;", t.frequency, t.seconds);
    std::printf("\n");
    return 1;
}
