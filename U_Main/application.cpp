#include "application.h"

#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QProxyStyle>
#include <QSettings>
#include <QStringDecoder>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <fontconfig/fontconfig.h>

#include <exception>
#include <system_error>

#include "fontconfiguration.h"
#include "tavrena/error.h"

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

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings_.path());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(activeWindow(), e.what());
    }
    return false;
}

void setUpApplication(QApplication& app)
{
    app.setApplicationName("tavrena");
    app.setApplicationDisplayName(kTitle);
    app.setDesktopFileName("io.github.tavrena.Tavrena");
    // A fixed style keeps the skin's boxes and scroll bars the same on every desktop.
    app.setStyle(new Style(QStyleFactory::create("Fusion")));
    QApplication::setFont(windowFont());
}

QFont windowFont()
{
    QFont font("DejaVu Sans");
    // Latin-1 text needs no shaping: glyphs straight from the font's
    // character map, unkerned like the small system fonts of old, and the
    // first text on screen comes sooner. Scripts that need shaping still get it.
    font.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
    font.setPixelSize(11);
    // Outlines drawn as designed, on every desktop alike, as the fixed face
    // and size are: no glyph is fitted to the pixel grid first, which at this
    // size changes no line break and little else that shows, and spares the
    // hinter's analysis of the font before the first text.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void setApplicationIcon()
{
    // The window system is handed every size the icon has; the larger ones
    // come from the installed icon theme anyway.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QString(":/icons/hicolor/%1x%1/apps/tavrena.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> work) : QObject(window), work_(std::move(work))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so that it runs once the frame being painted is flushed.
            QTimer::singleShot(0, parent(), std::move(work_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> work_;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> work)
{
    new FirstPaintWatch(window, std::move(work));
}

StartupPreparation::StartupPreparation()
{
    const bool beforeApplication = QCoreApplication::instance() == nullptr;
    try {
        thread_ = std::jthread([this, beforeApplication](std::stop_token stop) { run(stop, beforeApplication); });
    } catch (const std::system_error&) {
        // No thread to spare: each step is taken on first use, as it would be anyway.
    }
}

StartupPreparation::~StartupPreparation()
{
    finish();
}

void StartupPreparation::applicationReady()
{
    // Qt's accessibility bridge on these platforms asks the session bus where
    // the accessibility bus is, unless the environment names it; elsewhere
    // nothing in the program uses the session bus at start-up.
    const QString platform = QGuiApplication::platformName();
    const bool bridgeUsesSessionBus = (platform == "xcb" || platform.startsWith("wayland"))
        && qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS");
    std::unique_lock lock(mutex_);
    applicationReady_ = true;
    connectSessionBus_ = bridgeUsesSessionBus;
    changed_.notify_all();
    if (thread_.joinable())
        changed_.wait(lock, [this] { return fontsConfigured_; });
}

void StartupPreparation::finish()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

void StartupPreparation::run(std::stop_token stop, bool beforeApplication)
{
    // Fontconfig keeps the configuration for the process; Qt's font lookups
    // find it there.
    if (beforeApplication)
        startFontConfiguration();
    else
        FcInit();
    bool connectSessionBus = false;
    {
        std::unique_lock lock(mutex_);
        fontsConfigured_ = true;
        changed_.notify_all();
        if (!changed_.wait(lock, stop, [this] { return applicationReady_; }))
            return;
        connectSessionBus = connectSessionBus_;
    }
    // The font database is shared by all threads, behind a lock: the main
    // thread's first text waits for the list if it comes first.
    QFontDatabase::families();
    // Qt keeps one session bus connection for the process, made on first
    // use, whatever thread asks; the bridge's request then finds it made,
    // while here the wait for the bus overlaps the building of the window.
    if (connectSessionBus)
        QDBusConnection::sessionBus();
}

QString messageText(std::string_view message)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView bytes(message.data(), static_cast<qsizetype>(message.size()));
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

void showErrorBox(QWidget* parent, std::string_view message)
{
    QMessageBox box(QMessageBox::Critical, kTitle, messageText(errorBoxText(message)), QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool runGuarded(QWidget* parent, const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(parent, e.what());
    }
    return false;
}

int runEventLoop(QApplication& app)
{
    for (;;) {
        try {
            return app.exec();
        } catch (const std::exception& e) {
            showErrorBox(QApplication::activeWindow(), e.what());
        }
    }
}

} // namespace tavrena
