#pragma once

#include <QApplication>
#include <QFont>

namespace tavrena {

// The application title: the taskbar entry and every error box's caption.
inline constexpr char kTitle[] = "Tavrena";

// The program's application object. Its notify() is the error display's last
// resort (see errordisplay.h): a failure that escapes an event's handling
// where no command guard caught it is shown in the error box, and the event
// counts as not handled.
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

// The window's font, and the application's: a small sans-serif, 11 pixels
// high, as the skin's boxes and bars are drawn for; unhinted and, for Latin
// text, unshaped, so that it lays out alike on every desktop.
QFont windowFont();

// Makes SIGTERM, SIGINT and SIGHUP end the event loop with status 0, as Exit
// does, instead of killing the process where it stands. The handler only
// notes the signal in a pipe; the event loop reads the note and quits. The
// handlers are one-shot: a second signal, while a long command keeps the
// loop from reading the first note, ends the process the default way.
// Called once, after the application exists.
void quitOnTerminationSignals();

} // namespace tavrena
