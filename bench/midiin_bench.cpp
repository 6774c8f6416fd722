// Reading a song of about 1 MiB with readSong(): its time, and the most
// memory it holds at once against the file's size.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "midisong.h"
#include "tavrena/midiin.h"

namespace {

// Heap bytes in use and their highest value, kept by the operators new and delete below. They are
// plain integers, so the figures hold only while one thread allocates.
std::size_t live = 0;
std::size_t peak = 0;

void ReadSong(benchmark::State& state)
{
    const std::string file = tavrena::bench::makeMidiSong(std::size_t{1} << 20);
    std::size_t tokens = 0;
    for (auto _ : state) {
        // Starting the peak at the current level leaves out earlier allocations, the file's own
        // string among them.
        peak = live;
        const std::size_t before = live;
        const tavrena::midiin::Song s = tavrena::midiin::readSong(file);
        tokens = s.tune.notes.size();
        state.counters["peak_memory_per_file_byte"] = static_cast<double>(peak - before) / static_cast<double>(file.size());
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(ReadSong)->Unit(benchmark::kMillisecond);

} // namespace

void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure here.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    // The usable size can be asked for again on delete, so both sides count the same amount.
    live += malloc_usable_size(p);
    peak = std::max(peak, live);
    return p;
}

void operator delete(void* p) noexcept
{
    if (p)
        live -= malloc_usable_size(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
