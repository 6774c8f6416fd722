#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "melody.h"
#include "playing.h"
#include "soundserver.h"
#include "tavrena/melodyplayer.h"

int main(int argc, char** argv)
{
    using tavrena::bench::memory;
    using tavrena::bench::playFor;
    constexpr int kRuns = 11;
    constexpr int kPlayMs = 10000;
    try {
        const auto server = serveThisProcess();
        QCoreApplication app(argc, argv);
        const std::string text = tavrena::bench::makeMelody(std::size_t{1} << 20);
        const QByteArray melody = QByteArray::fromStdString(text);

        tavrena::MelodyPlayer player;
        std::vector<double> starts;
        for (int run = 0; run < kRuns; ++run) {
            QSignalSpy sounding(&player, &tavrena::MelodyPlayer::sounding);
            QElapsedTimer clock;
            clock.start();
            player.play(melody);
            if (!sounding.wait(5000))
                throw std::runtime_error("the melody never started");
            starts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            player.stop();
        }
        std::printf("1 MiB melody (%zu bytes), play() to the first samples pulled, %d runs:\n", text.size(), kRuns);
        std::printf("  first run (connects to the sound server): %.1f ms\n", starts.front());
        std::vector<double> rest(starts.begin() + 1, starts.end());
        std::sort(rest.begin(), rest.end());
        std::printf("  later runs: median %.1f ms, worst %.1f ms\n", rest[rest.size() / 2], rest.back());

        const long before = memory().first;
        player.play(melody);
        std::printf("Memory while it plays (resident KiB): before play() %ld\n", before);
        for (int second = 1; second <= kPlayMs / 1000; ++second) {
            playFor(1000);
            std::printf("  after %2d s: %ld\n", second, memory().first);
        }
        std::printf("  peak over the whole run: %ld\n", memory().second);
        player.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playback_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
