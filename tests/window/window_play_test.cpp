#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "U_Main.h"
#include "application.h"
#include "soundservertest.h"
#include "tavrena/melodyplayer.h"

using tavrena::MelodyPlayer;
using tavrena::TForm1;

namespace {

void click(QWidget* spot)
{
    QTest::mouseClick(spot, Qt::LeftButton, {}, spot->rect().center());
}

} // namespace

// The play key against a sound server of the test's own.
class WindowPlayTest : public SoundServerTest {
    Q_OBJECT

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
};

int main(int argc, char** argv)
{
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    WindowPlayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_play_test.moc"
