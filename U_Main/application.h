#pragma once

#include <QApplication>
#include <QFont>
#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

class QWidget;

namespace tavrena {

// The application title: the taskbar entry and every error box's caption.
inline constexpr char kTitle[] = "Tavrena";

// Catches what escapes an event's handling when no command guard did: the
// last line of defence, never the planned path for a failure.
//
// It also keeps Qt's own settings from outliving the run: the file dialog
// stores its folder history in the user's settings, but nothing of a run is
// to reach the next one, so they go to a folder removed at exit.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTemporaryDir settings_;
};

// Title, display name, font and tooltip timing shared by the program and the
// widget tests.
void setUpApplication(QApplication& app);

// The window's font, and the application's: a small sans-serif, 11 pixels
// high, as the skin's boxes and bars are drawn for, drawn unhinted and, for
// Latin text, unshaped.
QFont windowFont();

// Hands the window system the program's icon in the sizes a taskbar or
// switcher shows. Each size is decoded on the spot, so the program does this
// once its window's first frame is up (see afterFirstPaint()); the window
// manager takes a changed icon at any time.
void setApplicationIcon();

// Runs work once, on the event loop's next turn after the window's first paint,
// that is, once that frame has been handed to the window system.
void afterFirstPaint(QWidget* window, std::function<void()> work);

// Does on a thread of its own the slow first steps that the window's first
// frame waits for, while the main thread connects to the display and builds
// the window. The thread loads the system's font configuration at once (see
// startFontConfiguration()); once applicationReady() says that the
// application exists, it builds Qt's list of the installed fonts and, on the
// desktop platforms whose accessibility bridge asks the session bus for the
// accessibility bus on the window's first text, connects to the session bus.
// The window's first text then finds all three done.
//
//   StartupPreparation preparation;
//   Application app(argc, argv);
//   preparation.applicationReady();
//   ... build the window ...
//   preparation.finish();
//
// applicationReady() returns once the font configuration is loaded, so that
// Qt's first font lookup finds it rather than loading one of its own.
// Constructed once the application exists, as in a test, the thread leaves
// a configuration that Qt may already use as it is.
//
// finish() waits for the thread; it is to be called before the application
// ends, and the destructor calls it, having let the thread skip the rest if
// the application never became ready.
class StartupPreparation {
public:
    StartupPreparation();
    ~StartupPreparation();
    StartupPreparation(const StartupPreparation&) = delete;
    StartupPreparation& operator=(const StartupPreparation&) = delete;

    void applicationReady();
    void finish();

private:
    void run(std::stop_token stop, bool beforeApplication);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool fontsConfigured_ = false;
    bool applicationReady_ = false;
    bool connectSessionBus_ = false;
    std::jthread thread_;
};

// An error message as the error box shows it. Messages are 8-bit: file names
// arrive in the file system's UTF-8, melody text in Latin-1; a byte string
// that is not valid UTF-8 is read as Latin-1.
QString messageText(std::string_view message);

// The critical "Tavrena" box with errorBoxText(message) and one OK button,
// application-modal; returns when the user has closed it.
void showErrorBox(QWidget* parent, std::string_view message);

// The one guard every command runs in: a tavrena::Error or any other
// std::exception is shown by showErrorBox() and stops the command there,
// whatever it did before staying done. Returns whether the command finished.
bool runGuarded(QWidget* parent, const std::function<void()>& command);

// app.exec() inside the outer guard: a failure that reaches the loop is shown
// and the loop runs on. Returns the loop's exit code.
int runEventLoop(QApplication& app);

} // namespace tavrena
