#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

// A private PulseAudio server whose only output is a null sink, so that what
// is played can be recorded from its monitor. With a microphone, the monitor
// is also the default input, "microphone", as programs that record see it
// (Qt lists no monitor as an input). Started in a folder of its own, ended by
// its process id, as is the recorder.
class SoundServer {
public:
    explicit SoundServer(bool microphone = false)
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.path());
        server_.setProcessEnvironment(env);
        server_.setWorkingDirectory(dir_.path());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments = {"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--log-target=stderr", "--log-level=info",
                                 "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket(),
                                 "-L", "module-null-sink sink_name=tavrena rate=44100"};
        if (microphone)
            arguments << "-L" << "module-remap-source master=tavrena.monitor source_name=microphone";
        server_.start("pulseaudio", arguments);
        if (!server_.waitForStarted(5000))
            throw std::runtime_error("pulseaudio does not start");
        QByteArray log;
        while (!log.contains("Daemon startup complete")) {
            if (!server_.waitForReadyRead(10000)) {
                end(server_);
                throw std::runtime_error("pulseaudio does not get ready: " + log.toStdString());
            }
            log += server_.readAll();
        }
    }

    ~SoundServer()
    {
        if (server_.state() != QProcess::NotRunning)
            resume();
        end(server_);
    }

    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    QString address() const { return "unix:" + socket(); }

    // Holds the server still (SIGSTOP), as a machine too busy to run it
    // would, and lets it go on (SIGCONT): what a client asks meanwhile waits
    // for it, and nothing is played or recorded.
    void pause() { ::kill(static_cast<pid_t>(server_.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(server_.processId()), SIGCONT); }

    // Records the null sink's monitor as 16-bit mono at 22,050 Hz.
    class Recording {
    public:
        explicit Recording(const SoundServer& server)
        {
            parec_.start("parec", {"--server=" + server.address(), "--device=tavrena.monitor", "--format=s16le",
                                   "--rate=22050", "--channels=1", "--raw", "--latency-msec=10"});
            if (!parec_.waitForStarted(5000))
                throw std::runtime_error("parec does not start");
        }
        ~Recording() { end(parec_); }

        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;

        // Runs the event loop until count samples have been recorded in
        // all; false after ten seconds without any.
        bool waitFor(std::size_t count)
        {
            QSignalSpy more(&parec_, &QProcess::readyReadStandardOutput);
            for (;;) {
                bytes_ += parec_.readAllStandardOutput();
                if (bytes_.size() >= 2 * static_cast<qsizetype>(count))
                    return true;
                if (!more.wait(10000))
                    return false;
            }
        }

        std::size_t size() const { return static_cast<std::size_t>(bytes_.size() / 2); }

        std::vector<std::int16_t> samples() const
        {
            std::vector<std::int16_t> s(size());
            for (std::size_t i = 0; i < s.size(); ++i)
                s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes_[2 * i]) |
                                                 static_cast<std::uint8_t>(bytes_[2 * i + 1]) << 8);
            return s;
        }

    private:
        QProcess parec_;
        QByteArray bytes_;
    };

private:
    QString socket() const { return dir_.path() + "/native"; }

    static void end(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_;
    QProcess server_;
};

// Starts a server for the rest of the process and points PULSE_SERVER at it,
// for the players made from now on; throws when it cannot start.
inline std::unique_ptr<SoundServer> serveThisProcess(bool microphone = false)
{
    auto server = std::make_unique<SoundServer>(microphone);
    qputenv("PULSE_SERVER", server->address().toUtf8());
    return server;
}
