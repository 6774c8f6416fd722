#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "U_Main.h"
#include "application.h"
#include "melody.h"
#include "tavrena/convert.h"
#include "tavrena/outputtext.h"
#include "storedlines.h"

namespace {

using tavrena::TForm1;

constexpr std::size_t kMelodyBytes = std::size_t{1} << 20;
constexpr std::size_t kTypicalBytes = std::size_t{2} << 10;

struct Window {
    TForm1 form;
    std::string melody = tavrena::bench::makeMelody(kMelodyBytes, "\r\n");

    Window()
    {
        form.show();
        form.activateWindow();
        while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form.Memo1->setAnsiText(melody);
        QCoreApplication::processEvents();
    }
};

Window& window()
{
    static Window w;
    return w;
}

std::string outputOf(const std::string& melody)
{
    tavrena::OutputText output;
    tavrena::convert(tavrena::StoredLines(melody), output);
    return std::string(output.text());
}

void counters(benchmark::State& state, std::size_t bytes)
{
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ConvertShown(benchmark::State& state)
{
    Window& w = window();
    for (auto _ : state) {
        w.form.Image4Click();
        QCoreApplication::processEvents();
    }
    const std::string output = w.form.Memo2->ansiText();
    state.counters["notes"] = static_cast<double>(std::count(output.begin(), output.end(), '\n'));
    counters(state, w.melody.size());
}

// A melody as long as people write them.
void BM_ConvertTypical(benchmark::State& state)
{
    Window& w = window();
    const std::string melody = tavrena::bench::makeMelody(kTypicalBytes, "\r\n");
    w.form.Memo1->setAnsiText(melody);
    for (auto _ : state) {
        w.form.Image4Click();
        QCoreApplication::processEvents();
    }
    counters(state, melody.size());
    w.form.Memo1->setAnsiText(w.melody);
}

// Reading the input box's shown lines for Convert, with the shortcut that
// takes a line whole when wrapping cannot change its tokens (1), and with
// every line laid out (0): what the shortcut saves. The text is set again
// before each run, which drops the layouts.
void BM_ShownLines(benchmark::State& state)
{
    Window& w = window();
    for (auto _ : state) {
        state.PauseTiming();
        w.form.Memo1->setAnsiText(w.melody);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const tavrena::ShownLines lines(*w.form.Memo1, state.range(0) != 0);
        benchmark::DoNotOptimize(lines.count());
    }
    counters(state, w.melody.size());
}

void BM_SetOutputText(benchmark::State& state)
{
    Window& w = window();
    const std::string output = outputOf(w.melody);
    for (auto _ : state) {
        w.form.Memo2->setAnsiText(output);
        QCoreApplication::processEvents();
    }
    counters(state, output.size());
}

// The largest melody file the input box takes.
void BM_LoadAtCapacity(benchmark::State& state)
{
    Window& w = window();
    QTemporaryDir dir;
    const QString path = dir.filePath("large.txt");
    const std::string melody = tavrena::bench::makeMelody(TForm1::kMemoCapacity, "\r\n");
    std::ofstream(path.toStdString(), std::ios::binary) << melody;
    for (auto _ : state) {
        w.form.loadFromFile(path);
        QCoreApplication::processEvents();
    }
    counters(state, melody.size());
    w.form.Memo1->setAnsiText(w.melody);
}

BENCHMARK(BM_ConvertShown)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertTypical)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SetOutputText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShownLines)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(0)->MinTime(1.0);
BENCHMARK(BM_LoadAtCapacity)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
