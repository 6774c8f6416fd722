#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "soundserver.h"
#include "tavrena/melodyplayer.h"

using namespace tavrena;

namespace {

constexpr int kRate = 22050;
// Louder than this is sound; the melody plays at about 9,800.
constexpr int kLoud = 1000;

std::size_t seconds(double s)
{
    return static_cast<std::size_t>(s * kRate);
}

int loudest(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    int m = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        m = std::max(m, std::abs(int{s[i]}));
    return m;
}

// The tone's frequency from its rising zero crossings.
double pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    double first = -1;
    double last = -1;
    int periods = -1;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            const double at = static_cast<double>(i) + s[i] / static_cast<double>(s[i] - s[i + 1]);
            if (first < 0)
                first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * kRate / (last - first) : 0;
}

} // namespace

class PlaybackEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        try {
            server_ = std::make_unique<SoundServer>();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        qputenv("PULSE_SERVER", server_->address().toUtf8());
    }

    void cleanupTestCase() { server_.reset(); }

    void playsEachNoteAtItsPitchThenFallsSilent()
    {
        SoundServer::Recording recording(*server_);
        QVERIFY(recording.waitFor(seconds(0.1)));
        MelodyPlayer player;
        QSignalSpy finished(&player, &MelodyPlayer::finished);
        player.play("4a1 4c3 4-");
        QVERIFY(player.isPlaying());
        QVERIFY(finished.wait(10000));
        QVERIFY(!player.isPlaying());
        QVERIFY(recording.waitFor(recording.size() + seconds(0.3)));

        const std::vector<std::int16_t> s = recording.samples();
        const auto onset = static_cast<std::size_t>(
            std::find_if(s.begin(), s.end(), [](std::int16_t v) { return std::abs(int{v}) > kLoud; }) - s.begin());
        QVERIFY2(onset < s.size(), "nothing was heard");
        const auto lastLoud = static_cast<std::size_t>(
            s.rend() - std::find_if(s.rbegin(), s.rend(), [](std::int16_t v) { return std::abs(int{v}) > kLoud; }));
        const double heard = static_cast<double>(lastLoud - onset) / kRate;
        QVERIFY2(std::abs(heard - 1.2) < 0.05, qPrintable(QString("sounded %1 s").arg(heard)));

        const double a1 = pitch(s, onset + seconds(0.05), onset + seconds(0.55));
        const double c3 = pitch(s, onset + seconds(0.65), onset + seconds(1.15));
        QVERIFY2(std::abs(a1 - 880) < 880 * 0.01, qPrintable(QString("a1 at %1 Hz").arg(a1)));
        QVERIFY2(std::abs(c3 - 2093) < 2093 * 0.01, qPrintable(QString("c3 at %1 Hz").arg(c3)));
        QVERIFY(loudest(s, onset + seconds(1.25), s.size()) < kLoud / 10);
    }

    void stoppingALongMelodyFallsSilentAtOnce()
    {
        SoundServer::Recording recording(*server_);
        QVERIFY(recording.waitFor(seconds(0.1)));
        MelodyPlayer player;
        QSignalSpy finished(&player, &MelodyPlayer::finished);
        QByteArray melody;
        for (int i = 0; i < 20; ++i)
            melody += "1a1 ";
        player.play(melody);
        // Until the recording holds a third of a second of the tone.
        std::size_t onset = 0;
        while (onset == 0 || recording.size() < onset + seconds(0.3)) {
            QVERIFY(recording.waitFor(recording.size() + 100));
            if (onset == 0 && loudest(recording.samples(), 0, recording.size()) > kLoud)
                onset = recording.size();
        }
        const std::size_t stoppedAt = recording.size();
        player.stop();
        QVERIFY(!player.isPlaying());
        QVERIFY(recording.waitFor(stoppedAt + seconds(0.6)));

        const std::vector<std::int16_t> s = recording.samples();
        QVERIFY(loudest(s, stoppedAt - seconds(0.2), stoppedAt) > kLoud);
        QVERIFY(loudest(s, stoppedAt + seconds(0.1), stoppedAt + seconds(0.6)) < kLoud / 10);
        QCOMPARE(finished.count(), 0);
    }

private:
    std::unique_ptr<SoundServer> server_;
};

QTEST_GUILESS_MAIN(PlaybackEndToEnd)
#include "playback_e2e.moc"
