#include "tavrena/melodyrecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "tavrena/error.h"
#include "tavrena/render.h"

namespace tavrena {

MelodyRecorder::MelodyRecorder(QObject* parent) : QObject(parent)
{
    setMaxSeconds(kMaxSeconds);
    limit_.setSingleShot(true);
    limit_.setTimerType(Qt::PreciseTimer);
    connect(&limit_, &QTimer::timeout, this, &MelodyRecorder::fill);
}

MelodyRecorder::~MelodyRecorder()
{
    stop();
}

void MelodyRecorder::start()
{
    stop();
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        throw Error("No audio input: no microphone or sound server was found");
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(kSampleRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    source_ = new QAudioSource(input, format);
    // The sound server drops up to a piece of a sound that begins while it
    // records (the default piece, 50 ms, cut the first note short enough to
    // be heard a length shorter); a short one keeps that to a few samples.
    source_->setBufferSize(format.bytesForDuration(kPieceMs * 1000));
    input_ = source_->start();
    if (input_ == nullptr || source_->error() != QAudio::NoError) {
        stop();
        throw Error("No audio input: the sound server refused to record");
    }
    connect(input_, &QIODevice::readyRead, this, &MelodyRecorder::take);
    filled_ = false;
    clock_.start();
    limit_.start(std::chrono::milliseconds(maxTime()));
}

std::vector<float> MelodyRecorder::stop()
{
    if (source_ == nullptr)
        return {};
    take();
    source_->stop();
    delete std::exchange(source_, nullptr);
    input_ = nullptr;
    limit_.stop();
    clock_.invalidate();
    return std::exchange(samples_, {});
}

std::chrono::milliseconds MelodyRecorder::elapsed() const
{
    return std::chrono::milliseconds(clock_.isValid() ? clock_.elapsed() : 0);
}

void MelodyRecorder::setMaxSeconds(int seconds)
{
    maxSeconds_ = std::max(1, seconds);
    maxSamples_ = std::size_t{kSampleRate} * static_cast<std::size_t>(maxSeconds_);
}

void MelodyRecorder::fill()
{
    if (source_ == nullptr || filled_)
        return;
    // What the server holds for the time until now is the recording's too.
    take();
    filled_ = true;
    emit full();
}

void MelodyRecorder::take()
{
    if (filled_ || samples_.size() >= maxSamples_)
        return;
    const QByteArray bytes = input_->readAll();
    const std::size_t count = std::min(static_cast<std::size_t>(bytes.size()) / sizeof(float), maxSamples_ - samples_.size());
    // An empty read may come before the first samples, when there is nowhere
    // yet to copy to.
    if (count == 0)
        return;
    const std::size_t at = samples_.size();
    samples_.resize(at + count);
    std::memcpy(samples_.data() + at, bytes.constData(), count * sizeof(float));
    float peak = 0;
    for (std::size_t i = at; i < samples_.size(); ++i)
        peak = std::max(peak, std::abs(samples_[i]));
    emit sampled(std::min(peak, 1.0f));
    // Heard once the sound server's news is handled: whoever stops the
    // recording then deletes the source, which must not happen inside it.
    if (samples_.size() == maxSamples_)
        QMetaObject::invokeMethod(this, &MelodyRecorder::fill, Qt::QueuedConnection);
}

} // namespace tavrena
