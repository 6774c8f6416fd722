#include "playing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

namespace tavrena::bench {

std::pair<long, long> memory()
{
    QFile status("/proc/self/status");
    long rss = -1;
    long peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toLong();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return {rss, peak};
}

void playFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, ms - static_cast<int>(clock.elapsed()));
}

} // namespace tavrena::bench
