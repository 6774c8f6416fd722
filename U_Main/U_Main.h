#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>

#include "controls.h"

namespace tavrena {

// Where the window first shows: centred on the whole desktop, measured from
// the primary screen's top-left corner, never left of or above it.
QPoint initialPosition(const QRect& virtualDesktop, const QPoint& primaryTopLeft, const QSize& window);

// A file dialog's state that lasts for the run: the type entry selected and
// the full file name chosen the last time it was closed with OK.
struct DialogMemory {
    QString nameFilter;
    QString fileName;
};

// The one window: two handset pictures, the input box Memo1 over the Nokia's
// display, the output box Memo2 over the Siemens's, five hot spots over the
// handsets' keys, a top bar that shows hints and drags the window, and a
// bottom bar with the credit line.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 347;
    static constexpr int kHeight = 438;

    // The most characters Memo1 takes from a file, a line break counted as
    // two: 32 MiB, so that any file of up to 16 MiB fits whatever its line
    // breaks. A longer text is refused with "Text exceeds memo capacity".
    static constexpr std::size_t kMemoCapacity = std::size_t{32} << 20;

    static constexpr char kTitleBarText[] = "                     Quorlin Nokia to Siemens Tavrena";
    static constexpr char kBarHint[] = "Quorlin Nokia to Siemens Tavrena";
    static constexpr char kCreditLine[] = "-----Nokia to Siemens Tavrena (quorlin.example)-----";

    explicit TForm1(QWidget* parent = nullptr);

    QLabel* Image2;
    QLabel* Image1;
    HotSpot* Image3;
    HotSpot* Image4;
    HotSpot* Image6;
    HotSpot* Image5;
    HotSpot* Image7;
    Memo* Memo1;
    Memo* Memo2;
    StatusBar* StatusBar1;
    StatusBar* StatusBar2;
    QLineEdit* Edit1;

    // The file dialogs, made when first used: building one costs more than
    // the rest of the window. Each lives on for the run, with what it was
    // last closed on.
    QFileDialog* SaveDialog();
    QFileDialog* OpenDialog();

    // Ends the process at once with status 0 (Exit); the default leaves the
    // event loop without any closing step of the window. Tests replace it.
    std::function<void()> exitProgram;

    // The commands; each throws what fails and is run through runGuarded().
    void Image4Click();
    void Image7Click();
    void Image6Click();
    void Image3Click();
    void Image5Click();
    void Memo1KeyPress();
    void StatusBar1MouseDown(QMouseEvent* event);

    // The halves of Load and Save behind their dialogs.
    void loadFromFile(const QString& fileName);
    void saveToFile(const QString& fileName);

    // The hint line: sets the top bar to the hint under the pointer when it
    // differs from the one taken the time before. Runs each time the event
    // loop is about to wait.
    void takeHint();

private:
    // Shows a dialog with its remembered state; the chosen full file name,
    // or an empty string when the user cancelled.
    QString runDialog(QFileDialog& dialog, DialogMemory& memory);
    void runCommand(const std::function<void()>& command);

    QFileDialog* saveDialog_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QString lastHint_;
    QString startDirectory_;
    DialogMemory openMemory_;
    DialogMemory saveMemory_;
    QMetaObject::Connection hintConnection_;
};

} // namespace tavrena
