#include "playing.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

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
    // processEvents() with a time limit drops WaitForMoreEvents and would
    // spin a core against the sound server; a loop with a timer sleeps.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tavrena::bench
