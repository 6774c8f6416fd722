#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <string_view>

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

// Hands the window system the program's icon in the sizes a taskbar or
// switcher shows. Each size is decoded on the spot, so the program does this
// once its window's first frame is up (see afterFirstPaint()); the window
// manager takes a changed icon at any time.
void setApplicationIcon();

// Runs work once, on the event loop's next turn after window's first paint,
// that is, once that frame has been handed to the window system.
void afterFirstPaint(QWidget* window, std::function<void()> work);

// Loads the system's font configuration, the slowest part of the first use
// of text. Safe on any thread and before the application exists: the program
// runs it alongside connecting to the display.
void loadFontConfiguration();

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
