#include "application.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProxyStyle>
#include <QSettings>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRENA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TAVRENA_LEAK_CHECK 1
#endif
#endif
#ifdef TAVRENA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tavrena {

namespace {

class Style : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The write end of the pipe that carries signals to the event loop.
int signalNotes = -1;

extern "C" void noteSignal(int)
{
    const int saved = errno;
    const char note = 0;
    // A full pipe holds a note already; one is all the loop needs.
    [[maybe_unused]] const ssize_t written = write(signalNotes, &note, 1);
    errno = saved;
}

} // namespace

void setUpApplication(QApplication& app)
{
    app.setApplicationName("tavrena");
    app.setApplicationDisplayName(kTitle);
    app.setDesktopFileName("io.github.tavrena.Tavrena");
    // A fixed style keeps the skin's boxes and scroll bars the same on every desktop.
    app.setStyle(new Style(QStyleFactory::create("Fusion")));
    QApplication::setFont(windowFont());
    // Every size the icon has that a taskbar or switcher shows; the larger
    // ones come from the installed icon theme.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QString(":/icons/hicolor/%1x%1/apps/tavrena.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Settings kept below /dev/null, where no folder can ever be made, even
    // by root: Qt reads none and its attempts to save them fail quietly, so
    // they live in memory for the run and no way of ending it leaves a file.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, "/dev/null");
}

void keepSoundCookieOffDisk()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_COOKIE"))
        return;
    const QString home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", home + "/.config");
    if (QFile::exists(config + "/pulse/cookie") || QFile::exists(home + "/.pulse-cookie"))
        return;
    qputenv("PULSE_COOKIE", "/dev/urandom");
}

QFont windowFont()
{
    QFont font("DejaVu Sans");
    // Latin-1 text needs no shaping: glyphs straight from the font's
    // character map, unkerned like the small system fonts of old. Scripts
    // that need shaping still get it.
    font.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
    font.setPixelSize(11);
    // Unhinted. Left to the desktop, the hinting may be full, which fits
    // each glyph's width to whole pixels and so moves where the boxes wrap
    // their lines; the Convert command reads the lines as wrapped, so a
    // melody could then convert differently from one desktop to the next.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void quitOnTerminationSignals()
{
    int notes[2];
    // Without a pipe the signals keep their default action, which ends the
    // program at once and, as nothing of a run is on disk, leaves nothing
    // behind either.
    if (pipe2(notes, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalNotes = notes[1];
    auto* notifier = new QSocketNotifier(notes[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { QCoreApplication::exit(0); });

    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void endProcess(int status)
{
    std::fflush(nullptr);
#ifdef TAVRENA_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace tavrena
