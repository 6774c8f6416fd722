#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <string_view>

class QWidget;

namespace tavrena {

// How a failure reaches the user. Every failure is an exception that travels
// unchanged up to the handler of the window message that started the
// command; there runGuarded() catches it and shows it, before it reaches any
// of Qt's code, and the program carries on. It is the one guard that does.
// Two further guards catch what slips past it: Application::notify() around
// the handling of every event, and runEventLoop() around the event loop
// itself. What notify() catches has already unwound through Qt's delivery of
// the event, and Qt supports only leaving the event loop then: it shows the
// message and ends the loop with EXIT_FAILURE.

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
//
//   runGuarded(this, [this] { Image4Click(); });
bool runGuarded(QWidget* parent, const std::function<void()>& command);

// Runs the event loop (QApplication::exec() unless told otherwise) inside
// the outer guard and returns its exit code. A failure that escapes the loop
// has left it in no state to go on: it is shown, and the result is
// EXIT_FAILURE; the loop is not entered again.
int runEventLoop(QWidget* window, int (*loop)() = &QApplication::exec);

} // namespace tavrena
