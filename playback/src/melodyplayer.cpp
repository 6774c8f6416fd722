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

void MelodyPlayer::inFeeder(const std::function<void()>& work)
{
    if (!thread_.isRunning())
        thread_.start();
    QMetaObject::invokeMethod(&feeder_, work, Qt::BlockingQueuedConnection);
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
    bool started = false;
    inFeeder([&] {
        device_ = new MelodyDevice(latin1Text, kTailSamples, tempo);
        device_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        sink_ = new QAudioSink(output, format);
        sink_->setBufferSize(2 * kBufferSamples);
        connect(device_, &MelodyDevice::sounding, &feeder_, [news] { news(&MelodyPlayer::sounding); });
        connect(sink_, &QAudioSink::stateChanged, &feeder_, [news, device = device_](QAudio::State state) {
            if (state == QAudio::StoppedState || (state == QAudio::IdleState && device->atEnd()))
                news(&MelodyPlayer::end);
        });
        sink_->start(device_);
        started = sink_->error() == QAudio::NoError && sink_->state() != QAudio::StoppedState;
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
    });
    if (!started) {
        stop();
        throw Error("No audio output: the sound server refused to play");
    }
    tempo_ = tempo;
}

void MelodyPlayer::stop()
{
    if (silence())
        emit silenced();
}

bool MelodyPlayer::silence()
{
    if (sink_ == nullptr)
        return false;
    ++run_;
    inFeeder([this] {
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

} // namespace tavrena
