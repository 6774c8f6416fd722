// The window's figures that a timing loop cannot give: the CPU it uses while
// nothing happens after a large one-line melody was loaded and the input box
// clicked, and its peak memory through Load, Convert and Save of a large
// melody. Runs offscreen unless told otherwise.
//
//   window_idle [MIB]    MIB: the melodies' size, by default the largest
//                        the input box takes

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "U_Main.h"
#include "application.h"
#include "melody.h"

namespace {

using tavrena::TForm1;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The most resident memory since start or since the last resetPeak(), in MiB.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void runEventLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void writeFile(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// A melody of about bytes on one line, or on lines of about 60 notes.
std::string melody(std::size_t bytes, bool oneLine)
{
    std::string text = tavrena::bench::makeMelody(bytes, oneLine ? " " : "\r\n");
    if (oneLine && !text.empty())
        text.pop_back();
    return text;
}

void clickInto(QWidget* box)
{
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, box->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    // A line break counts two towards the capacity; a one-line melody has none.
    const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) << 20 : TForm1::kMemoCapacity / 2;

    TForm1 form;
    form.show();
    form.activateWindow();
    while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    const QString input = dir.filePath("melody.txt");
    const QString output = dir.filePath("converted.txt");

    writeFile(input, melody(bytes, false));
    resetPeak();
    form.loadFromFile(input);
    QCoreApplication::processEvents();
    form.Image4Click();
    QCoreApplication::processEvents();
    form.saveToFile(output);
    QCoreApplication::processEvents();
    std::printf("Load, Convert, Save of %.1f MiB in lines: peak memory %.0f MiB\n",
                static_cast<double>(bytes) / (1 << 20), peakMiB());

    writeFile(input, melody(bytes, true));
    form.loadFromFile(input);
    clickInto(form.Memo1->viewport());
    // What the click set going settles first.
    runEventLoopFor(1000);
    const double before = cpuSeconds();
    constexpr int kIdleMs = 5000;
    runEventLoopFor(kIdleMs);
    const double used = cpuSeconds() - before;
    std::printf("Idle after loading %.1f MiB on one line and clicking into the box: %.1f%% of a core over %d s\n",
                static_cast<double>(bytes) / (1 << 20), 100 * used / (kIdleMs / 1000.0), kIdleMs / 1000);
    return 0;
}
