// The play key with a 1 MiB melody in the input box, through a private
// PulseAudio server: the time from the click to the first samples pulled by
// the sound server, and the memory while the melody plays. Prints figures;
// runs offscreen unless told otherwise.
//
//   play_bench [SECONDS]     how long to watch the memory; 10 by default

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "U_Main.h"
#include "application.h"
#include "melody.h"
#include "playing.h"
#include "soundserver.h"
#include "tavrena/melodyplayer.h"

namespace {

double ms(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    using tavrena::bench::memory;
    using tavrena::bench::playFor;
    constexpr int kRuns = 11;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    try {
        const auto server = serveThisProcess();
        tavrena::Application app(argc, argv);
        tavrena::setUpApplication(app);
        tavrena::TForm1 form;
        form.show();
        const std::string text = tavrena::bench::makeMelody(std::size_t{1} << 20, "\r\n");
        form.Memo1->setAnsiText(text);
        QWindow* window = form.windowHandle();
        const QPoint playKey = form.Image8->geometry().center();

        std::vector<double> clicks;
        std::vector<double> starts;
        for (int run = 0; run < kRuns; ++run) {
            QSignalSpy sounding(form.Player, &tavrena::MelodyPlayer::sounding);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(window, Qt::LeftButton, {}, playKey);
            clicks.push_back(ms(clock));
            if (!form.Player->isPlaying() || !sounding.wait(5000))
                throw std::runtime_error("the melody never started");
            starts.push_back(ms(clock));
            // The second click, which stops it, is never a double click.
            QTest::mouseClick(window, Qt::LeftButton, {}, playKey, 1000);
            if (form.Player->isPlaying())
                throw std::runtime_error("the second click did not stop the melody");
        }
        std::printf("1 MiB melody in the input box (%zu bytes), click to the first samples pulled, %d runs:\n",
                    text.size(), kRuns);
        std::printf("  first run (connects to the sound server): %.1f ms, of which the click's own work %.1f ms\n",
                    starts.front(), clicks.front());
        std::vector<double> rest(starts.begin() + 1, starts.end());
        std::vector<double> restClicks(clicks.begin() + 1, clicks.end());
        std::sort(rest.begin(), rest.end());
        std::sort(restClicks.begin(), restClicks.end());
        std::printf("  later runs: median %.1f ms, worst %.1f ms; the click's own work: median %.1f ms\n",
                    rest[rest.size() / 2], rest.back(), restClicks[restClicks.size() / 2]);

        const long before = memory().first;
        QTest::mouseClick(window, Qt::LeftButton, {}, playKey, 1000);
        std::printf("Memory while it plays (resident KiB): before the click %ld\n", before);
        for (int second = 1; second <= seconds; ++second) {
            playFor(1000);
            if (second <= 10 || second % 10 == 0)
                std::printf("  after %2d s: %ld\n", second, memory().first);
        }
        std::printf("  peak over the whole run: %ld\n", memory().second);
        if (!form.Player->isPlaying())
            throw std::runtime_error("the melody stopped early");
        form.Player->stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "play_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
