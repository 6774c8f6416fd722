#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "samples.h"
#include "soundservertest.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"

using namespace tavrena;
using test::firstLoud;
using test::kLoud;
using test::loudest;
using test::pastLastLoud;

namespace {

constexpr int kRate = 22050;

std::size_t seconds(double s)
{
    return static_cast<std::size_t>(s * kRate);
}

double pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    return test::pitch(s, from, to, kRate);
}

} // namespace

class PlaybackEndToEnd : public SoundServerTest {
    Q_OBJECT

public:
    PlaybackEndToEnd() { microphone_ = true; }

private slots:
    // The null sink's monitor is the microphone: the recorder hears what
    // the player plays, at its pitch and for its length, and nothing after
    // it stops.
    void recordsWhatIsPlayed()
    {
        MelodyRecorder recorder;
        recorder.start();
        QVERIFY(recorder.isRecording());
        MelodyPlayer player;
        QSignalSpy finished(&player, &MelodyPlayer::finished);
        player.play("4a1 4-");
        QVERIFY(finished.wait(10000));
        // The player is done once the output has taken its last samples;
        // the recording goes on until they are heard.
        QEventLoop listening;
        QTimer::singleShot(500, &listening, &QEventLoop::quit);
        listening.exec();
        const std::vector<float> heard = recorder.stop();
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.stop().empty());

        std::vector<std::int16_t> s(heard.size());
        std::transform(heard.begin(), heard.end(), s.begin(),
                       [](float v) { return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767); });
        const std::size_t onset = firstLoud(s);
        QVERIFY2(onset < s.size(), "nothing was heard");
        const double length = static_cast<double>(pastLastLoud(s) - onset) / kRate;
        // The test server's microphone, the monitor of an idle null sink,
        // wakes with the sound and misses its first 50 ms or so.
        QVERIFY2(length > 0.5 && length < 0.65, qPrintable(QString("heard %1 s").arg(length)));
        const double a1 = pitch(s, onset + seconds(0.05), onset + seconds(0.55));
        QVERIFY2(std::abs(a1 - 880) < 880 * 0.01, qPrintable(QString("a1 at %1 Hz").arg(a1)));
    }

    // A recording's time is the clock's from start(): it is full at its
    // limit even when the server, held still, has sent nothing, holds no
    // more than the limit's samples, and takes none of what comes until it
    // is stopped.
    void aFullRecordingKeepsItsTimeAndNoMore()
    {
        MelodyRecorder recorder;
        recorder.setMaxSeconds(1);
        QSignalSpy full(&recorder, &MelodyRecorder::full);
        recorder.start();
        server_->pause();
        const bool filled = full.wait(5000);
        server_->resume();
        QVERIFY(filled);
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.elapsed() >= std::chrono::seconds(1));
        const std::size_t atFull = recorder.recorded();
        QVERIFY(atFull <= seconds(1));
        // Half a second more of the microphone, heard beside the recorder.
        SoundServer::Recording more(*server_);
        QVERIFY(more.waitFor(seconds(0.5)));
        QCOMPARE(full.count(), 1);
        QCOMPARE(recorder.stop().size(), atFull);
        QCOMPARE(recorder.elapsed(), std::chrono::milliseconds(0));
    }

    // Starting waits for no sound server: play() returns while the server
    // is held still, and the sound follows once it goes on.
    void playWaitsForNoServer()
    {
        MelodyPlayer player;
        QSignalSpy sounding(&player, &MelodyPlayer::sounding);
        QSignalSpy failed(&player, &MelodyPlayer::failed);
        std::atomic<bool> resumed = false;
        server_->pause();
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            resumed = true;
            server_->resume();
        });
        player.play("4a1");
        const bool returnedFirst = !resumed;
        const bool playing = player.isPlaying();
        letGo.join();
        QVERIFY(returnedFirst);
        QVERIFY(playing);
        QVERIFY(sounding.wait(10000));
        QCOMPARE(failed.count(), 0);
        player.stop();
    }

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
        const std::size_t onset = firstLoud(s);
        QVERIFY2(onset < s.size(), "nothing was heard");
        const std::size_t lastLoud = pastLastLoud(s);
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
};

QTEST_GUILESS_MAIN(PlaybackEndToEnd)
#include "playback_e2e.moc"
