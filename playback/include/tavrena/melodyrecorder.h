#pragma once

#include <QObject>

#include <cstddef>
#include <vector>

#include "tavrena/wav.h"

class QAudioSource;
class QIODevice;

namespace tavrena {

// Records the desktop's default audio input (a microphone) for the record
// key: mono samples in [-1, 1] at sampleRate(), kept in memory, at most
// kMaxSeconds of them unless setMaxSeconds() says otherwise. The sound
// server hands them over as the event loop asks, so the window stays live
// while it records, in pieces of kPieceMs: a sound that starts while it
// records loses none of its start.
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
    // The samples recorded so far, and the most a recording holds.
    std::size_t recorded() const noexcept { return samples_.size(); }
    std::size_t maxSamples() const noexcept { return maxSamples_; }

    // The longest recording, in whole seconds (less than 1 counts as 1);
    // kMaxSeconds until set. Set it while no recording runs. A test shortens
    // it to see a recording fill in moments rather than a minute.
    void setMaxSeconds(int seconds);

signals:
    // Samples have come in: peak is the largest magnitude among them, 0 to 1.
    void sampled(float peak);
    // The recording holds the longest it may, exactly that many samples, and
    // takes no more; stop() it. Sent once a recording.
    void full();

private:
    void take();

    QAudioSource* source_ = nullptr;
    QIODevice* input_ = nullptr;
    std::vector<float> samples_;
    std::size_t maxSamples_ = 0;
};

} // namespace tavrena
