// Tavrena's window, TForm1: a Nokia and a Siemens handset side by side, a
// text box over each display and invisible hot spots over the keys.
//
//   Control     Over                        Handler and what it does
//   Memo1       the Nokia's display         the input box; Memo1KeyPress: the
//                                           first character typed clears it
//   Image7      the Nokia's green key       Image7Click: Load from File into Memo1,
//                                           as text or, by the dialog's RTTTL
//                                           entry, as ringtone tunes
//   Image8      the Nokia's navigation key  Image8Click: plays Memo1's melody
//                                           through Player, Following marking
//                                           the token heard, or stops it
//   Image3      the Nokia's red key         Image3Click: Clear Screen (Memo1)
//   Image9      the Nokia's microphone      Image9Click: records through
//                                           Recorder, or stops it and puts
//                                           the notes heard into Memo1
//   Memo2       the Siemens's display       the output box
//   Image4      the Siemens's centre key    Image4Click: Convert Memo1 into Memo2
//   Image6      the Siemens's green key     Image6Click: Save Memo2 to File
//   Image5      the Siemens's red key       Image5Click: Exit, silencing Player
//   StatusBar1  the top edge                StatusBar1MouseDown: drags the
//                                           window; the hint line, set by the
//                                           status tips that event() receives
//   StatusBar2  the bottom edge             the credit line
//   Edit1       hidden                      the first-keystroke flag, "0" or "1"
//
// The road of one click, Convert:
//   1. Image4, a HotSpot (controls.h), sees a left press and a left release
//      over itself and emits clicked().
//   2. The constructor made Image4 with its handler (hotSpot() in
//      U_Main.cpp), connecting clicked() to a call of Image4Click() inside
//      runGuarded() (errordisplay.h), the one guard of every command.
//   3. Image4Click() reads Memo1's lines as the box shows them, wrapped at
//      its width (ShownLines, controls.h), and hands them to convert()
//      (tavrena/convert.h), which writes a Siemens line for each note into
//      an OutputText.
//   4. Image4Click() sets that text into Memo2 whole (Memo::setAnsiText).
//      When a note is malformed, the conversion throws; Memo2 still gets
//      what was written before it, and runGuarded() shows the message in the
//      error box. Either way the click is then done.
// The other hot spots take the same road to their own handler, and none of
// them reaches the conversion. Play hands the text to Player and returns;
// the sound goes on from the event loop. A key press in Memo1 passes
// eventFilter(), which runs Memo1KeyPress() in the same guard before the box
// takes it.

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
#include <memory>

#include "controls.h"

namespace tavrena {

class Follower;
class MelodyPlayer;
class MelodyRecorder;

// Where the window first shows: centred on the whole desktop, measured from
// the primary screen's top-left corner, never left of or above it.
QPoint initialPosition(const QRect& virtualDesktop, const QPoint& primaryTopLeft, const QSize& window);

// A file dialog's state that lasts for the run: the type entry selected and
// the full file name chosen the last time it was closed with OK.
struct DialogMemory {
    QString nameFilter;
    QString fileName;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 347;
    static constexpr int kHeight = 438;

    // The most characters Memo1 takes from a file, a line break counted as
    // two: 2 MiB. A longer text is refused with "Text exceeds memo capacity".
    // Memo2 holds a text block for every note converted, each costing the
    // text document about 4 us and, all told, 300 bytes: the densest text of
    // 2 MiB, a million one-digit notes, converts in about 4 s and 330 MiB.
    static constexpr std::size_t kMemoCapacity = std::size_t{2} << 20;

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
    HotSpot* Image8;
    HotSpot* Image9;
    Memo* Memo1;
    Memo* Memo2;
    StatusBar* StatusBar1;
    StatusBar* StatusBar2;
    QLineEdit* Edit1;

    // Plays the melody of the play key; silent until it is clicked.
    MelodyPlayer* Player;
    // Records for the record key; idle until it is clicked.
    MelodyRecorder* Recorder;
    // Marks the token that Player sounds now (follow.h).
    Follower* Following;

    // The file dialogs, made afresh for each use; what each was last closed
    // on with OK lasts for the run in its DialogMemory.
    std::unique_ptr<QFileDialog> SaveDialog();
    std::unique_ptr<QFileDialog> OpenDialog();

    // Ends the process at once with status 0 (Exit); the default leaves the
    // event loop without any closing step of the window. Tests replace it.
    std::function<void()> exitProgram;

    // The handlers; each throws what fails, and the commands and the
    // first-keystroke rule run inside runGuarded().
    void Image4Click();
    void Image7Click();
    void Image6Click();
    void Image3Click();
    void Image5Click();
    // Play: stops the melody if one sounds; otherwise plays Memo1's text as
    // stored (not as wrapped) from its start. A token that is not a note
    // throws NotANote with nothing sounding, and is selected in Memo1 first,
    // so that it is what the user sees when the error box closes.
    void Image8Click();
    // Record: starts recording from the default input, the top bar saying
    // "Recording..." meanwhile, and stops the melody if one sounds. A second
    // click, or kMaxSeconds of recording, stops it: the composer tokens
    // heard, at a tempo found from them, replace Memo1's text, or Error "No
    // notes were heard." leaves it as it was. Playing drops a recording.
    void Image9Click();
    void Memo1KeyPress();
    void StatusBar1MouseDown(QMouseEvent* event);

    // The halves of Load and Save behind their dialogs. loadRtttlFromFile()
    // sets Memo1 to the composer tokens of the ringtone file's tunes, one
    // line a tune, and leaves it as it was when the file has an error: it
    // throws FormatError "LINE:COL: MESSAGE" for the first.
    void loadFromFile(const QString& fileName);
    void loadRtttlFromFile(const QString& fileName);
    // Sets Memo1 to the tune of the MIDI file, one line of composer tokens,
    // found by the default rule; throws MidiError "byte N: MESSAGE" and
    // leaves Memo1 as it was for a file that holds none.
    void loadMidiFromFile(const QString& fileName);
    void saveToFile(const QString& fileName);

protected:
    // The hint line: a hot spot or bar that the pointer enters sends its
    // hint as a status tip, and the empty text when it leaves; the top bar
    // shows it. The pictures and boxes have none, so over them the bar is
    // blank.
    bool event(QEvent* event) override;
    // Runs Memo1KeyPress before Memo1 takes a character; a failure there
    // drops the key.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows a dialog with its remembered state; the chosen full file name,
    // or an empty string when the user cancelled.
    QString runDialog(QFileDialog& dialog, DialogMemory& memory);
    void finishRecording();

    QString startDirectory_;
    // The hint the pointer last brought; the top bar shows it unless a
    // recording runs.
    QString hint_;
    DialogMemory openMemory_;
    DialogMemory saveMemory_;
};

} // namespace tavrena
