#include "tavrena/melodyplayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "tavrena/melodydevice.h"
#include "tavrena/nokia.h"
#include "tavrena/quote.h"

namespace tavrena {

namespace {

// The sound server's buffer. The feeding thread must come back to the sink
// within it, or the sound breaks: on a loaded machine a thread waits its
// turn for longer than 100 ms, which broke the sound in the tests, and this
// holds. A new sound is heard as soon as the first samples reach the server
// either way; what the buffer adds is the output latency that the server
// derives from it.
constexpr qint64 kBufferSamples = kSampleRate / 5;
// How often the feeding thread asks the sink how far the sound has got.
constexpr int kHeardEveryMs = 10;
// After the buffer, what the output itself may still hold.
constexpr qint64 kTailSamples = kBufferSamples + kSampleRate / 10;

// Stops the reading at the first token that is not a note, and tells
// whether there is any token at all.
class TokenCheck final : public MelodyHandler {
public:
    const NokiaReader* scanner = nullptr;
    bool anyToken = false;

    void note(Note) override { anyToken = true; }
    void error(std::size_t line, std::size_t column, std::string_view) override
    {
        throw NotANote(line, column, scanner->tokenOffset(), scanner->tokenLength(), std::string(scanner->text()));
    }
};

} // namespace

NotANote::NotANote(std::size_t line, std::size_t column, std::uint64_t offset, std::uint64_t length,
                   const std::string& token)
    : Error("not a note: " + quoted(token, TextBytes::Latin1) + " (line " + std::to_string(line) + ", column " +
            std::to_string(column) + ")"),
      token_(token),
      offset_(offset),
      length_(length)
{
}

MelodyPlayer::MelodyPlayer(QObject* parent) : QObject(parent)
{
    feeder_.moveToThread(&thread_);
}

MelodyPlayer::~MelodyPlayer()
{
    // Silently: whoever listens may be gone already.
    silence();
    thread_.quit();
    thread_.wait();
}

void MelodyPlayer::inFeeder(const std::function<void()>& work, Qt::ConnectionType how)
{
    if (!thread_.isRunning())
        thread_.start();
    QMetaObject::invokeMethod(&feeder_, work, how);
}

void MelodyPlayer::play(const QByteArray& latin1Text, int tempo)
{
    stop();
    TokenCheck check;
    NokiaReader scanner(check);
    check.scanner = &scanner;
    scanner.feed(std::string_view(latin1Text.constData(), static_cast<std::size_t>(latin1Text.size())));
    scanner.finish();
    if (!check.anyToken)
        return;

    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        throw Error("No audio output: no sound server or sound device was found");
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(kSampleRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    const quint64 run = ++run_;
    // News from the feeding thread is acted on here, and only if the sound
    // it speaks of still plays.
    auto news = [this, run](void (MelodyPlayer::*act)()) {
        QMetaObject::invokeMethod(this, [this, run, act] {
            if (run == run_)
                (this->*act)();
        }, Qt::QueuedConnection);
    };
    // Made and started in the feeding thread, which a sound server slow to
    // answer holds instead of the caller; the start is reported back.
    inFeeder([this, news, latin1Text, tempo, output, format] {
        device_ = new MelodyDevice(latin1Text, kTailSamples, tempo);
        device_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        sink_ = new QAudioSink(output, format);
        sink_->setBufferSize(2 * kBufferSamples);
        connect(device_, &MelodyDevice::sounding, &feeder_, [news] { news(&MelodyPlayer::sounding); });
        sink_->start(device_);
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            delete std::exchange(sink_, nullptr);
            delete std::exchange(device_, nullptr);
            news(&MelodyPlayer::refused);
            return;
        }
        // Once started, so that a refusal is not also an end.
        connect(sink_, &QAudioSink::stateChanged, &feeder_, [news, device = device_](QAudio::State state) {
            if (state == QAudio::StoppedState || (state == QAudio::IdleState && device->atEnd()))
                news(&MelodyPlayer::end);
        });
        // On PulseAudio the sink's processed time is the stream's playing
        // time, which the server derives with its latency allowed for: what
        // its buffer still holds is not in it. The window's tests hold it
        // to the null sink's monitor.
        auto* clock = new QTimer(sink_);
        clock->setTimerType(Qt::PreciseTimer);
        connect(clock, &QTimer::timeout, sink_, [this, sink = sink_] {
            hear(sink->processedUSecs() * static_cast<std::int64_t>(kSampleRate) / 1000000);
        });
        clock->start(kHeardEveryMs);
    }, Qt::QueuedConnection);
    playing_ = true;
    tempo_ = tempo;
}

void MelodyPlayer::stop()
{
    if (silence())
        emit silenced();
}

bool MelodyPlayer::silence()
{
    if (!playing_)
        return false;
    playing_ = false;
    ++run_;
    // After the start, which is queued before it.
    inFeeder([this] {
        if (sink_ != nullptr)
            sink_->stop();
        delete std::exchange(sink_, nullptr);
        delete std::exchange(device_, nullptr);
    });
    const std::lock_guard lock(heardLock_);
    heard_ = Heard();
    return true;
}

void MelodyPlayer::hear(std::int64_t samples)
{
    const std::lock_guard lock(heardLock_);
    heard_ = Heard{samples, std::chrono::steady_clock::now(), true};
}

std::uint64_t MelodyPlayer::heardSamples() const
{
    const std::lock_guard lock(heardLock_);
    // The first reports may come before the server has played anything.
    if (!heard_.known || heard_.samples <= 0)
        return 0;
    // Brought forward by no more than a few reports' time, lest a stalled
    // sound seem to go on.
    const auto since = std::min(std::chrono::steady_clock::now() - heard_.at,
                                std::chrono::steady_clock::duration(std::chrono::milliseconds(5 * kHeardEveryMs)));
    return static_cast<std::uint64_t>(heard_.samples) +
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * kSampleRate /
               1000000;
}

void MelodyPlayer::end()
{
    stop();
    emit finished();
}

void MelodyPlayer::refused()
{
    playing_ = false;
    ++run_;
    {
        const std::lock_guard lock(heardLock_);
        heard_ = Heard();
    }
    emit silenced();
    emit failed(QStringLiteral("No audio output: the sound server refused to play"));
}

} // namespace tavrena
