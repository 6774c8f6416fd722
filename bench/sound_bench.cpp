#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/resource.h>

#include "tavrena/melody.h"
#include "tavrena/nokia.h"
#include "tavrena/render.h"
#include "tavrena/wav.h"

namespace {

using namespace tavrena;

constexpr int kNotes = 10000;

// A ringtone-like melody of kNotes tokens, 16 a line: mostly quarters,
// eighths and sixteenths over three octaves, some dotted, some sharp, one in
// ten a pause; over an hour of sound at the default tempo. The same every run.
const std::string& melody()
{
    static const std::string text = [] {
        static constexpr std::string_view kDurations[] = {"4", "8", "8", "8", "16", "16", "4.", "8.", "2", "32"};
        static constexpr std::string_view kPitches[] = {"c", "#c", "d", "#d", "e", "f", "#f", "g", "#g", "a", "#a", "b"};
        std::uint32_t state = 12345;
        auto next = [&](std::uint32_t below) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % below;
        };
        std::string out;
        for (int i = 0; i < kNotes; ++i) {
            out += kDurations[next(std::size(kDurations))];
            if (next(10) == 0)
                out += "-";
            else
                out += std::string(kPitches[next(12)]) + static_cast<char>('1' + next(3));
            out += (i % 16 == 15) ? "\n" : " ";
        }
        return out;
    }();
    return text;
}

struct Collect final : MelodyHandler {
    void note(Note n) override { length += n.sixtyFourths; }
    void error(std::size_t, std::size_t, std::string_view) override { ++refused; }
    std::uint64_t length = 0;
    std::uint64_t refused = 0;
};

struct Play final : MelodyHandler {
    explicit Play(MelodyRenderer& r) : renderer(r) {}
    void note(Note n) override { renderer.play(n); }
    void error(std::size_t, std::size_t, std::string_view) override {}
    MelodyRenderer& renderer;
};

// Stands for the file: counts the bytes, so that nothing is optimised away.
struct Discard final : ByteSink {
    void write(std::string_view bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        size += bytes.size();
    }
    std::uint64_t size = 0;
};

std::uint64_t measure(std::string_view text)
{
    Collect collect;
    NokiaReader scanner(collect);
    scanner.feed(text);
    scanner.finish();
    if (collect.refused != 0)
        throw Error("the generated melody has a token that is not a note");
    return collect.length;
}

// What tavrena-convert --wav does with a 10,000-note file, but writing to
// memory: both passes, the strict reading and the rendering.
void BM_RenderTenThousandNotes(benchmark::State& state)
{
    const int tempo = static_cast<int>(state.range(0));
    const std::string& text = melody();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Discard sink;
        const std::uint64_t length = measure(text);
        MelodyRenderer renderer(sink, tempo, length);
        Play play(renderer);
        NokiaReader scanner(play);
        scanner.feed(text);
        scanner.finish();
        renderer.finish();
        bytes = sink.size;
    }
    const double seconds = static_cast<double>(bytes - 44) / 2 / kSampleRate;
    state.counters["audio_s"] = seconds;
    state.counters["wav_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["notes/s"] = benchmark::Counter(kNotes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["realtime_x"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderTenThousandNotes)->Arg(kDefaultTempo)->Arg(200)->Unit(benchmark::kMillisecond);

// The strict reading alone, the pass made over the whole input before a
// byte of sound is written.
void BM_StrictReading(benchmark::State& state)
{
    const std::string& text = melody();
    for (auto _ : state)
        benchmark::DoNotOptimize(measure(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["notes/s"] = benchmark::Counter(kNotes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StrictReading)->Unit(benchmark::kMicrosecond);

long peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 300 MiB melody on one line, read 64 KiB at a time as tavrena-convert
// reads: memory must not grow with the line.
void BM_StrictReadingOneLine(benchmark::State& state)
{
    constexpr std::size_t kChunk = std::size_t{64} << 10;
    constexpr std::size_t kChunks = 300 * 16;
    std::string chunk;
    while (chunk.size() < kChunk)
        chunk += "8#c2 4.- 16e3 ";
    chunk.resize(kChunk);  // tokens cut across chunks as well
    const long before = peakResidentKiB();
    for (auto _ : state) {
        Collect collect;
        NokiaReader scanner(collect);
        for (std::size_t i = 0; i < kChunks; ++i)
            scanner.feed(chunk);
        scanner.finish();
        benchmark::DoNotOptimize(collect.length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
    state.counters["peak_growth_KiB"] = static_cast<double>(peakResidentKiB() - before);
}
BENCHMARK(BM_StrictReadingOneLine)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
