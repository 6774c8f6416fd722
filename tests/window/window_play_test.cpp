#include <QCursor>
#include <QEventLoop>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

#include "U_Main.h"
#include "application.h"
#include "samples.h"
#include "soundservertest.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"

using tavrena::MelodyPlayer;
using tavrena::TForm1;

namespace {

void click(QWidget* spot)
{
    QTest::mouseClick(spot, Qt::LeftButton, {}, spot->rect().center());
}

// Runs the event loop for ms milliseconds: the time a recording lasts.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Closes each message box shown while it lives, keeping their texts.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->accept();
            }
        });
        timer_.start(10);
    }
    QStringList texts;

private:
    QTimer timer_;
};

// The pitches of composer tokens, without their durations: "4.#c2 8-" gives
// "#c2 -".
QString pitches(const QByteArray& tokens)
{
    return QString::fromLatin1(tokens).replace(QRegularExpression("\\b\\d+\\.?"), "").simplified();
}

} // namespace

// The play key against a sound server of the test's own.
class WindowPlayTest : public SoundServerTest {
    Q_OBJECT

public:
    WindowPlayTest() { microphone_ = true; }

private slots:
    void secondClickStopsThirdRestartsExitSilences()
    {
        TForm1 form;
        form.show();
        int exits = 0;
        form.exitProgram = [&] { ++exits; };
        form.Memo1->setAnsiText("1a1 1a1 1a1 1a1 1a1");
        QSignalSpy sounding(form.Player, &MelodyPlayer::sounding);
        QSignalSpy finished(form.Player, &MelodyPlayer::finished);

        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        QVERIFY(sounding.wait(5000));
        // The window stays live while it sounds.
        click(form.Image4);
        QCOMPARE(QByteArray::fromStdString(form.Memo2->ansiText()),
                 QByteArray("A 2(1/1)1\r\nA 2(1/1)2\r\nA 2(1/1)3\r\nA 2(1/1)4\r\nA 2(1/1)5\r\n"));
        QVERIFY(form.Player->isPlaying());

        click(form.Image8);
        QVERIFY(!form.Player->isPlaying());

        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        QVERIFY(sounding.wait(5000));

        click(form.Image5);
        QCOMPARE(exits, 1);
        QVERIFY(!form.Player->isPlaying());
        QCOMPARE(finished.count(), 0);
    }

    void aMelodyPlayedToItsEndPlaysAgain()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("32a1");
        QSignalSpy finished(form.Player, &MelodyPlayer::finished);
        click(form.Image8);
        QVERIFY(finished.wait(5000));
        QVERIFY(!form.Player->isPlaying());
        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        QVERIFY(finished.wait(5000));
    }

    // The sound is fed apart from the window: a window kept busy for longer
    // than the sound server's buffer lasts does not break it.
    void aBusyWindowDoesNotBreakTheSound()
    {
        constexpr std::size_t kRate = 22050;
        SoundServer::Recording recording(*server_);
        QVERIFY(recording.waitFor(kRate / 10));
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("1a1");
        QSignalSpy sounding(form.Player, &MelodyPlayer::sounding);
        click(form.Image8);
        QVERIFY(sounding.wait(5000));
        QThread::msleep(600);
        // What came while the window was busy, then more.
        QVERIFY(recording.waitFor(recording.size() + 1));
        QVERIFY(recording.waitFor(recording.size() + kRate * 3 / 2));

        const std::vector<std::int16_t> s = recording.samples();
        const std::size_t onset = tavrena::test::firstLoud(s);
        // A sound that broke off leaves the recording short as well.
        QVERIFY2(onset + kRate < s.size(),
                 qPrintable(QString("%1 s recorded since the sound began").arg(double(s.size() - onset) / kRate)));
        // The tone's period is about 1 ms: each 10 ms of it holds loud samples.
        for (std::size_t at = onset; at < onset + kRate; at += kRate / 100)
            QVERIFY2(tavrena::test::loudest(s, at, at + kRate / 100) > tavrena::test::kLoud,
                     qPrintable(QString("silent %1 s after the sound began").arg(double(at - onset) / kRate)));
    }

    // The record key hears what the null sink plays, its monitor being the
    // microphone: the melody's notes replace the input box's text.
    void recordsTheMelodyPlayedIntoTheMicrophone()
    {
        TForm1 form;
        form.show();
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        QCOMPARE(form.StatusBar1->text(), QString("Recording..."));
        MelodyPlayer singer;
        QSignalSpy sung(&singer, &MelodyPlayer::finished);
        singer.play("4c2 4e2 4g2 4c3 4-");
        QVERIFY(sung.wait(10000));
        BoxCloser boxes;
        click(form.Image9);
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(form.StatusBar1->text() != "Recording...");
        const QByteArray tokens = QByteArray::fromStdString(form.Memo1->ansiText());
        QVERIFY2(pitches(tokens).remove(" -") == "c2 e2 g2 c3", tokens.constData());
        QCOMPARE(form.Edit1->text(), QString("0"));
    }

    // A recording that reaches its limit stops by itself, as a second click
    // would; the window's minute is shortened so that the melody fills it.
    void aFullRecordingStopsByItself()
    {
        TForm1 form;
        form.show();
        form.Recorder->setMaxSeconds(2);
        QSignalSpy full(form.Recorder, &tavrena::MelodyRecorder::full);
        BoxCloser boxes;
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        MelodyPlayer singer;
        singer.play("8c2 8e2 8g2 8c3");
        QVERIFY(full.wait(10000));
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(form.StatusBar1->text() != "Recording...");
        const QByteArray tokens = QByteArray::fromStdString(form.Memo1->ansiText());
        QVERIFY2(pitches(tokens).remove(" -") == "c2 e2 g2 c3", tokens.constData());
    }

    // Silence heard: the error box says so, and the input box keeps its text.
    void recordingSilenceHearsNoNotes()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("4a1");
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        // The bar keeps saying so while the pointer brings other hints.
        QCursor::setPos(form.mapToGlobal(form.Image4->geometry().center()));
        runFor(500);
        QCOMPARE(form.StatusBar1->text(), QString("Recording..."));
        BoxCloser boxes;
        click(form.Image9);
        QCOMPARE(boxes.texts, QStringList("No notes were heard."));
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(form.StatusBar1->text() != "Recording...");
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), QByteArray("4a1"));
    }

    // Each sound key stops what the other runs: a recording that playing
    // stops is dropped, and the input box keeps its text.
    void playingAndRecordingNeverRunAtOnce()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("1a1 1a1");
        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        click(form.Image9);
        QVERIFY(!form.Player->isPlaying());
        QVERIFY(form.Recorder->isRecording());
        runFor(300);
        BoxCloser boxes;
        click(form.Image8);
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(form.Player->isPlaying());
        QVERIFY(form.StatusBar1->text() != "Recording...");
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), QByteArray("1a1 1a1"));
        form.Player->stop();
    }
};

int main(int argc, char** argv)
{
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    WindowPlayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_play_test.moc"
