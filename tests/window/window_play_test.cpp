#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "U_Main.h"
#include "application.h"
#include "follow.h"
#include "samples.h"
#include "soundservertest.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"
#include "tavrena/nokia.h"
#include "tavrena/soundingnote.h"
#include "tavrena/wav.h"

using tavrena::MelodyPlayer;
using tavrena::TForm1;

using namespace std::chrono_literals;

namespace {

void click(QWidget* spot)
{
    QTest::mouseClick(spot, Qt::LeftButton, {}, spot->rect().center());
}

// As the platform delivers a double click: to the window, which hands each
// press and release to the widget under the pointer.
void doubleClick(TForm1& form, QWidget* spot)
{
    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, spot->geometry().center());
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

// What the follower marks now: the token in the input box, and the line's
// number in the output box (-1 without one).
struct Marks {
    QString nokia;
    int siemens = -1;

    bool operator==(const Marks&) const = default;
};

Marks marksOf(const TForm1& form)
{
    const QTextCursor siemens = form.Following->siemensMark();
    return {form.Following->nokiaMark().selectedText(), siemens.isNull() ? -1 : siemens.blockNumber()};
}

bool unmarked(const TForm1& form)
{
    return form.Following->nokiaMark().isNull() && form.Following->siemensMark().isNull()
        && form.Memo1->extraSelections().isEmpty() && form.Memo2->extraSelections().isEmpty();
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

    // Play and Record start and stop: a quick second click is a click of
    // its own, so a double click stops and starts again, or starts and stops.
    void aDoubleClickIsTwoClicks_data()
    {
        QTest::addColumn<bool>("record");
        QTest::newRow("play while playing: stopped and played again") << false;
        QTest::newRow("record: started and stopped") << true;
    }

    void aDoubleClickIsTwoClicks()
    {
        QFETCH(bool, record);
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("1a1 1a1");
        QSignalSpy silenced(form.Player, &MelodyPlayer::silenced);
        QSignalSpy heard(&form, &TForm1::heard);
        BoxCloser boxes;
        if (record) {
            doubleClick(form, form.Image9);
            QVERIFY(!form.Recorder->isRecording());
            QVERIFY(heard.wait(10000));
            QVERIFY(!form.Image9->isLit());
            return;
        }
        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        doubleClick(form, form.Image8);
        QCOMPARE(silenced.count(), 1);
        QVERIFY(form.Player->isPlaying());
        QVERIFY(form.Image8->isLit());
        form.Player->stop();
    }

    // The mark goes from token to token as they are heard, on the output
    // box's lines too, in view in both, leaving the cursor and the
    // selection alone, and goes at the end.
    void theSoundingTokenIsMarkedUntilTheEnd()
    {
        // A null sink that no one listens to takes its sound in fits.
        SoundServer::Recording recording(*server_);
        QVERIFY(recording.waitFor(2205));
        TForm1 form;
        form.show();
        QStringList tokens;
        QByteArray text;
        for (int line = 0; line < 8; ++line) {
            for (const char* letter : {"c", "e", "g"})
                tokens << QString("32%1%2").arg(letter).arg(line % 3 + 1);
            text += tokens.mid(line * 3).join(' ').toLatin1() + "\r\n";
        }
        form.Memo1->setAnsiText(text.constData());
        click(form.Image4);
        QTextCursor selection(form.Memo1->document());
        selection.setPosition(1);
        selection.setPosition(3, QTextCursor::KeepAnchor);
        form.Memo1->setTextCursor(selection);
        QSignalSpy finished(form.Player, &MelodyPlayer::finished);

        // Each mark is of a token heard since the last look: the token
        // sounding at the player's heard position then is no later, and the
        // one sounding now no earlier. A busy machine may hold the window,
        // or the player's reports of what is heard, for longer than a note:
        // then the notes heard all between two looks are passed over, and
        // only those. The heard position is brought forward between the
        // server's reports by up to 50 ms, which a later report may take
        // back.
        const std::string played = text.toStdString();
        const auto indexAt = [&](std::int64_t sample) {
            tavrena::TextNotes notes(played);
            tavrena::SoundingNote sounding(notes, tavrena::kDefaultTempo);
            const auto token = sounding.at(static_cast<std::uint64_t>(std::max<std::int64_t>(0, sample)));
            return token ? int(token->index) : int(tokens.size());
        };
        constexpr std::int64_t kTaken = tavrena::kSampleRate / 20;
        std::vector<Marks> seen;
        QStringList untimely;
        std::int64_t lastLook = 0;
        bool outOfView = false;
        // Eight lines are more than the input box shows: it must scroll.
        int scrolled = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            const auto heard = static_cast<std::int64_t>(form.Player->heardSamples());
            const Marks now = marksOf(form);
            const std::int64_t since = std::exchange(lastLook, heard);
            if (now.nokia.isEmpty() || (!seen.empty() && seen.back() == now))
                return;
            const int last = seen.empty() ? -1 : seen.back().siemens;
            const int index = now.siemens;
            seen.push_back(now);
            if (index <= last || now.nokia != tokens.value(index))
                untimely << QString("%1 marked as note %2 after note %3").arg(now.nokia).arg(index).arg(last);
            else if (indexAt(since - kTaken) > last + 1 || indexAt(heard + kTaken) < index)
                untimely << QString("note %1 marked after note %2 between samples %3 and %4")
                                .arg(index).arg(last).arg(since).arg(heard);
            scrolled = std::max(scrolled, form.Memo1->verticalScrollBar()->value());
            for (tavrena::Memo* box : {form.Memo1, form.Memo2}) {
                const QTextCursor mark = box == form.Memo1 ? form.Following->nokiaMark() : form.Following->siemensMark();
                outOfView = outOfView || !box->viewport()->rect().intersects(box->cursorRect(mark));
            }
        });
        look.start(2);
        click(form.Image8);
        QVERIFY(finished.wait(10000));
        look.stop();

        QVERIFY(unmarked(form));
        QVERIFY(!outOfView);
        QVERIFY(scrolled > 0);
        QCOMPARE(form.Memo1->textCursor().selectedText(), QString("2c"));
        QVERIFY(!seen.empty());
        QVERIFY2(untimely.isEmpty(), qPrintable(untimely.join('\n')));
    }

    // The mark comes when the sound is heard: the null sink's monitor hears
    // the tone within 50 ms of the mark, at whatever tempo the melody plays.
    void theMarkComesWithTheSound_data()
    {
        QTest::addColumn<int>("tempo");
        QTest::newRow("typed, at tempo 100") << 0;
        QTest::newRow("loaded at tempo 200") << 200;
    }

    void theMarkComesWithTheSound()
    {
        QFETCH(int, tempo);
        constexpr std::size_t kRate = 22050;
        SoundServer::Recording recording(*server_);
        QVERIFY(recording.waitFor(kRate / 10));
        TForm1 form;
        form.show();
        if (tempo == 0)
            form.Memo1->setAnsiText("4- 4a1");
        else
            form.Memo1->replaceAnsiText("4- 4a1", tempo);
        std::size_t markedAt = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (markedAt == 0 && form.Following->nokiaMark().selectedText() == "4a1") {
                recording.waitFor(0);
                markedAt = recording.size();
            }
        });
        look.start(1);
        QSignalSpy finished(form.Player, &MelodyPlayer::finished);
        click(form.Image8);
        QVERIFY(finished.wait(10000));
        QVERIFY(markedAt != 0);
        // The monitor's samples may still be on their way when the player
        // has finished: the tone lies within a second of the mark.
        QVERIFY(recording.waitFor(markedAt + kRate));
        const std::vector<std::int16_t> s = recording.samples();
        const std::size_t onset = tavrena::test::firstLoud(s);
        QVERIFY(onset < s.size());
        const double ms = (double(markedAt) - double(onset)) * 1000 / kRate;
        QVERIFY2(ms > -50 && ms < 50, qPrintable(QString("marked %1 ms after the tone was recorded").arg(ms)));
    }

    void stoppingInMidMelodyTakesTheMarkAway()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("8c2 8d2 8e2 8f2 8g2 8a2");
        click(form.Image4);
        click(form.Image8);
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(form).nokia, QString("8d2"), 5000);
        QCOMPARE(marksOf(form).siemens, 1);
        click(form.Image8);
        QVERIFY(!form.Player->isPlaying());
        QVERIFY(unmarked(form));
        runFor(200);
        QVERIFY(unmarked(form));
    }

    // An edit ends the following: the melody plays on as it was, unmarked.
    void editingWhilePlayingTakesTheMarkAway()
    {
        TForm1 form;
        form.show();
        form.Edit1->setText("1");
        form.Memo1->setAnsiText("8c2 8d2 8e2 8f2 8g2 8a2");
        click(form.Image4);
        QSignalSpy finished(form.Player, &MelodyPlayer::finished);
        click(form.Image8);
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(form).nokia, QString("8c2"), 5000);
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(form.Memo1, Qt::Key_Space);
        QVERIFY(unmarked(form));
        QVERIFY(form.Player->isPlaying());
        runFor(400);
        QVERIFY(unmarked(form));
        QVERIFY(finished.wait(5000));
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), QByteArray("8c2 8d2 8e2 8f2 8g2 8a2 "));

        // The output box no longer holds the conversion of what plays next.
        click(form.Image8);
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(form).nokia, QString("8c2"), 5000);
        QCOMPARE(marksOf(form).siemens, -1);
        form.Player->stop();
        QVERIFY(unmarked(form));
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
    // microphone: the top bar counts the seconds and shows the level, and
    // the melody's notes replace the input box's text.
    void recordsTheMelodyPlayedIntoTheMicrophone()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("8c1");
        QStringList bars;
        connect(form.Recorder, &tavrena::MelodyRecorder::sampled, &form, [&] { bars << form.StatusBar1->text(); });
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        QVERIFY(form.Image9->isLit());
        QCOMPARE(form.StatusBar1->text(), "Recording... 0 s, 60 s left  " + QString(10, QChar(0x25AF)));
        MelodyPlayer singer;
        QSignalSpy sung(&singer, &MelodyPlayer::finished);
        singer.play("4c2 4e2 4g2 4c3 4-");
        QVERIFY(sung.wait(10000));
        BoxCloser boxes;
        QSignalSpy heard(&form, &TForm1::heard);
        click(form.Image9);
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(!form.Image9->isLit());
        QCOMPARE(form.StatusBar1->text(), QString("Reading the recording..."));
        // The window goes on while the recording is read.
        click(form.Image4);
        QCOMPARE(QByteArray::fromStdString(form.Memo2->ansiText()), QByteArray("C 2(1/8)1\r\n"));
        QVERIFY(heard.wait(10000));
        QCOMPARE(boxes.texts, QStringList());
        const QByteArray tokens = QByteArray::fromStdString(form.Memo1->ansiText());
        QVERIFY2(pitches(tokens).remove(" -") == "c2 e2 g2 c3", tokens.constData());
        QCOMPARE(form.StatusBar1->text(), QString("Tempo %1").arg(form.Memo1->tempo()));
        QCOMPARE(form.Edit1->text(), QString("0"));

        // The seconds went up, and the melody lit most of the meter.
        QVERIFY(!bars.isEmpty());
        const QRegularExpression bar("^Recording\\.\\.\\. (\\d+) s, (\\d+) s left  ([\u25AE]*)[\u25AF]*$");
        int loudest = 0;
        for (const QString& text : bars) {
            const QRegularExpressionMatch match = bar.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QCOMPARE(match.captured(1).toInt() + match.captured(2).toInt(), 60);
            loudest = std::max(loudest, int(match.capturedLength(3)));
        }
        QVERIFY2(bar.match(bars.last()).captured(1).toInt() >= 1, qPrintable(bars.last()));
        QVERIFY2(loudest >= 7, qPrintable(bars.join('\n')));
    }

    // A recording that reaches its limit stops by itself, as a second click
    // would; the window's minute is shortened so that the melody fills it.
    // The test server hands over its first two seconds at once, two seconds
    // after the click: the limit leaves it time to.
    void aFullRecordingStopsByItself()
    {
        TForm1 form;
        form.show();
        form.Recorder->setMaxSeconds(3);
        QSignalSpy heard(&form, &TForm1::heard);
        BoxCloser boxes;
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        MelodyPlayer singer;
        singer.play("8c2 8e2 8g2 8c3");
        QVERIFY(heard.wait(10000));
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!form.Recorder->isRecording());
        const QByteArray tokens = QByteArray::fromStdString(form.Memo1->ansiText());
        QVERIFY2(pitches(tokens).remove(" -") == "c2 e2 g2 c3", tokens.constData());
    }

    // The top bar counts the seconds from the click, and the recording stops
    // at its limit counted from the click, even while the sound server, held
    // still, sends nothing.
    void theRecordingCountsFromTheClick()
    {
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("4a1");
        form.Recorder->setMaxSeconds(2);
        QSignalSpy heard(&form, &TForm1::heard);
        BoxCloser boxes;
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        server_->pause();
        bool counted = false;
        for (int i = 0; i < 100 && !counted; ++i) {
            runFor(30);
            counted = form.StatusBar1->text().startsWith("Recording... 1 s, 1 s left  ");
        }
        server_->resume();
        QVERIFY2(counted, qPrintable(form.StatusBar1->text()));
        QVERIFY(heard.wait(10000));
        QVERIFY(!form.Recorder->isRecording());
        QCOMPARE(boxes.texts, QStringList(TForm1::kNothingHeard));
    }

    // Silence heard: the error box says so and what to check, and the input
    // box keeps its text.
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
        QVERIFY(form.StatusBar1->text().startsWith("Recording..."));
        BoxCloser boxes;
        QSignalSpy heard(&form, &TForm1::heard);
        click(form.Image9);
        QVERIFY(heard.wait(10000));
        QCOMPARE(boxes.texts, QStringList(TForm1::kNothingHeard));
        QVERIFY(QString(TForm1::kNothingHeard).contains("microphone"));
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(!form.StatusBar1->text().startsWith("Re"));
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), QByteArray("4a1"));
        QCOMPARE(form.Memo1->tempo(), 100);
    }

    void playDuringARecording_data()
    {
        QTest::addColumn<QByteArray>("sung");
        QTest::newRow("a melody: it replaces the box's text and plays") << QByteArray("4c2 4e2 4g2 4-");
        QTest::newRow("silence: the box says so, nothing plays") << QByteArray();
    }

    // Playing during a recording keeps the take: the recording stops, and
    // what it heard is put into the input box and played.
    void playDuringARecording()
    {
        QFETCH(QByteArray, sung);
        TForm1 form;
        form.show();
        form.Memo1->setAnsiText("1a1 1a1");
        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        QVERIFY(form.Image8->isLit());
        click(form.Image9);
        QVERIFY(!form.Player->isPlaying());
        QVERIFY(!form.Image8->isLit());
        QVERIFY(form.Recorder->isRecording());
        if (sung.isEmpty()) {
            runFor(300);
        } else {
            MelodyPlayer singer;
            QSignalSpy ended(&singer, &MelodyPlayer::finished);
            singer.play(sung);
            QVERIFY(ended.wait(10000));
        }
        BoxCloser boxes;
        QSignalSpy heard(&form, &TForm1::heard);
        click(form.Image8);
        QVERIFY(!form.Recorder->isRecording());
        QVERIFY(heard.wait(10000));
        const QByteArray tokens = QByteArray::fromStdString(form.Memo1->ansiText());
        if (sung.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList(TForm1::kNothingHeard));
            QCOMPARE(tokens, QByteArray("1a1 1a1"));
            QVERIFY(!form.Player->isPlaying());
            return;
        }
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY2(pitches(tokens).remove(" -") == "c2 e2 g2", tokens.constData());
        QVERIFY(form.Player->isPlaying());
        QVERIFY(form.Image8->isLit());
        QCOMPARE(form.Player->tempo(), form.Memo1->tempo());
        click(form.Image8);
        QVERIFY(!form.Image8->isLit());
    }

    void undoAfterARecording_data()
    {
        QTest::addColumn<bool>("typedBefore");
        QTest::newRow("after typing: back to what was typed") << true;
        QTest::newRow("as the first keystroke: the take stays") << false;
    }

    // The box's own undo takes a recording back, with its tempo, and redo
    // brings it again. As the first keystroke, which clears the box, Ctrl+Z
    // undoes the clearing.
    void undoAfterARecording()
    {
        QFETCH(bool, typedBefore);
        TForm1 form;
        form.show();
        form.Memo1->setFocus();
        if (typedBefore)
            QTest::keyClicks(form.Memo1, "4a1");
        const QByteArray before = QByteArray::fromStdString(form.Memo1->ansiText());
        click(form.Image9);
        MelodyPlayer singer;
        QSignalSpy ended(&singer, &MelodyPlayer::finished);
        singer.play("8c2 8e2 8g2 8-");
        QVERIFY(ended.wait(10000));
        QSignalSpy heard(&form, &TForm1::heard);
        click(form.Image9);
        QVERIFY(heard.wait(10000));
        const QByteArray take = QByteArray::fromStdString(form.Memo1->ansiText());
        const int tempo = form.Memo1->tempo();
        QVERIFY2(pitches(take).remove(" -") == "c2 e2 g2", take.constData());

        QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        if (!typedBefore) {
            QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), take);
            QCOMPARE(form.Memo1->tempo(), tempo);
            QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), before);
        QCOMPARE(form.Memo1->tempo(), 100);
        QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()), take);
        QCOMPARE(form.Memo1->tempo(), tempo);
    }

    // A WAV that the command line reads, played into the microphone: the
    // record key puts the same notes into the box, at the same tempo but for
    // what the sound server's two resamplings (22,050 Hz up to the sink's
    // 44,100 and down again) move, and the play key plays them at it.
    void theRecordKeyHearsWhatTheCommandLineHears()
    {
        QTemporaryDir dir;
        const QString melody = dir.filePath("melody.txt");
        const QString wav = dir.filePath("melody.wav");
        QFile text(melody);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("8c2 8d2 8e2 8f2 4g2 4g2\n");
        text.close();
        QCOMPARE(runConverter({"--tempo", "160", "--wav", wav, melody}), QByteArray());
        QByteArray told;
        const QByteArray cli = runConverter({"--from", "audio", "--to", "nokia", wav}, &told);
        const QRegularExpressionMatch estimated = QRegularExpression("estimated tempo (\\d+)").match(told);
        QVERIFY2(estimated.hasMatch(), told.constData());
        const int cliTempo = estimated.captured(1).toInt();

        TForm1 form;
        form.show();
        click(form.Image9);
        QVERIFY(form.Recorder->isRecording());
        QProcess paplay;
        paplay.start("paplay", {"--server=" + server_->address(), wav});
        QVERIFY(paplay.waitForFinished(10000));
        QCOMPARE(paplay.exitCode(), 0);
        QSignalSpy heard(&form, &TForm1::heard);
        BoxCloser boxes;
        click(form.Image9);
        QVERIFY(heard.wait(10000));
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(QByteArray::fromStdString(form.Memo1->ansiText()) + "\r\n", cli);
        const int tempo = form.Memo1->tempo();
        QVERIFY2(std::abs(tempo - cliTempo) <= cliTempo / 50, qPrintable(QString("%1, not %2").arg(tempo).arg(cliTempo)));
        QCOMPARE(form.StatusBar1->text(), QString("Tempo %1").arg(tempo));

        click(form.Image8);
        QVERIFY(form.Player->isPlaying());
        QCOMPARE(form.Player->tempo(), tempo);
        form.Player->stop();
    }

private:
    // Runs tavrena-convert; its standard output, its standard error in told.
    static QByteArray runConverter(const QStringList& arguments, QByteArray* told = nullptr)
    {
        QProcess converter;
        converter.start(TAVRENA_CONVERT, arguments);
        if (!converter.waitForFinished(30000) || converter.exitCode() != 0)
            return "tavrena-convert failed: " + converter.readAllStandardError();
        if (told != nullptr)
            *told = converter.readAllStandardError();
        return converter.readAllStandardOutput();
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
