#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "melody.h"
#include "tavrena/convert.h"
#include "tavrena/outputtext.h"
#include "tavrena/textfile.h"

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

// Passes the converted text on in blocks and throws it away, as writing to
// /dev/null would.
class DiscardingOutput : public tavrena::OutputText {
public:
    DiscardingOutput() : OutputText(std::size_t{1} << 16) {}

private:
    void drain(std::string_view pending) override { benchmark::DoNotOptimize(pending.data()); }
};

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
// buffers, cut into lines as they come, converted line by line, drained.
void BM_ConvertStreaming(benchmark::State& state)
{
    const std::string& bytes = melody(static_cast<std::size_t>(state.range(0)), "\n");
    const std::size_t chunk = std::size_t{1} << 16;
    for (auto _ : state) {
        DiscardingOutput output;
        tavrena::Scan scan;
        tavrena::LineSplitter splitter;
        auto convertOne = [&](std::string_view line) { tavrena::convertLine(line, scan, output); };
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            splitter.feed(std::string_view(bytes).substr(at, chunk), convertOne);
        if (!splitter.finish().empty())
            convertOne(splitter.finish());
        output.flush();
        benchmark::DoNotOptimize(scan.number.text().data());
    }
    report(state, bytes);
}
BENCHMARK(BM_ConvertStreaming)->Arg(1 << 16)->Arg(1 << 24)->Unit(benchmark::kMicrosecond);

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
