#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "melody.h"
#include "tavrena/convert.h"
#include "tavrena/outputtext.h"
#include "tavrena/streamconvert.h"
#include "storedlines.h"
#include "wholetext.h"

namespace {

using tavrena::bench::makeMelody;

// Melodies are generated once per size and line break and shared by every
// benchmark, so that only the conversion is timed.
const std::string& melody(std::size_t bytes, std::string_view lineBreak)
{
    static std::map<std::pair<std::size_t, std::string>, std::string> cache;
    auto key = std::make_pair(bytes, std::string(lineBreak));
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, makeMelody(bytes, lineBreak)).first;
    return found->second;
}

std::size_t tokensIn(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') +
                                    std::count(text.begin(), text.end(), '\n'));
}

void report(benchmark::State& state, std::string_view input)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokensIn(input)));
}

// The window's Convert: the whole text held in memory, the whole result too.
void BM_ConvertStoredLines(benchmark::State& state)
{
    const std::string& text = melody(static_cast<std::size_t>(state.range(0)), "\r\n");
    const tavrena::StoredLines lines(text);
    tavrena::OutputText output;
    for (auto _ : state) {
        tavrena::convert(lines, output);
        benchmark::DoNotOptimize(output.text().data());
    }
    if (output.text().empty())
        state.SkipWithError("nothing converted");
    report(state, text);
}
BENCHMARK(BM_ConvertStoredLines)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMicrosecond);

// The command line's path without the system calls: raw file bytes in read
// buffers, converted token by token as they come, and the output thrown away
// as writing to /dev/null would.
void BM_ConvertStream(benchmark::State& state)
{
    const std::string& bytes = melody(static_cast<std::size_t>(state.range(0)), "\n");
    for (auto _ : state) {
        std::size_t at = 0;
        const auto read = [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size() - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return n;
        };
        const auto write = [](std::string_view out) { benchmark::DoNotOptimize(out.data()); };
        tavrena::convertStream(read, write);
    }
    report(state, bytes);
}
BENCHMARK(BM_ConvertStream)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMicrosecond);

// Loading a file into the input box: every line break made CR LF.
void BM_ReadText(benchmark::State& state)
{
    const std::string& bytes = melody(static_cast<std::size_t>(state.range(0)), "\n");
    for (auto _ : state) {
        std::string text = tavrena::readText(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadText)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMicrosecond);

} // namespace
