// Tavrena's window, TForm1: a Nokia and a Siemens handset side by side, a
// text box over each display and invisible hot spots over the keys.
//
//   Control     Over                        Handler and what it does
//   Memo1       the Nokia's display         the input box; Memo1KeyPress: the
//                                           first character typed clears it
//   Image7      the Nokia's green key       Image7Click: Load from File into
//                                           Memo1, read as the dialog's entry
//                                           says (tavrena/load.h): text,
//                                           ringtone tunes, a MIDI file's tune
//                                           or note lines saved before
//   Image8      the Nokia's navigation key  Image8Click: plays Memo1's melody
//                                           through Player at its tempo,
//                                           Following marking the token heard,
//                                           or stops it; lit while it plays
//   Image3      the Nokia's red key         Image3Click: Clear Screen (Memo1)
//   Image9      the Nokia's microphone      Image9Click: records through
//                                           Recorder, or stops it and puts
//                                           the notes heard into Memo1
//   Memo2       the Siemens's display       the output box
//   Image4      the Siemens's centre key    Image4Click: Convert Memo1 into Memo2
//   Image6      the Siemens's green key     Image6Click: Save Memo2 to File,
//                                           as it is or as a phone's file
//   Image5      the Siemens's red key       Image5Click: Exit, silencing Player
//   StatusBar1  the top edge                StatusBar1MouseDown: drags the
//                                           window; the hint line, set by the
//                                           status tips that event() receives,
//                                           and what a Load or a recording found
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
// the sound goes on from the event loop. A recording, once stopped, is read
// in a thread of its own, and the notes heard come back to the event loop,
// so that the window stays live meanwhile. A key press in Memo1 passes
// eventFilter(), which runs Memo1KeyPress() in the same guard before the box
// takes it.

#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "controls.h"
#include "tavrena/load.h"

namespace tavrena {

class Follower;
class MelodyPlayer;
class MelodyRecorder;

// Where the window first shows: centred on the whole desktop, measured from
// the primary screen's top-left corner, never left of or above it.
QPoint initialPosition(const QRect& virtualDesktop, const QPoint& primaryTopLeft, const QSize& window);

// A file dialog's state that lasts for the run: the type entry selected and
// the full file name chosen the last time it was closed with OK. The folder
// is shared: each dialog starts in the folder of the file last chosen in
// either, the program's working folder until then. Nothing of it outlasts
// the run.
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
    static constexpr std::size_t kMemoCapacity = load::kCapacity;

    static constexpr char kTitleBarText[] = "                     Quorlin Nokia to Siemens Tavrena";
    static constexpr char kBarHint[] = "Quorlin Nokia to Siemens Tavrena";
    static constexpr char kCreditLine[] = "-----Nokia to Siemens Tavrena (quorlin.example)-----";

    // What the error box says when a recording holds no notes.
    static constexpr char kNothingHeard[] =
        "No notes were heard. Check that the microphone is plugged in and not muted, and that its input level is up.";

    // What the error box says when Save for a phone finds the output box
    // still holding its instructions.
    static constexpr char kNothingConverted[] =
        "The output box holds no converted melody yet: click the Siemens's centre key to convert the input box's melody";

    explicit TForm1(QWidget* parent = nullptr);
    // Waits for a recording still being read.
    ~TForm1() override;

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
    // Save: the output box's text as it is, or for a phone's entry its note
    // lines as that format at Memo1's tempo. While the box still holds its
    // instructions, a phone's entry throws Error kNothingConverted and writes
    // nothing. A format that holds only some tempos writes the nearest, and
    // the top bar then says so:
    //   The tempo 150 is written as 140, the nearest the format holds
    void Image6Click();
    void Image3Click();
    void Image5Click();
    // Play: stops the melody if one sounds; otherwise plays Memo1's text as
    // stored (not as wrapped) from its start, at Memo1's tempo. A token that
    // is not a note throws NotANote with nothing sounding, and is selected in
    // Memo1 first, so that it is what the user sees when the error box
    // closes. A box without a token plays nothing, and the top bar says
    // "Nothing to play". A sound server that refuses the sound, which it
    // tells once Play has returned, is shown in the error box then. During a
    // recording it stops the recording and plays what was heard once it is
    // read.
    void Image8Click();
    // Record: starts recording from the default input, and stops the melody
    // if one sounds. The top bar says "Recording...", the seconds since the
    // click and left, and the level heard, meanwhile:
    //   Recording... 12 s, 48 s left  ▮▮▮▮▮▮▯▯▯▯
    // A second click, or MelodyRecorder::kMaxSeconds since the click, stops it,
    // and the recording is read as tavrena-convert --from audio reads a sound
    // file: the composer tokens heard replace Memo1's text as an edit that
    // undo takes back, at the tempo found from them ("Tempo 160" in the top
    // bar), or Error kNothingHeard leaves the text as it was. heard() follows.
    void Image9Click();
    void Memo1KeyPress();
    void StatusBar1MouseDown(QMouseEvent* event);

    // The halves of Load and Save behind their dialogs. loadFromFile() reads
    // the file as the kind says and sets Memo1 to the text made, leaving it
    // as it was when the kind's reader throws. A plain text replaces Memo1's
    // text and history and plays at the default tempo; a file that gives its
    // melody a tempo (RTTTL, MIDI) replaces it as an edit that undo takes
    // back, plays at that tempo, and the top bar says what was found:
    //   Tempo 160
    //   Tempo 120. Tune: track 2 "Flute", 23 notes
    // Undo and redo, bringing back a text of another tempo, say its tempo
    // and what was found with it in the same way: "Tempo 100" for a text
    // typed.
    void loadFromFile(const QString& fileName, const load::FileKind& kind = load::fileKinds().front());
    void saveToFile(const QString& fileName);

signals:
    // A recording has been read and its notes put into Memo1, or found to
    // hold none.
    void heard();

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
    // What the reading of a recording gives back.
    struct Take;

    // Shows a dialog with its remembered state; the chosen full file name,
    // or an empty string when the user cancelled.
    QString runDialog(QFileDialog& dialog, DialogMemory& memory);
    // Stops the recording and reads it apart; then, with thenPlay, plays it.
    void finishRecording(bool thenPlay);
    // Back from the reading: puts the melody heard into Memo1.
    void putTake(const Take& take);
    void playMemo1();
    // The top bar during a recording; peak is the level last heard, 0 to 1.
    void showRecording(float peak);
    // Says in the top bar what was found, until the pointer brings a hint.
    void showMessage(const QString& message);
    // Lights the play key while it plays, the record key while it records.
    void showSoundKeys();

    // Where the next file dialog starts.
    QString folder_;
    // The hint the pointer last brought; the top bar shows it unless a
    // recording runs or is read, or a message waits for the next hint.
    QString hint_;
    QString message_;
    DialogMemory openMemory_;
    DialogMemory saveMemory_;
    // Reads the last recording; readingTake_ until its notes are back.
    std::thread reader_;
    bool readingTake_ = false;
    bool playWhenRead_ = false;
    // Counts the recording's seconds in the top bar; the level last heard.
    QTimer recordingClock_;
    float peak_ = 0;
};

} // namespace tavrena
