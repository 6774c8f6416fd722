#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "tavrena/error.h"
#include "tavrena/melody.h"

class QAudioSink;

namespace tavrena {

class MelodyDevice;

// The first token of a melody that is not a note, where it stands: its byte
// offset and length in the whole text, and in what() the error box's text,
// with line and column as tavrena-convert --wav counts them (1-based, the
// column a byte position in the line):
//   not a note: "8#e2" (line 1, column 5)
// the token quoted as quoted() does Latin-1 text.
class NotANote : public Error {
public:
    NotANote(std::size_t line, std::size_t column, std::uint64_t offset, std::uint64_t length, const std::string& token);

    std::uint64_t offset() const noexcept { return offset_; }
    std::uint64_t length() const noexcept { return length_; }
    // The token's first bytes, as many as NokiaReader keeps.
    const std::string& token() const noexcept { return token_; }

private:
    std::string token_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// Plays a melody through the desktop's default audio output, as
// tavrena-convert --wav would render it at the same tempo, without
// blocking: the output is made and started, and the sound rendered as the
// output asks for it, in a thread of the player's own, never as one whole
// buffer, so that a busy event loop does not break it and a slow sound
// server does not hold the caller.
//
//   MelodyPlayer player;
//   connect(&player, &MelodyPlayer::finished, ...);
//   connect(&player, &MelodyPlayer::failed, ...);       // the server refused
//   player.play(memo->toPlainText().toLatin1(), 160);   // throws NotANote or Error
//   ...
//   player.stop();                                   // silent at once
class MelodyPlayer : public QObject {
    Q_OBJECT

public:
    explicit MelodyPlayer(QObject* parent = nullptr);
    ~MelodyPlayer() override;

    // Stops what is playing, then reads latin1Text strictly and starts it
    // from the beginning at tempo quarter notes a minute (kMinTempo to
    // kMaxTempo), returning before the output has started. Throws NotANote
    // for the first token that is not a note, and Error "No audio output:
    // ..." when there is no sound server or device; nothing sounds then. A
    // text without a token plays nothing. An output that refuses to start
    // is told by failed() once it has.
    void play(const QByteArray& latin1Text, int tempo = kDefaultTempo);

    // Falls silent at once; finished() is not emitted.
    void stop();

    // From a play() that started a melody until it ends, stop() or failed().
    bool isPlaying() const noexcept { return playing_; }
    // The tempo of the last play() that started a melody.
    int tempo() const noexcept { return tempo_; }

    // How far into the melody the sound heard now is, in samples at
    // kSampleRate counted from its first: the stream's playing time as the
    // sound server last reported it (every 10 ms), its latency allowed for,
    // brought forward to now. 0 before anything is heard and while nothing
    // plays. Safe from any thread.
    std::uint64_t heardSamples() const;

signals:
    // The first samples have gone to the audio output.
    void sounding();
    // The melody has played to its end, or the audio output was lost.
    void finished();
    // Nothing sounds any more: stop() silenced the melody, it ended, or the
    // output refused it.
    void silenced();
    // The audio output refused to start the melody of the last play():
    // message is "No audio output: the sound server refused to play".
    // Nothing sounds; silenced() came just before, and finished() does not
    // follow.
    void failed(const QString& message);

private:
    // The melody has played to its end, or the output was lost.
    void end();
    // The output refused to start.
    void refused();
    // stop() without a word; false when nothing was playing.
    bool silence();
    // Runs work in the feeding thread: queued, or waiting for it.
    void inFeeder(const std::function<void()>& work, Qt::ConnectionType how = Qt::BlockingQueuedConnection);

    // Counts the plays and stops, so that news of an earlier sound is known.
    quint64 run_ = 0;
    bool playing_ = false;
    int tempo_ = kDefaultTempo;
    QThread thread_;
    // Lives in thread_, and with it the sink and the device, which are made,
    // fed, deleted and looked at there only.
    QObject feeder_;
    MelodyDevice* device_ = nullptr;
    QAudioSink* sink_ = nullptr;

    // The feeding thread's last reading of the heard position.
    struct Heard {
        std::int64_t samples = 0;
        std::chrono::steady_clock::time_point at;
        bool known = false;
    };
    void hear(std::int64_t samples);
    mutable std::mutex heardLock_;
    Heard heard_;
};

} // namespace tavrena
