#pragma once

#include <QByteArray>
#include <QIODevice>

#include "tavrena/nokia.h"
#include "tavrena/render.h"

namespace tavrena {

// A melody's sound as a device an audio sink pulls from: 16-bit mono samples
// in the machine's byte order at kSampleRate, rendered by MelodySound as they
// are read, so that memory stays flat however long the melody is. After the
// melody come tailSamples of silence, which carry its end through the sound
// server's buffer; then the device is at its end.
//
//   MelodyDevice device("4a1 4-", 0, 160); // text already read strictly
//   device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
//   device.read(buffer, 2 * 512);          // the first 512 samples of a1
class MelodyDevice : public QIODevice {
    Q_OBJECT

public:
    // text must hold only notes and pauses; it is shared, not copied. tempo:
    // quarter notes a minute, kMinTempo to kMaxTempo.
    MelodyDevice(const QByteArray& text, qint64 tailSamples, int tempo = kDefaultTempo, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool atEnd() const override { return tail_ == 0; }

signals:
    // The first samples have been read.
    void sounding();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray text_;
    TextNotes notes_;
    MelodySound sound_;
    // The silence still to come after the melody.
    qint64 tail_;
    bool sounding_ = false;
};

} // namespace tavrena
