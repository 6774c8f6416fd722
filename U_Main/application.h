#pragma once

#include <QApplication>
#include <QFont>

namespace tavrena {

// The application title: the taskbar entry and every error box's caption.
inline constexpr char kTitle[] = "Tavrena";

// The program's application object. Its notify() is the error display's last
// resort (see errordisplay.h): a failure that escapes an event's handling
// where no command guard caught it is shown in the error box, and then the
// event loop ends with EXIT_FAILURE, as nothing else is safe once an
// exception has passed through Qt.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Title, names, style, font, icon and tooltip timing, shared by the program
// and the widget tests. It also keeps Qt's own settings off the disk: the
// file dialog stores its folder history there, but nothing of a run is to
// reach the next one, nor anything of the user's earlier runs of other Qt
// programs this one.
void setUpApplication(QApplication& app);

// The sound server's client library, finding no authentication cookie in
// the user's configuration folder, makes one there when it first connects;
// but nothing of a run is to stay on disk. Then it is given /dev/urandom as
// its cookie file instead, whose first bytes make a fresh cookie and which
// it needs to write nothing to: a server on this machine knows the user by
// the socket's credentials, and one elsewhere would not know a fresh cookie
// either. A cookie the user has, or names in PULSE_COOKIE, is used as
// before. It sets the environment: call it first in main(), before any
// thread runs.
void keepSoundCookieOffDisk();

// The window's font, and the application's: a small sans-serif, 11 pixels
// high, as the skin's boxes and bars are drawn for; unhinted and, for Latin
// text, unshaped, so that it lays out alike on every desktop.
QFont windowFont();

// Ends the process with status once the window and the application object
// are gone, skipping the teardown of the libraries that would follow
// main(): Qt 6.4's sound
// backend disconnects from the sound server outside its main loop's lock
// while that loop's thread still runs, and now and then libpulse then
// aborts the process at exit ("io_events_please_scan == 0"). Nothing of a
// run waits for that teardown: a saved file is whole once written, and Qt's
// settings live in memory only. Standard output and error are flushed
// first, and a build with LeakSanitizer looks for leaks here, as it would
// at exit.
[[noreturn]] void endProcess(int status);

// Makes SIGTERM, SIGINT and SIGHUP end the event loop with status 0, as Exit
// does, instead of killing the process where it stands. The handler only
// notes the signal in a pipe; the event loop reads the note and quits. The
// handlers are one-shot: a second signal, while a long command keeps the
// loop from reading the first note, ends the process the default way.
// Called once, after the application exists.
void quitOnTerminationSignals();

} // namespace tavrena
