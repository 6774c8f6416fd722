/*
 * Checks playback and recording on a machine that has neither audio output nor input. A melody
 * device is read in pieces of several sizes, as a sound card might ask for them, and the bytes
 * must equal the samples of a WAV rendering made in memory from the same text. The player is given
 * bad, empty and playable text and the recorder is started once; failures must arrive as
 * exceptions and leave both idle. Slots ending in _data fill the rows for the slot of the same
 * name.
 */
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tavrena/melodydevice.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"
#include "tavrena/render.h"

using namespace tavrena;

namespace {

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// The samples tavrena-convert --wav writes for the melody at the default tempo.
std::vector<std::int16_t> wavSamples(const std::string& melody)
{
    // The WAV header precedes the samples and states their size, so the renderer wants the total
    // length before the first note. Reading uses a TextNotes up, hence one pass to add the
    // sixty-fourths and a fresh one to play.
    std::uint64_t length = 0;
    TextNotes count(melody);
    while (const std::optional<Note> n = count.next())
        length += n->sixtyFourths;
    StringSink sink;
    MelodyRenderer renderer(sink, kDefaultTempo, length);
    TextNotes notes(melody);
    while (const std::optional<Note> n = notes.next())
        renderer.play(*n);
    renderer.finish();
    // The header takes 44 bytes. The copy below takes the file's little-endian samples as they
    // are, so it needs a little-endian host.
    std::vector<std::int16_t> samples((sink.text.size() - 44) / 2);
    std::memcpy(samples.data(), sink.text.data() + 44, 2 * samples.size());
    return samples;
}

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void devicePullsTheWavSamplesThenTheTail_data()
    {
        // Pieces are bytes, two to a sample: 14 asks for 7 samples, 882 for 441. The qint64 braces
        // are needed because Qt Test wants a value of exactly the column's type.
        QTest::addColumn<qint64>("piece");
        QTest::newRow("one sample") << qint64{2};
        QTest::newRow("odd sample counts") << qint64{14};
        QTest::newRow("a pulse period") << qint64{882};
        QTest::newRow("large") << qint64{1 << 16};
    }

    void devicePullsTheWavSamplesThenTheTail()
    {
        QFETCH(qint64, piece);
        // The literal is split because \xa0 would otherwise swallow 32b3 as further hex digits.
        const std::string melody = "8a1 8a1\r\n4.- 16#c2\xa0" "32b3";
        constexpr qint64 kTail = 1000;
        MelodyDevice device(QByteArray::fromStdString(melody), kTail);
        QSignalSpy sounding(&device, &MelodyDevice::sounding);
        // Without Unbuffered, QIODevice would read ahead in blocks of its own and the device would
        // not see the piece size under test.
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray pulled;
        for (;;) {
            const QByteArray got = device.read(piece);
            QVERIFY(got.size() % 2 == 0);
            pulled += got;
            // An empty read can mean the end or an error, so atEnd() is checked after the loop.
            if (got.isEmpty())
                break;
        }
        QVERIFY(device.atEnd());
        QCOMPARE(sounding.count(), 1);
        std::vector<std::int16_t> expected = wavSamples(melody);
        expected.resize(expected.size() + kTail, 0);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(pulled.size() / 2));
        std::memcpy(samples.data(), pulled.constData(), static_cast<std::size_t>(pulled.size()));
        QVERIFY(samples == expected);
    }

    void firstBadTokenIsReportedAndNothingPlays_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::newRow("e sharp") << QByteArray("8e2 8#e2 8e2 8c#2") << "not a note: \"8#e2\" (line 1, column 5)"
                                 << qint64{4} << qint64{4};
        // The offset counts bytes from the start of the text: 3 for 4a1, 2 for the line break, 2
        // for tab and blank make 7. The column starts anew on each line.
        QTest::newRow("second line") << QByteArray("4a1\r\n\t 4x1") << "not a note: \"4x1\" (line 2, column 3)"
                                     << qint64{7} << qint64{3};
        QTest::newRow("the instructions") << QByteArray("Type a melody here") << "not a note: \"Type\" (line 1, column 1)"
                                          << qint64{0} << qint64{4};
        QTest::newRow("a long token is cut")
            << QByteArray("4a1 " + QByteArray(100, 'z')) << "not a note: \"" + QString(40, 'z') + "\"... (line 1, column 5)"
            << qint64{4} << qint64{100};
    }

    void firstBadTokenIsReportedAndNothingPlays()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        MelodyPlayer player;
        try {
            // With no audio output here, only a player that reads the text before opening the
            // output can throw NotANote.
            player.play(text);
            QFAIL("played");
        } catch (const NotANote& bad) {
            QCOMPARE(QString::fromLatin1(bad.what()), message);
            QCOMPARE(static_cast<qint64>(bad.offset()), offset);
            QCOMPARE(static_cast<qint64>(bad.length()), length);
            // The token is kept to 64 bytes while length() still counts all 100 of the long one.
            QCOMPARE(QByteArray::fromStdString(bad.token()), text.mid(offset, std::min<qint64>(length, 64)));
        }
        QVERIFY(!player.isPlaying());
    }

    void textWithoutTokensPlaysNothing()
    {
        MelodyPlayer player;
        for (const char* text : {"", " \r\n\t\xa0"}) {
            // Must return without throwing, although a playable text would fail here for want of
            // an output.
            player.play(text);
            QVERIFY(!player.isPlaying());
        }
    }

    // The test runs without a sound server.
    void noAudioInputIsAnError()
    {
        MelodyRecorder recorder;
        try {
            recorder.start();
            QFAIL("recorded");
        } catch (const Error& error) {
            const std::string message = error.what();
            QVERIFY2(message.starts_with("No audio input: ") && message.find('\n') == std::string::npos,
                     error.what());
        }
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.stop().empty());
    }

    // The test runs without a sound server.
    void noAudioOutputIsAnError()
    {
        MelodyPlayer player;
        QSignalSpy finished(&player, &MelodyPlayer::finished);
        try {
            player.play("4a1");
            QFAIL("played");
        } catch (const Error& error) {
            const std::string message = error.what();
            QVERIFY2(message.starts_with("No audio output: ") && message.find('\n') == std::string::npos,
                     error.what());
        }
        QVERIFY(!player.isPlaying());
        QCOMPARE(finished.count(), 0);
    }
};

// Needs no display. The moc file is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(PlaybackTest)
#include "playback_test.moc"
