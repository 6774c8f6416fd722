#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <vector>

#include "tavrena/wav.h"

class QAudioSource;
class QIODevice;

namespace tavrena {

// Records the desktop's default audio input (a microphone) for the record
// key: mono samples in [-1, 1] at sampleRate(), kept in memory, for at most
// kMaxSeconds unless setMaxSeconds() says otherwise. The sound server hands
// them over as the event loop asks, so the window stays live while it
// records, in pieces of kPieceMs: a sound that starts while it records
// loses none of its start. The server may hand over the first samples
// seconds after start() (two on PulseAudio's null sink), so the recording's
// time is counted by the clock from start(), not from its samples.
//
//   MelodyRecorder recorder;
//   recorder.start();                          // throws Error without input
//   ...
//   std::vector<float> heard = recorder.stop();
class MelodyRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSeconds = 60;
    static constexpr int kPieceMs = 10;

    explicit MelodyRecorder(QObject* parent = nullptr);
    ~MelodyRecorder() override;

    // Starts a recording. Throws Error "No audio input: ..." (one line) when
    // there is no microphone or sound server; nothing records then.
    void start();

    // Ends the recording and gives what it heard; empty when none runs.
    std::vector<float> stop();

    bool isRecording() const noexcept { return source_ != nullptr; }

    // The samples a second of what stop() gives.
    double sampleRate() const noexcept { return kSampleRate; }
    // The samples recorded so far, and the most a recording holds: the
    // longest recording's worth, lest a server that hands over more than it
    // records fill the memory.
    std::size_t recorded() const noexcept { return samples_.size(); }
    std::size_t maxSamples() const noexcept { return maxSamples_; }

    // The time since start(), until stop(); 0 while no recording runs.
    std::chrono::milliseconds elapsed() const;
    // The longest recording's time.
    std::chrono::seconds maxTime() const noexcept { return std::chrono::seconds(maxSeconds_); }

    // The longest recording, in whole seconds (less than 1 counts as 1);
    // kMaxSeconds until set. Set it while no recording runs. A test shortens
    // it to see a recording fill in moments rather than a minute.
    void setMaxSeconds(int seconds);

signals:
    // Samples have come in: peak is the largest magnitude among them, 0 to 1.
    void sampled(float peak);
    // The recording has run for the longest it may since start(), or holds
    // maxSamples(), and takes no more; stop() it. Sent once a recording.
    void full();

private:
    void take();
    void fill();

    QAudioSource* source_ = nullptr;
    QIODevice* input_ = nullptr;
    std::vector<float> samples_;
    int maxSeconds_ = kMaxSeconds;
    std::size_t maxSamples_ = 0;
    QElapsedTimer clock_;
    QTimer limit_;
    bool filled_ = false;
};

} // namespace tavrena
