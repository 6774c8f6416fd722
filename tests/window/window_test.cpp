/*
 * Drives the program's main window with simulated mouse and key input, then checks what its boxes,
 * bars, dialogs and files hold. Tests that need the window build their own TForm1, so what can
 * carry over between them is process-wide: the clipboard, the pointer, the current folder, the
 * event loop. A click that opens a modal window does not return until that window closes, so a
 * ModalDriver with the planned answers has to exist before the click. Small helpers turn box text,
 * files and conversions into plain bytes for exact comparison. main builds the application object
 * first and then hands WindowTest to QTest.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "U_Main.h"
#include "application.h"
#include "errordisplay.h"
#include "tavrena/convert.h"
#include "tavrena/fileerror.h"
#include "tavrena/imelody.h"
#include "tavrena/load.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"
#include "tavrena/ott.h"
#include "tavrena/outputtext.h"
#include "../support/storedlines.h"
#include "../support/wholefile.h"

using tavrena::TForm1;

namespace {

// Handles the modal windows a command opens, one step per window, in order:
// polled from a timer, so it runs inside the dialog's own event loop.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget*)>;

    // The timer starts here, so the driver must be in scope before the click that opens a window
    // and must live until that click returns. Where its steps write to a BoxSeen, that object is
    // declared first and so outlives the driver. An empty list means no window is expected.
    explicit ModalDriver(std::vector<Step> steps = {}) : steps_(std::move(steps))
    {
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
        timer_.start(5);
    }

    // Counts the windows that met a step and the unplanned ones too. A test can thus tell that
    // nothing opened (0), or that one more window than planned did: aLateRefusalIsShown plans one
    // step and expects 2.
    std::size_t handled() const { return next_; }

private:
    // Ticks keep coming while a step runs or a dialog is closing, so current_ marks the window
    // already dealt with and further ticks for it return early. When another modal window is
    // active, or none, the mark is dropped and the next window counts as new.
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != current_)
            current_ = nullptr;
        if (modal == nullptr || current_ != nullptr)
            return;
        // Set before the step runs. A step that spins the event loop lets the timer fire again,
        // and the mark then keeps the same window from using up a second step.
        current_ = modal;
        // A dialog object can be shown again at once; it is new work then.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            connect(dialog, &QDialog::finished, this, [this] { current_ = nullptr; }, Qt::SingleShotConnection);
        if (next_ < steps_.size()) {
            // next_ moves on before the step is called, so a window opened from inside a step is
            // met by the following one.
            steps_[next_++](modal);
        } else {
            // An unexpected window: note it and get out of its way.
            ++next_;
            // Rejecting ends the dialog's own loop, so the click that opened it can return and the
            // test can go on to fail on handled() instead of hanging.
            qobject_cast<QDialog*>(modal)->reject();
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    // Compared by address and reset, but not dereferenced, so it may briefly outlast the window it
    // points to.
    QWidget* current_ = nullptr;
    QTimer timer_;
};

// What closeErrorBox copies out of an error box while it is still open. If no box came, count
// stays 0 and the strings stay empty, so a test row without an error can compare text with an
// empty expected message.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    int count = 0;
};

// The step keeps a reference to seen, so seen must outlive the driver that holds the step.
ModalDriver::Step closeErrorBox(BoxSeen& seen)
{
    return [&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box != nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.modality = box->windowModality();
        // Adds up over several boxes, while the other fields hold what the latest one showed.
        ++seen.count;
        // Comes after the copying, because pressing OK ends the box's event loop and the code that
        // opened it may then destroy it.
        box->button(QMessageBox::Ok)->click();
    };
}

// "fileNameEdit" here and "fileTypeCombo" below are object names inside Qt's own widget dialog.
// The lookups need the non-native dialog, which windowSettings checks through DontUseNativeDialog.
QLineEdit* fileNameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>("fileNameEdit");
}

// Types the name into the dialog's own name field and presses OK.
ModalDriver::Step chooseFile(const QString& name, int filter = -1)
{
    // Name and filter are copied into the step, since it runs after this function has returned. A
    // filter below 0 leaves the entry the dialog opened with, which dialogsRemember and others
    // depend on.
    return [name, filter](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog != nullptr);
        if (filter >= 0)
            dialog->findChild<QComboBox*>("fileTypeCombo")->setCurrentIndex(filter);
        fileNameEdit(dialog)->setText(name);
        // accept() is protected in QFileDialog but public in QDialog. The cast gets past the
        // access check, and as the function is virtual, the file dialog's own version still runs
        // and handles the name, suffix and folder.
        static_cast<QDialog*>(dialog)->accept();
    };
}

ModalDriver::Step cancelDialog()
{
    // Works for any QDialog, file dialog or message box, and leaves by the same path as its Cancel
    // or Escape.
    return [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); };
}

void click(QWidget* spot)
{
    // Sent straight to the widget in the widget's own coordinates, unlike hotSpotClicks, which
    // goes through the window. The call is synchronous: if the command opens a modal window, this
    // line returns after a ModalDriver has closed it.
    QTest::mouseClick(spot, Qt::LeftButton, {}, spot->rect().center());
}

// Lets the event loop block, as the hint line needs; qWait never does.
void spinEventLoop()
{
    // The 30 ms give a pointer move made with QCursor::setPos time to arrive and the hint to
    // change before the caller looks at the bar.
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

// The marker "<missing>" keeps a file that was not created apart from one created with 0 bytes.
// The save rows expect both cases.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opened without the Text flag, so the bytes reach the disk as given. The load rows with lone
    // CR or LF depend on that.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The box's text as the program itself reads it, one byte a character with CR LF for a break. The
// length is passed along, so the result does not depend on a terminating zero.
QByteArray ansi(const tavrena::Memo* box)
{
    const std::string text = box->ansiText();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Joins output and error as "text|error", so one comparison covers both, partial output included.
// Success ends in a bare bar, as in "? 3(1/)1\r\n|"; a failure keeps what was written before it
// and puts the message after the bar.
std::string convertWith(const tavrena::InputLines& lines)
{
    tavrena::OutputText output;
    std::string error;
    try {
        tavrena::convert(lines, output);
    } catch (const tavrena::ConversionError& e) {
        error = e.what();
    }
    return std::string(output.text()) + "|" + error;
}

// Five lines with a break after the last, so the box shows a sixth, empty one. Beyond the start-up
// checks, tests use these two texts to prove that a box was left unchanged.
const QByteArray kMemo1Initial = "Write your melody \r\nlike Nokia Mobile \r\nPhone, click \r\nSiemens' s biggest \r\nbutton.\r\n";
const QByteArray kMemo2Initial =
    "After you click my \r\nbiggest button, if you \r\nwant to save the \r\nmelody, click my dial \r\nbutton.\r\n";

} // namespace

// QTest runs the private slots in the order they are declared and calls a slot once for each row
// of its matching _data slot. The order matters at the end: the last slot leaves the event loops
// for good. Since the class is declared in this source file, its moc output has to be included at
// the bottom.
class WindowTest : public QObject {
    Q_OBJECT

private:
    void showForm(TForm1& form)
    {
        form.show();
        form.activateWindow();
        // Focus checks and key input need the window to be active, and activation arrives through
        // the event loop, so the test has to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

private slots:
    void layout_data();
    void layout();
    void windowSettings();
    void boxSettings();
    void bars();
    void keysOverTheArtwork_data();
    void keysOverTheArtwork();
    void skinPixels();
    void initialPosition_data();
    void initialPosition();
    void focusAndTabOrder();

    void hotSpotClicks_data();
    void hotSpotClicks();
    void convert_data();
    void convert();
    void shownLinesFollowWrapping();
    void tripleClickSelectsOneLine();
    void wholeBlockShortcutEqualsLayout();
    void errorBox();
    void lastResortGuard();
    void outerGuard();
    void settingsStayOffDisk();
    void clearScreen();

    void firstKeystroke_data();
    void firstKeystroke();
    void firstKeystrokeAfterClearAndLoad();
    void typingLimit_data();
    void typingLimit();
    void eightBitText();
    void eightBitRoundTrip();

    void load_data();
    void load();
    void loadFailures_data();
    void loadFailures();
    void saveRightAfterStart();
    void saveIsByteExact();
    void save_data();
    void save();
    void dialogsRemember();
    void dialogsStartWhereTheLastEnded();
    void saveForPhones_data();
    void saveForPhones();
    void loadRtttl_data();
    void loadRtttl();
    void loadKeepsTheTempo_data();
    void loadKeepsTheTempo();
    void tempoThroughTypingAndClearing();
    void aMessageWaitsForTheNextHint();

    void playBadToken_data();
    void playBadToken();
    void playEmptyBox_data();
    void playEmptyBox();
    void withoutSoundServer_data();
    void withoutSoundServer();
    void aLateRefusalIsShown();
    void cancelChangesNothing();

    void hintLine();
    void dragByHand();
    void dragOnEveryPress();
    void exitRunsHook();
    // Must stay last: leaving the loops the real way ends every later loop.
    void exitLeavesEventLoop();
};

void WindowTest::layout_data()
{
    // The numbers fit together: the bars and a picture stack to 19 + 400 + 19 = 438 high, and
    // Image2 ends at 168 + 179 = 347, the window's width. Image1 reaches to 171, so the two
    // pictures overlap by three columns, 168 to 170.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Image2") << "Image2" << QRect(168, 19, 179, 400);
    QTest::newRow("Image1") << "Image1" << QRect(0, 19, 171, 400);
    QTest::newRow("Memo1") << "Memo1" << QRect(29, 125, 114, 84);
    QTest::newRow("Memo2") << "Memo2" << QRect(201, 98, 115, 83);
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 0, 347, 19);
    QTest::newRow("StatusBar2") << "StatusBar2" << QRect(0, 419, 347, 19);
    // Zero pixels wide: this control holds the first-keystroke flag as its text and takes no room
    // in the window.
    QTest::newRow("Edit1") << "Edit1" << QRect(160, 392, 0, 21);
}

void WindowTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    TForm1 form;
    showForm(form);
    // Looks the control up by its object name, so the names in the rows have to match those set in
    // the form.
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget(), &form);
    QCOMPARE(control->geometry(), geometry);
}

void WindowTest::windowSettings()
{
    TForm1 form;
    showForm(form);
    QCOMPARE(form.objectName(), QString("Form1"));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.size(), QSize(347, 438));
    // Equal minimum and maximum mean the window cannot be resized, which the fixed coordinates
    // throughout these tests rely on.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("Tavrena"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Tavrena"));
    const QList<QSize> iconSizes = QApplication::windowIcon().availableSizes();
    QCOMPARE(iconSizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    QVERIFY(form.toolTip().isEmpty());
    QCOMPARE(form.font().family(), QString("DejaVu Sans"));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

    // The two bars and the two pictures cover the client area.
    QRegion covered;
    for (const char* name : {"StatusBar1", "Image1", "Image2", "StatusBar2"})
        covered += form.findChild<QWidget*>(name)->geometry();
    // A region merges overlapping rectangles, so the three shared columns of the pictures do no
    // harm. A gap of a single pixel, or a part reaching outside the window, would make the regions
    // differ.
    QCOMPARE(covered, QRegion(form.rect()));

    // Creation order: pictures first, Image1 after Image2, then the hot spots.
    const QObjectList children = form.children();
    // Siblings are stacked in creation order, later ones on top. Were Image1 created after the hot
    // spots, it would cover those on the Nokia and take their clicks.
    QVERIFY(children.indexOf(form.Image2) < children.indexOf(form.Image1));
    QVERIFY(children.indexOf(form.Image1) < children.indexOf(form.Image3));
    // Column 169 belongs to both pictures, and the one created later must win. The second point
    // lies on a key, where the hot spot must be found and not the picture below it.
    QCOMPARE(form.childAt(169, 100), form.Image1);
    QCOMPARE(form.childAt(260, 240), form.Image4);

    QVERIFY(form.Edit1->isHidden());
    QCOMPARE(form.Edit1->text(), QString("0"));
    // These calls hand over a dialog the caller owns, so the objects looked at here are destroyed
    // when the test ends. What a dialog remembers has to live in the form, as dialogsRemember
    // checks.
    const std::unique_ptr<QFileDialog> open = form.OpenDialog();
    const std::unique_ptr<QFileDialog> save = form.SaveDialog();
    QCOMPARE(open->objectName(), QString("OpenDialog"));
    QCOMPARE(save->objectName(), QString("SaveDialog"));
    for (QFileDialog* dialog : {open.get(), save.get()}) {
        // Without this option the platform's dialog could appear, and the steps would not find the
        // name field and type list they fill in.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
        // A question before overwriting would be one more modal window; the save test expects an
        // existing file to be replaced without one.
        QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // AnyFile lets a name through that does not exist, so for a load the program itself
        // reports it, as loadFailures expects.
        QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog->defaultSuffix(), QString("txt"));
        QVERIFY(dialog->isSizeGripEnabled());
    }
    // The order counts. loadRtttl picks entries by index (0 TEXT, 3 RTTTL, 4 MIDI, up to 8 for the
    // Flipper file), so a new entry in the middle shifts those numbers.
    QCOMPARE(open->nameFilters(),
             QStringList({"TEXT (*.txt)", "HTML (*.html)", "HTM (*.htm)", "RTTTL (*.rtttl *.rtx *.txt)",
                          "MIDI (*.mid *.midi *.kar *.rmi)", "iMelody (*.imy)", "Smart Messaging ringtone (*.ott)",
                          "Siemens lines (*.txt)", "Flipper music file (*.fmf)"}));
    // Here too the position is used as a number: saveForPhones takes 3 to 6 for iMelody, ringtone,
    // Flipper file and key presses.
    QCOMPARE(save->nameFilters(), QStringList({"TEXT (*.txt)", "HTML (*.html)", "HTM (*.htm)", "iMelody (*.imy)",
                                               "Smart Messaging ringtone (*.ott)", "Flipper music file (*.fmf)",
                                               "Nokia key presses (*.txt)"}));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
}

void WindowTest::boxSettings()
{
    TForm1 form;
    showForm(form);
    const struct {
        tavrena::Memo* box;
        QColor background;
        // The expected text is compared as bytes through ansi(), breaks included.
        QByteArray text;
    } boxes[] = {{form.Memo1, QColor(184, 213, 188), kMemo1Initial}, {form.Memo2, QColor(215, 134, 42), kMemo2Initial}};
    for (const auto& expected : boxes) {
        tavrena::Memo* box = expected.box;
        QCOMPARE(box->frameShape(), QFrame::NoFrame);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(box->verticalScrollBar()->isVisible());
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Tab leaves the box instead of entering a tab character; focusAndTabOrder relies on it.
        QVERIFY(box->tabChangesFocus());
        QCOMPARE(box->palette().color(QPalette::Base), expected.background);
        QCOMPARE(box->viewport()->palette().color(QPalette::Base), expected.background);
        QCOMPARE(ansi(box), expected.text);
        // The text ends with a line break, so an empty line shows under it.
        const tavrena::ShownLines shown(*box, false);
        // Five stored lines and the empty one give six. Wrapping can only add to that, so the
        // check is a lower bound and does not depend on how the font breaks the lines.
        QVERIFY(shown.count() >= 6);
        QVERIFY(shown.line(shown.count() - 1).empty());
        QCOMPARE(box->font().pixelSize(), 11);
    }
}

void WindowTest::bars()
{
    TForm1 form;
    showForm(form);
    QCOMPARE(form.StatusBar1->text(), QString("                     Quorlin Nokia to Siemens Tavrena"));
    QCOMPARE(form.StatusBar2->text(), QString("-----Nokia to Siemens Tavrena (quorlin.example)-----"));
    for (tavrena::StatusBar* bar : {form.StatusBar1, form.StatusBar2}) {
        QCOMPARE(bar->toolTip(), QString("Quorlin Nokia to Siemens Tavrena"));
        QCOMPARE(bar->toolTipDuration(), 2500);
        QCOMPARE(bar->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(bar->autoFillBackground());
        // The top bar can show a tune's name taken from a file, so text that looks like markup has
        // to appear as it stands instead of being rendered.
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        QVERIFY(bar->alignment() & Qt::AlignLeft);
        // A click on a bar must not take the focus from the text boxes.
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }
    // Compared with the form's own palette and not a fixed colour, so the check holds under any
    // colour scheme.
    QCOMPARE(form.StatusBar2->palette().color(QPalette::WindowText), form.palette().color(QPalette::ButtonText));
    QCOMPARE(form.StatusBar2->font().pixelSize(), 11);
}

void WindowTest::keysOverTheArtwork_data()
{
    // The points are in window coordinates, so they include the 19 pixels of the top bar. They
    // come from the artwork and not from the hot spots' geometry, which lets the test notice a
    // spot that sits beside its key.
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("hint");
    // Points on each key as the pictures draw it, in the window.
    QTest::newRow("the Nokia's green key") << QPoint(43, 260) << "Load from File";
    QTest::newRow("the Nokia's navigation key") << QPoint(85, 261) << "Play Melody";
    QTest::newRow("the Nokia's red key") << QPoint(126, 261) << "Clear Screen";
    QTest::newRow("the Nokia's microphone slot") << QPoint(85, 401) << "Record Melody";
    QTest::newRow("the Siemens's centre key") << QPoint(260, 240) << "Convert Melody for Siemens";
    QTest::newRow("the Siemens's green key") << QPoint(203, 256) << "Save to File";
    QTest::newRow("the Siemens's red key") << QPoint(318, 251) << "Exit from Convertor";
}

// Over each key: a hot spot that takes no focus and paints nothing, the
// pointing hand, its hint in the top bar and as its tooltip.
void WindowTest::keysOverTheArtwork()
{
    QFETCH(QPoint, at);
    QFETCH(QString, hint);
    TForm1 form;
    showForm(form);
    // childAt gives the topmost child at that point. If the picture is found instead of a hot
    // spot, the cast yields null and the next check fails.
    auto* spot = qobject_cast<tavrena::HotSpot*>(form.childAt(at));
    QVERIFY(spot != nullptr);
    QCOMPARE(spot->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(spot->focusPolicy(), Qt::NoFocus);
    QVERIFY(!spot->autoFillBackground());
    QCOMPARE(spot->toolTip(), hint);
    QCOMPARE(spot->toolTipDuration(), 2500);
    // The pointer itself is moved, because the hint depends on which widget is under it; the loop
    // then has to block once before the bar is read.
    QCursor::setPos(form.mapToGlobal(at));
    spinEventLoop();
    QCOMPARE(form.StatusBar1->text(), hint);
}

void WindowTest::skinPixels()
{
    TForm1 form;
    showForm(form);
    // The picture is compared pixel by pixel with window coordinates, so this needs one image
    // pixel for each window pixel.
    const QImage shown = form.grab().toImage();
    const QImage nokia(":/nokia.png");
    const QImage siemens(":/siemens.png");
    QCOMPARE(nokia.size(), QSize(171, 400));
    QCOMPARE(siemens.size(), QSize(179, 400));
    // Drawn unscaled at each picture's corner; a hot spot paints nothing.
    for (QPoint p : {QPoint(5, 5), QPoint(169, 200), QPoint(43, 250)})
        QCOMPARE(shown.pixel(p + QPoint(0, 19)), nokia.pixel(p));
    // The offset is the corner of Image2 from layout_data. The point (150, 230) becomes (318, 249)
    // in the window, two pixels above the spot used for the Siemens's red key, so it also shows
    // that the key's hot spot leaves the picture visible.
    for (QPoint p : {QPoint(10, 390), QPoint(92, 240), QPoint(150, 230)})
        QCOMPARE(shown.pixel(p + QPoint(168, 19)), siemens.pixel(p));
    // The record key lies over the Nokia's microphone slot, a dark dash on
    // the light body.
    const QPoint slot = form.Image9->geometry().center();
    // The body is sampled above, left and right of the slot, and must be more than 40 grey levels
    // lighter. That margin ties the hot spot to the dark dash without fixing exact colours.
    for (QPoint body : {QPoint(0, -9), QPoint(-17, 0), QPoint(17, 0)})
        QVERIFY(qGray(shown.pixel(slot)) + 40 < qGray(shown.pixel(slot + body)));
}

void WindowTest::initialPosition_data()
{
    // The rows agree with centring the 347 by 438 window in the part of the desktop to the right
    // of and below the primary screen's corner, rounding down. For 1024 by 768 that is (1024 -
    // 347) / 2 = 338 and (768 - 438) / 2 = 165.
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("primary");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("one screen: centred") << QRect(0, 0, 1024, 768) << QPoint(0, 0) << QPoint(338, 165);
    QTest::newRow("odd sizes round down") << QRect(0, 0, 800, 601) << QPoint(0, 0) << QPoint(226, 81);
    // Centring would give a negative position, (320 - 347) / 2; the result stays at 0 so that the
    // top bar, the handle for dragging, remains reachable.
    QTest::newRow("screen smaller than the window") << QRect(0, 0, 320, 240) << QPoint(0, 0) << QPoint(0, 0);
    // The whole width counts, (2048 - 347) / 2 = 850, so the window lies across the border between
    // two equal screens.
    QTest::newRow("two screens side by side") << QRect(0, 0, 2048, 768) << QPoint(0, 0) << QPoint(850, 165);
    // The part left of the primary is not counted: the desktop runs from -1280 to 1024, and what
    // remains from 0 on is 1024 wide, which gives 338 again.
    QTest::newRow("a screen left of the primary")
        << QRect(-1280, 0, 2304, 768) << QPoint(0, 0) << QPoint(338, 165);
    // The corner is added back after centring: 338 + 100 = 438 and 165 + 50 = 215.
    QTest::newRow("primary not at the origin")
        << QRect(100, 50, 1024, 768) << QPoint(100, 50) << QPoint(438, 215);
}

void WindowTest::initialPosition()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, primary);
    QFETCH(QPoint, position);
    QCOMPARE(tavrena::initialPosition(desktop, primary, QSize(347, 438)), position);
}

void WindowTest::focusAndTabOrder()
{
    TForm1 form;
    // Read before the window is shown, while the position is still the one the form set and
    // nothing outside the program can have moved it.
    QCOMPARE(form.pos(), tavrena::initialPosition(QGuiApplication::primaryScreen()->virtualGeometry(),
                                                  QGuiApplication::primaryScreen()->geometry().topLeft(),
                                                  QSize(347, 438)));
    showForm(form);
    QCOMPARE(QApplication::focusWidget(), form.Memo1);
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Memo2);
    // From the second box Tab comes back to the first, so no third control, such as the hidden
    // Edit1 or a hot spot, is part of the chain.
    QTest::keyClick(form.Memo2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Memo1);
    QTest::keyClick(form.Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form.Memo2);
    // Neither box gained a character, and Tab did not count as the first keystroke, which would
    // have emptied Memo1.
    QCOMPARE(ansi(form.Memo1), kMemo1Initial);
    QCOMPARE(ansi(form.Memo2), kMemo2Initial);
}

// Ways to press the mouse on a hot spot. The table carries them as int and the test casts them
// back.
enum class Gesture { Click, ReleaseOutside, RightClick, DoubleClick, RightDoubleClick, ReleaseOnOtherSpot };

void WindowTest::hotSpotClicks_data()
{
    QTest::addColumn<int>("gesture");
    // How often the clicked signal must come. The play key has a column of its own because its
    // second press is meant to act too.
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("togglerRuns"); // the play key's, which starts and stops
    QTest::newRow("left press and release") << int(Gesture::Click) << 1 << 1;
    QTest::newRow("release outside runs nothing") << int(Gesture::ReleaseOutside) << 0 << 0;
    QTest::newRow("release over another hot spot runs nothing") << int(Gesture::ReleaseOnOtherSpot) << 0 << 0;
    QTest::newRow("right button does nothing") << int(Gesture::RightClick) << 0 << 0;
    QTest::newRow("right double click does nothing") << int(Gesture::RightDoubleClick) << 0 << 0;
    // A double click holds two presses. An ordinary key runs for the first and ignores the second,
    // so Load, say, does not open twice; the play key takes both, as start and stop.
    QTest::newRow("double click runs once, and a toggle twice") << int(Gesture::DoubleClick) << 1 << 2;
}

void WindowTest::hotSpotClicks()
{
    QFETCH(int, gesture);
    QFETCH(int, runs);
    QFETCH(int, togglerRuns);
    TForm1 form;
    showForm(form);
    // Empty, so that Play plays nothing and shows nothing.
    form.Memo1->clear();
    // A stray Load would open its dialog: the driver closes it.
    ModalDriver driver;
    // Through the window, as the platform delivers them: the press grabs the
    // pointer, so the release goes to the pressed widget wherever it happens.
    QWindow* window = form.windowHandle();
    // One ordinary key and the toggling one. Both run in the same form, which is why the box is
    // emptied once beforehand.
    for (tavrena::HotSpot* spot : {form.Image3, form.Image8}) {
        QSignalSpy ran(spot, &tavrena::HotSpot::clicked);
        // Watches the key that ReleaseOnOtherSpot lets go over, since a release there must not run
        // that key either.
        QSignalSpy otherRan(form.Image7, &tavrena::HotSpot::clicked);
        const QPoint inside = spot->geometry().center();
        switch (Gesture(gesture)) {
        case Gesture::Click:
            QTest::mouseClick(window, Qt::LeftButton, {}, inside);
            break;
        case Gesture::ReleaseOutside:
            QTest::mousePress(window, Qt::LeftButton, {}, inside);
            // 40 pixels below the centre, meant to be off the key; the pressed widget still gets
            // the release and has to see that it lies outside.
            QTest::mouseRelease(window, Qt::LeftButton, {}, inside + QPoint(0, 40));
            break;
        case Gesture::ReleaseOnOtherSpot:
            QTest::mousePress(window, Qt::LeftButton, {}, inside);
            QTest::mouseRelease(window, Qt::LeftButton, {}, form.Image7->geometry().center());
            break;
        case Gesture::RightClick:
            QTest::mouseClick(window, Qt::RightButton, {}, inside);
            break;
        case Gesture::DoubleClick:
            QTest::mouseDClick(window, Qt::LeftButton, {}, inside);
            break;
        case Gesture::RightDoubleClick:
            QTest::mouseDClick(window, Qt::RightButton, {}, inside);
            break;
        }
        // The key's name is the failure message, as the same line checks both keys.
        QVERIFY2(ran.count() == (spot == form.Image8 ? togglerRuns : runs), qPrintable(spot->objectName()));
        QCOMPARE(otherRan.count(), 0);
    }
    // No step was given, so 0 proves that no gesture opened a window.
    QCOMPARE(driver.handled(), std::size_t{0});
}

void WindowTest::convert_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("error");
    // Each composer token becomes one line with a running number. "8#d2" turns into "Dis3(1/8)2":
    // the octave goes up by one, the length moves into the brackets, and 2 is its place in the
    // melody. The pause "4-" gives "p  (1/4)3".
    QTest::newRow("three notes") << QByteArray("8c2 8#d2 4-") << QByteArray("C 3(1/8)1\r\nDis3(1/8)2\r\np  (1/4)3\r\n")
                                 << QString();
    QTest::newRow("numbering runs across lines")
        << QByteArray("8c2 8d2\r\n8e2\r\n") << QByteArray("C 3(1/8)1\r\nD 3(1/8)2\r\nE 3(1/8)3\r\n") << QString();
    // An empty box is no error; it just gives an empty output.
    QTest::newRow("empty box") << QByteArray() << QByteArray() << QString();
    // One final break is fine, as the row above with "8e2\r\n" shows. A second one leaves an empty
    // line in between, which is read as a token and fails after a space has already been written.
    QTest::newRow("two final breaks fail on the empty line")
        << QByteArray("8c2\r\n\r\n") << QByteArray("C 3(1/8)1\r\n ") << QString("'' is not a valid integer value.");
    // Pressing Convert before typing a melody fails at the first word; the two characters written
    // by then stay in the output box.
    QTest::newRow("the instruction text") << kMemo1Initial << QByteArray("T ")
                                          << QString("'e' is not a valid integer value.");
}

void WindowTest::convert()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QString, error);
    TForm1 form;
    showForm(form);
    form.Memo1->setAnsiText(input.toStdString());
    BoxSeen seen;
    // The driver is given the step in rows without an error as well. It is then unused, and seen
    // keeps a count of 0 and an empty text.
    ModalDriver driver({closeErrorBox(seen)});
    click(form.Image4);
    QCOMPARE(ansi(form.Memo2), output);
    QCOMPARE(seen.count, error.isEmpty() ? 0 : 1);
    QCOMPARE(seen.text, error);
    // Converting reads the input box and must leave it as it was.
    QCOMPARE(ansi(form.Memo1), input);
}

void WindowTest::shownLinesFollowWrapping()
{
    TForm1 form;
    showForm(form);
    // One stored line the box shows as several: the lines read are the shown ones.
    QByteArray melody;
    for (int i = 0; i < 12; ++i)
        melody += "16.#f2 ";
    // 12 times 7 characters and 2 more make a line of 86, far wider than the box, without a break
    // in it.
    melody += "4-";
    form.Memo1->setAnsiText(melody.toStdString());
    const tavrena::ShownLines laidOut(*form.Memo1, false);
    // Makes sure the box did wrap; without that the comparisons below would prove nothing about
    // shown lines.
    QVERIFY(laidOut.count() > 3);
    std::string joined;
    for (std::size_t i = 0; i < laidOut.count(); ++i)
        joined += laidOut.line(i);
    // Joined without anything in between, the shown lines give back the stored one. The space at
    // which a line wraps therefore stays at the end of that line and is not dropped.
    QCOMPARE(QByteArray::fromStdString(joined), melody);
    // Where wrapping falls between tokens, it must make no difference to the result whether shown
    // or stored lines are read.
    QCOMPARE(convertWith(laidOut), convertWith(tavrena::StoredLines(melody.toStdString())));

    // Many lines, a text block each, and the empty one after the last break.
    QByteArray lines;
    for (int i = 0; i < 50; ++i)
        lines += "8c2 8#d2 4- 16.#f2 32b1 2.-\r\n";
    form.Memo1->setAnsiText(lines.toStdString());
    // 50 lines and the empty block after the last break.
    QCOMPARE(form.Memo1->blockCount(), 51);
    QCOMPARE(ansi(form.Memo1), lines);
    for (bool shortcut : {true, false})
        QCOMPARE(convertWith(tavrena::ShownLines(*form.Memo1, shortcut)), convertWith(tavrena::StoredLines(lines.toStdString())));

    // The scroll bar counts every line.
    form.Memo2->setAnsiText(lines.toStdString());
    // Of 50 lines about six fit in the box, so the scroll range must be at least 44. A smaller
    // value would mean that lines not yet laid out are left out.
    QVERIFY(form.Memo2->verticalScrollBar()->maximum() >= 50 - 6);

    // Two spaces where the box wraps: the stored line would have an empty
    // token there, the shown lines have none.
    const QByteArray wrappedGap = "Write your melody  here and there";
    form.Memo1->setAnsiText(wrappedGap.toStdString());
    const tavrena::ShownLines gap(*form.Memo1);
    QVERIFY(gap.count() > 1);
    // The wrap point keeps a single space at the end of the first shown line.
    QCOMPARE(gap.line(0), std::string_view("Write your "));
}

void WindowTest::tripleClickSelectsOneLine()
{
    TForm1 form;
    showForm(form);
    QByteArray text;
    for (int i = 1; i <= 40; ++i)
        text += "8c2 " + QByteArray::number(i) + "\r\n";
    for (tavrena::Memo* box : {form.Memo1, form.Memo2}) {
        box->setAnsiText(text.toStdString());
        // Blocks count from 0, so number 2 is the third line, "8c2 3".
        QTextCursor third(box->document()->findBlockByNumber(2));
        // cursorRect is in viewport coordinates, which is why the clicks go to the viewport. The
        // two extra pixels put the point inside the first character instead of on the line's edge.
        const QPoint at = box->cursorRect(third).center() + QPoint(2, 0);
        // A double click followed at once by a click at the same point is what Qt takes for a
        // triple click.
        QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, at);
        // The selection takes in the line's break, which Qt reports as a paragraph separator and
        // not as a line feed. One line is selected, although the text has 40.
        QCOMPARE(box->textCursor().selectedText(), QString("8c2 3") + QChar(QChar::ParagraphSeparator));
    }
}

void WindowTest::wholeBlockShortcutEqualsLayout()
{
    TForm1 form;
    showForm(form);
    // Tokens of every shape the shortcut admits or must refuse, at the box's
    // real width: taking a block whole must read exactly what laying it out
    // reads, failures and partial output included.
    const QByteArray alphabet = "0123456789abcdefghpACGZ#.-";
    const QByteArray durations[] = {"1", "2", "4", "8", "16", "32", "8.", "16."};
    // A fixed seed gives the same texts in each run, so a difference found once can be found
    // again.
    QRandomGenerator random(20240611);
    int whole = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray text;
        // bounded(n) gives 0 to n - 1. One round in four has up to 40 lines and the rest up to 4,
        // which mixes texts that fill the box with short ones.
        const int lines = 1 + random.bounded(random.bounded(4) == 0 ? 40 : 4);
        for (int l = 0; l < lines; ++l) {
            const int tokens = 1 + random.bounded(12);
            for (int t = 0; t < tokens; ++t) {
                // About one gap in thirty is a double space, which holds an empty token and which
                // the shortcut must refuse.
                if (t > 0)
                    text += random.bounded(30) == 0 ? "  " : " ";
                // Three tokens in four look like notes or pauses, so many lines reach the
                // shortcut. The octave digit is mostly 0 to 3, and now and then anything up to 9.
                if (random.bounded(4) != 0) {
                    text += durations[random.bounded(8)];
                    if (random.bounded(3) == 0) {
                        text += "-";
                        continue;
                    }
                    if (random.bounded(3) == 0)
                        text += "#";
                    text += "cdefgab"[random.bounded(7)];
                    text += char('0' + random.bounded(random.bounded(10) == 0 ? 10 : 4));
                    continue;
                }
                // The rest is a random run from the alphabet, with hyphens in odd places, mostly
                // up to 7 characters and sometimes up to 24, so that some tokens are too long for
                // one line of the box.
                const int length = 1 + random.bounded(random.bounded(8) == 0 ? 24 : 7);
                for (int c = 0; c < length; ++c)
                    text += alphabet[random.bounded(alphabet.size())];
            }
            // Spaces at the end of a line are allowed by the shortcut, and a space at the start of
            // the text, added below, is refused.
            if (random.bounded(6) == 0)
                text += "   ";
            text += "\r\n";
        }
        if (random.bounded(5) == 0)
            text.prepend(" ");
        form.Memo1->setAnsiText(text.toStdString());
        for (const QString& line : QString::fromLatin1(text).split("\r\n", Qt::SkipEmptyParts))
            whole += tavrena::ShownLines::wrapKeepsTokens(line, 7);
        // The same box is read both ways, with the shortcut allowed and with it off. Output and
        // error text have to match.
        const std::string shortcut = convertWith(tavrena::ShownLines(*form.Memo1, true));
        const std::string laidOut = convertWith(tavrena::ShownLines(*form.Memo1, false));
        if (shortcut != laidOut)
            QFAIL(qPrintable("differs for: " + QString::fromLatin1(text)));
    }
    // whole counts the lines the shortcut accepts. Without this lower bound a shortcut that
    // refuses everything would pass the comparison.
    QVERIFY2(whole > 300, "the shortcut was hardly taken; the comparison proves little");

    // Read with a limit of 12 characters a token. The token "x234567890123" has 13 and is refused,
    // as are a leading or double space, a tab, a hyphen between letters and a character beyond
    // ASCII, because there the box's wrapping may matter.
    const struct {
        const char* block;
        bool whole;
    } kTable[] = {{"8c2 8#d2 4- 16.#f2", true}, {"", true},          {"8c2 8d2   ", true},  {" 8c2", false},
                  {"8c2  8d2", false},          {"8c2\t8d2", false}, {"a-b", false},       {"8c2 " "x234567890123", false},
                  {"8\xe9" "2", false}};
    for (const auto& row : kTable)
        QVERIFY2(tavrena::ShownLines::wrapKeepsTokens(QString::fromLatin1(row.block), 12) == row.whole, row.block);
}

void WindowTest::errorBox()
{
    TForm1 form;
    showForm(form);
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    // Converting the untouched instruction text is the shortest way to a genuine error.
    click(form.Image4);
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, QString("Tavrena"));
    QCOMPARE(seen.text, QString("'e' is not a valid integer value."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Application modal, so nothing in the program can be used until the message has been
    // answered.
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    // The partial output stays, and the program carries on.
    QCOMPARE(ansi(form.Memo2), QByteArray("T "));
    form.Memo1->setAnsiText("8c2");
    click(form.Image4);
    QCOMPARE(ansi(form.Memo2), QByteArray("C 3(1/8)1\r\n"));
    QCOMPARE(seen.count, 1);

    // The full stop is added only after a character above ".".
    QCOMPARE(tavrena::messageText(tavrena::errorBoxText("Stream write error")), QString("Stream write error."));
    // The same function takes bytes in two forms. Valid UTF-8, as in a path, is decoded as UTF-8;
    // a lone \xe9 is not valid UTF-8 and is taken as the Latin-1 character of that value, which is
    // how box text reaches an error message.
    QCOMPARE(tavrena::messageText("Cannot open file /tmp/\xc3\xa9t\xc3\xa9.txt"), QString("Cannot open file /tmp/été.txt"));
    QCOMPARE(tavrena::messageText("'\xe9' is not a valid integer value"), QString("'é' is not a valid integer value"));
}

void WindowTest::lastResortGuard()
{
    class Thrower : public QObject {
    public:
        // Throws from inside an event handler, the place where an error in a command would come
        // from.
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw tavrena::FileError("Stream write error");
            return QObject::event(e);
        }
    };
    Thrower thrower;
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    // From the event loop, which the failure ends once it is shown: it has
    // passed through Qt. A loop left running ends with 0 after a while.
    QTimer::singleShot(0, &thrower, [&thrower] {
        // The event can live on the stack because sendEvent handles it before returning. It also
        // goes through the application object, where the failure is to be caught.
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
    });
    // Tied to thrower, so the timer is dropped when the test ends. Otherwise its exit could strike
    // a loop of a later test.
    QTimer::singleShot(5000, &thrower, [] { QCoreApplication::exit(0); });
    // The failure status tells the two endings apart, since the fallback timer leaves with 0.
    QCOMPARE(QCoreApplication::exec(), EXIT_FAILURE);
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, QString("Tavrena"));
    QCOMPARE(seen.text, QString("Stream write error."));
}

void WindowTest::outerGuard()
{
    // Static, so that lambdas without a capture can reach it.
    static int entered = 0;
    entered = 0;
    // Without a failure the loop's own value is passed through: one entry gives 1 + 2 = 3.
    QCOMPARE(tavrena::runEventLoop(nullptr, [] { return ++entered + 2; }), 3);

    // A failure that escapes the loop is shown once, and the loop is not
    // entered again.
    entered = 0;
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    const int status = tavrena::runEventLoop(nullptr, []() -> int {
        ++entered;
        throw tavrena::FileError("Stream write error");
    });
    QCOMPARE(status, EXIT_FAILURE);
    // After a failure the loop must not be started again, so it was entered once and the box was
    // shown once.
    QCOMPARE(entered, 1);
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.text, QString("Stream write error."));
}

void WindowTest::settingsStayOffDisk()
{
    // What the file dialog saves when it is destroyed goes where it does.
    QSettings settings(QSettings::UserScope, "QtProject");
    // The organisation and key under which Qt's file dialog keeps its history. Writing them here
    // shows what happens to that data without opening a dialog.
    settings.setValue("FileDialog/history", QStringList{"file:///tmp"});
    settings.sync();
    // The value stays in memory but cannot be stored. This needs the settings folder to be out of
    // reach for the test process, so running the tests leaves a user's own dialog history alone.
    QCOMPARE(settings.status(), QSettings::AccessError);
    QVERIFY(!QFileInfo::exists(settings.fileName()));
}

void WindowTest::clearScreen()
{
    TForm1 form;
    showForm(form);
    // The focus is first put elsewhere, so that finding it in Memo1 after the click shows that the
    // key moved it.
    form.Memo2->setFocus();
    click(form.Image3);
    QCOMPARE(ansi(form.Memo1), QByteArray());
    QCOMPARE(QApplication::focusWidget(), form.Memo1);
    QCOMPARE(ansi(form.Memo2), kMemo2Initial);
    // Clearing by the key is not a keystroke, so the flag stays at 0.
    QCOMPARE(form.Edit1->text(), QString("0"));
}

void WindowTest::firstKeystroke_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("text");
    // The text of the hidden Edit1: "0" until a keystroke has cleared the instructions, "1" from
    // then on.
    QTest::addColumn<QString>("flag");
    const QByteArray pasted = "8c2 8d2";
    // The instructions go and the letter stays, so the box holds just "a".
    QTest::newRow("a letter") << int(Qt::Key_A) << 0 << QByteArray("a") << "1";
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << QByteArray("\r\n") << "1";
    // Backspace and Escape count as first keystrokes as well; they clear the box and add nothing.
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QByteArray() << "1";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << QByteArray() << "1";
    // The paste comes after the clearing, so nothing of the instructions remains around it.
    QTest::newRow("Ctrl+V keeps only the pasted text") << int(Qt::Key_V) << int(Qt::ControlModifier) << pasted << "1";
    // From here on the keys do not clear: the box keeps its text and the flag stays at 0.
    QTest::newRow("Tab moves on") << int(Qt::Key_Tab) << 0 << kMemo1Initial << "0";
    // Delete acts on the text as usual. With the cursor at the start it takes the first character,
    // hence mid(1).
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << kMemo1Initial.mid(1) << "0";
    QTest::newRow("an arrow") << int(Qt::Key_Right) << 0 << kMemo1Initial << "0";
    QTest::newRow("Shift+Insert pastes without clearing")
        << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << pasted + kMemo1Initial << "0";
}

void WindowTest::firstKeystroke()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, text);
    QFETCH(QString, flag);
    TForm1 form;
    showForm(form);
    QGuiApplication::clipboard()->setText("8c2 8d2");
    // The rows for Delete and Shift+Insert expect their change at the very start of the text.
    form.Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClick(form.Memo1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(ansi(form.Memo1), text);
    QCOMPARE(form.Edit1->text(), flag);

    // Once set, the flag stays: the next character is typed normally.
    if (flag == "1") {
        // The cursor stands after what was typed, so "b" lands at the end; for the paste row that
        // gives "8c2 8d2b".
        QTest::keyClick(form.Memo1, Qt::Key_B);
        QCOMPARE(ansi(form.Memo1), text + "b");
    }
}

void WindowTest::firstKeystrokeAfterClearAndLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("loaded.txt");
    writeFile(path, "8c2 8d2\r\n");
    {
        TForm1 form;
        showForm(form);
        click(form.Image3);
        QCOMPARE(ansi(form.Memo1), QByteArray());
        // The first key sets the flag and clears an already empty box, and the second must not
        // clear again, or the "8" would be lost.
        QTest::keyClicks(form.Memo1, "8e");
        QCOMPARE(ansi(form.Memo1), QByteArray("8e"));
        QCOMPARE(form.Edit1->text(), QString("1"));
        // Clear Screen does not reset the flag.
        click(form.Image3);
        QTest::keyClicks(form.Memo1, "4-");
        QCOMPARE(ansi(form.Memo1), QByteArray("4-"));
    }
    {
        TForm1 form;
        showForm(form);
        // Two steps for the two loads of this block; the driver hands them out in order.
        ModalDriver driver({chooseFile(path), chooseFile(path)});
        click(form.Image7);
        QCOMPARE(ansi(form.Memo1), QByteArray("8c2 8d2\r\n"));
        QCOMPARE(form.Edit1->text(), QString("0"));
        // Loading leaves the flag at 0, so the first key typed after it replaces the loaded text
        // just as it replaces the instructions.
        QTest::keyClick(form.Memo1, Qt::Key_X);
        QCOMPARE(ansi(form.Memo1), QByteArray("x"));
        // Loading after the flag is set keeps the text through typing.
        click(form.Image7);
        // The cursor is moved to the end so that the typed "x" can be expected there.
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(form.Memo1, Qt::Key_X);
        QCOMPARE(ansi(form.Memo1), QByteArray("8c2 8d2\r\nx"));
    }
}

enum class Edit { Type, Enter, Paste, Backspace, TypeOverAll };

void WindowTest::typingLimit_data()
{
    // The limit for typing is 254 bytes, counted as the text is saved, with two for a line break.
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QByteArray>("result");
    const QByteArray a252(252, 'a');
    const QByteArray a253(253, 'a');
    // 253 + 1 = 254 is taken, so "x" goes in and "y" does not.
    QTest::newRow("typing stops at 254") << a253 << int(Edit::Type) << "xy" << a253 + "x";
    // 253 + 2 = 255 is over the limit, and the break is refused whole; from 252 it reaches exactly
    // 254.
    QTest::newRow("a line break counts as two: refused at 253") << a253 << int(Edit::Enter) << "" << a253;
    QTest::newRow("a line break counts as two: taken at 252") << a252 << int(Edit::Enter) << "" << a252 + "\r\n";
    // 125 + 2 + 126 = 253, so one more character fits.
    QTest::newRow("lines already there count two each")
        << QByteArray(125, 'a') + "\r\n" + QByteArray(126, 'a') << int(Edit::Type) << "xy" << QByteArray(125, 'a') + "\r\n" + QByteArray(126, 'a') + "x";
    // 250 leaves room for four of the six characters.
    QTest::newRow("a paste is cut to fit") << QByteArray(250, 'a') << int(Edit::Paste) << "bcdefg" << QByteArray(250, 'a') + "bcde";
    // "b" makes 251, the break 253 and "c" 254; the second break and the "d" are cut off.
    QTest::newRow("a pasted break counts as two")
        << QByteArray(250, 'a') << int(Edit::Paste) << "b\r\nc\nd" << QByteArray(250, 'a') + "b\r\nc";
    // The limit holds for typing and not for text the program sets, so a loaded or converted
    // melody may be longer.
    QTest::newRow("program text passes the limit, typing then stops")
        << QByteArray(300, 'a') << int(Edit::Type) << "x" << QByteArray(300, 'a');
    QTest::newRow("deleting works above the limit") << QByteArray(300, 'a') << int(Edit::Backspace) << "" << QByteArray(299, 'a');
    // The selection is removed before the room is counted, so a full box can still be typed over.
    QTest::newRow("typing over a selection") << QByteArray(254, 'a') << int(Edit::TypeOverAll) << "x" << QByteArray("x");
}

void WindowTest::typingLimit()
{
    QFETCH(QByteArray, preset);
    QFETCH(int, edit);
    QFETCH(QString, payload);
    QFETCH(QByteArray, result);
    TForm1 form;
    showForm(form);
    // The output box: the same limit, without the first-keystroke rule.
    tavrena::Memo* box = form.Memo2;
    box->setFocus();
    box->setAnsiText(preset.toStdString());
    // Typing and deleting are expected at the end of the preset text.
    box->moveCursor(QTextCursor::End);
    switch (Edit(edit)) {
    case Edit::Type:
        QTest::keyClicks(box, payload);
        break;
    case Edit::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Edit::Paste:
        QGuiApplication::clipboard()->setText(payload);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Edit::Backspace:
        QTest::keyClick(box, Qt::Key_Backspace);
        break;
    case Edit::TypeOverAll:
        box->selectAll();
        QTest::keyClicks(box, payload);
        break;
    }
    QCOMPARE(ansi(box), result);
}

// Every 8-bit character a box holds as itself: all but zero, CR and LF.
static QByteArray everyByteButBreaks()
{
    // 255 values less CR and LF leave 253 characters.
    QByteArray every;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            every += char(c);
    return every;
}

void WindowTest::eightBitText()
{
    TForm1 form;
    showForm(form);
    QByteArray every = everyByteButBreaks();
    every += "\r\nlast";
    // Set by the program, so its 253 + 2 + 4 bytes are not cut at the typing limit.
    form.Memo2->setAnsiText(every.toStdString());
    QCOMPARE(ansi(form.Memo2), every);

    // Outside Latin-1 a character leaves as "?", a surrogate pair as one.
    form.Memo2->setPlainText(QString::fromUtf8("8c2 \u20ac \U0001F3B5 x"));
    QCOMPARE(ansi(form.Memo2), QByteArray("8c2 ? ? x"));
    form.Memo1->setPlainText(QString::fromUtf8("\u20ac2"));
    // The euro sign is already "?" when the converter sees it. From "?2" comes the note "?",
    // octave 2 + 1 = 3 and an empty length; nothing follows the bar, so it counts as a success.
    QCOMPARE(QByteArray::fromStdString(convertWith(tavrena::ShownLines(*form.Memo1))), QByteArray("? 3(1/)1\r\n|"));
}

void WindowTest::eightBitRoundTrip()
{
    // NEL, no-break space and soft hyphen: characters a text box is apt to
    // turn into a line break, a space or nothing.
    const QByteArray file = "8\x85" "2\n8\xa0" "2\n8\xad" "2\n\x85\xa0\xad";
    // The file's lone line feeds become CR LF in the box; the other bytes stay. The literals are
    // split after \x85, \xa0 and \xad because a hex escape would otherwise swallow the digit that
    // follows.
    const QByteArray shown = "8\x85" "2\r\n8\xa0" "2\r\n8\xad" "2\r\n\x85\xa0\xad";
    // The last line fails, so the converted text ends without a break.
    const std::string conversion = convertWith(tavrena::StoredLines(shown.toStdString()));
    // Cuts off the bar and the error text and leaves the partial output.
    const QByteArray converted = QByteArray::fromStdString(conversion.substr(0, conversion.find('|')));
    QVERIFY(converted.startsWith("\x85 3(1/8)1\r\n\xa0 3(1/8)2\r\n\xad 3(1/8)3\r\n"));
    QTemporaryDir dir;
    writeFile(dir.filePath("in.txt"), file);
    TForm1 form;
    showForm(form);
    BoxSeen seen;
    // The steps follow the clicks below: the load's dialog, the error box of Convert, the dialog
    // of Save.
    ModalDriver driver({chooseFile(dir.filePath("in.txt")), closeErrorBox(seen), chooseFile(dir.filePath("out.txt"))});
    click(form.Image7);
    QCOMPARE(ansi(form.Memo1), shown);
    click(form.Image4);
    QCOMPARE(seen.text, QString::fromLatin1("'\xad' is not a valid integer value."));
    QCOMPARE(ansi(form.Memo2), converted);
    form.Memo2->setFocus();
    // The converted text has no final break, so what is added now continues its last line.
    form.Memo2->moveCursor(QTextCursor::End);
    // Typed, and pasted: NEL and the soft hyphen are no characters to type.
    QTest::sendKeyEvent(QTest::Click, form.Memo2, Qt::Key_nobreakspace, QString(QChar(0xa0)), Qt::NoModifier);
    QGuiApplication::clipboard()->setText(QString::fromLatin1("\x85\xad"));
    QTest::keyClick(form.Memo2, Qt::Key_V, Qt::ControlModifier);
    click(form.Image6);
    // The whole way round: what was converted, typed and pasted is on disk byte for byte.
    QCOMPARE(readAll(dir.filePath("out.txt")), converted + "\xa0\x85\xad");
}

void WindowTest::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("output");
    // Each lone line feed becomes CR LF in the box, and the converter sees two lines.
    QTest::newRow("lone line feeds are lines") << QByteArray("8c2 8d2\n8e2\n") << QByteArray("8c2 8d2\r\n8e2\r\n")
                                               << QByteArray("C 3(1/8)1\r\nD 3(1/8)2\r\nE 3(1/8)3\r\n");
    QTest::newRow("lone carriage returns are lines")
        << QByteArray("8c2\r8d2") << QByteArray("8c2\r\n8d2") << QByteArray("C 3(1/8)1\r\nD 3(1/8)2\r\n");
    // CR LF is one break, but in this order the two bytes do not pair up. An empty line arises
    // between the notes, and converting stops there with the same leftover space as in
    // convert_data.
    QTest::newRow("LF CR is two breaks") << QByteArray("8c2\n\r8d2") << QByteArray("8c2\r\n\r\n8d2")
                                         << QByteArray("C 3(1/8)1\r\n ");
    // The length 8 is given because the literal holds a zero byte, at which the constructor would
    // otherwise stop. The box gets the three bytes before it.
    QTest::newRow("a zero byte ends the text") << QByteArray("8c2\0junk", 8) << QByteArray("8c2")
                                               << QByteArray("C 3(1/8)1\r\n");
    QTest::newRow("an empty file empties the box") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("8-bit bytes arrive unchanged")
        << QByteArray("8\xe9\xa0\x80 ok") << QByteArray("8\xe9\xa0\x80 ok") << QByteArray("\xa0 ");
}

void WindowTest::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    const QString path = dir.filePath("melody.txt");
    writeFile(path, file);
    TForm1 form;
    showForm(form);
    BoxSeen seen;
    // The second step serves the rows whose text does not convert; a load by itself must not use
    // it.
    ModalDriver driver({chooseFile(path), closeErrorBox(seen)});
    click(form.Image7);
    // Checked before Convert is pressed: the load opened its file dialog and no error box.
    QCOMPARE(driver.handled(), std::size_t{1});
    QCOMPARE(ansi(form.Memo1), text);
    // Loading fills the input box alone and is no keystroke, so the output box and the flag are as
    // at the start.
    QCOMPARE(ansi(form.Memo2), kMemo2Initial);
    QCOMPARE(form.Edit1->text(), QString("0"));
    click(form.Image4);
    QCOMPARE(ansi(form.Memo2), output);
}

void WindowTest::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("a name that does not exist") << "none.txt" << "Cannot open file %1.";
    // The dialog's default suffix is added before the file is looked for, so the message names the
    // file with it.
    QTest::newRow("a name without a suffix gets .txt") << "none" << "Cannot open file %1.txt.";
    // The file is 10 bytes short of the capacity plus 6 line feeds, that is 4 below it. As CR LF
    // the breaks take 12 bytes, which puts the text 2 above.
    QTest::newRow("more than the box holds") << "huge.txt" << "Text exceeds memo capacity.";
}

void WindowTest::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Within the capacity as bytes, past it once each LF is CR LF.
    if (name == "huge.txt")
        writeFile(dir.filePath(name), QByteArray(qsizetype(TForm1::kMemoCapacity) - 10, 'a') + "\n\n\n\n\n\n");
    TForm1 form;
    showForm(form);
    BoxSeen seen;
    ModalDriver driver({chooseFile(dir.filePath(name)), closeErrorBox(seen)});
    click(form.Image7);
    QCOMPARE(seen.count, 1);
    // A message with %1 gets the full path put in; the other has no place for it and is compared
    // as it stands.
    QCOMPARE(seen.text, message.contains("%1") ? message.arg(dir.filePath(name)) : message);
    // A failed load must not leave half a text behind: the box still holds the instructions.
    QCOMPARE(ansi(form.Memo1), kMemo1Initial);
}

void WindowTest::saveRightAfterStart()
{
    QTemporaryDir dir;
    TForm1 form;
    showForm(form);
    ModalDriver driver({chooseFile(dir.filePath("first"))});
    // Saving needs no Convert first in this format, and the name typed without a suffix gets .txt.
    click(form.Image6);
    QCOMPARE(readAll(dir.filePath("first.txt")), kMemo2Initial);
}

void WindowTest::saveIsByteExact()
{
    QTemporaryDir dir;
    TForm1 form;
    showForm(form);
    QByteArray every = everyByteButBreaks();
    every += "\r\n\r\nno final break";
    form.Memo2->setAnsiText(every.toStdString());
    // Edits made in the box are saved as they are.
    form.Memo2->moveCursor(QTextCursor::End);
    // The text is longer than the typing limit, but deleting still works; it takes the final "k",
    // which chopped(1) accounts for below.
    QTest::keyClick(form.Memo2, Qt::Key_Backspace);
    // Entry 2 is HTM. The name's suffix differs, but the bytes are the box's text just as for
    // TEXT.
    ModalDriver driver({chooseFile(dir.filePath("all.htm"), 2)});
    click(form.Image6);
    QCOMPARE(readAll(dir.filePath("all.htm")), every.chopped(1));
}

void WindowTest::save_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("box");
    // The largest file the process may write while saving. RLIM_INFINITY stands for no limit.
    QTest::addColumn<rlim_t>("sizeLimit");
    QTest::addColumn<QString>("message");
    // What the path holds afterwards, or "<missing>" if no file may be there.
    QTest::addColumn<QByteArray>("after");
    const rlim_t none = RLIM_INFINITY;
    QTest::newRow("an existing file is replaced without a question")
        << "song.txt" << QByteArray("an earlier, longer melody") << QByteArray("C 3(1/8)1\r\n") << none << ""
        << QByteArray("C 3(1/8)1\r\n");
    QTest::newRow("an empty box gives 0 bytes") << "song.txt" << QByteArray("old") << QByteArray() << none << ""
                                               << QByteArray();
    // 4096 bytes against a limit of 1024 make the write fail midway. The earlier file has to
    // survive, so it cannot be cut to length before the new one is complete.
    QTest::newRow("a full device keeps the earlier file whole")
        << "song.txt" << QByteArray("the earlier file") << QByteArray(4096, 'x') << rlim_t(1024)
        << "Stream write error." << QByteArray("the earlier file");
    // An absolute path, which save() uses as it stands; the other names are placed in the
    // temporary folder.
    QTest::newRow("a folder that takes no files") << "/proc/self/song.txt" << QByteArray() << QByteArray("x") << none
                                                 << "Cannot create file %1." << QByteArray("<missing>");
    QTest::newRow("a folder that does not exist") << "missing/song.txt" << QByteArray() << QByteArray("x") << none
                                                 << "Cannot create file %1." << QByteArray("<missing>");
}

// Afterwards the folder is counted, hidden files included, to find a stray temporary one. It must
// hold one file if the save worked or an earlier file was there, and none if a save to a new name
// failed.
void WindowTest::save()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, box);
    QFETCH(rlim_t, sizeLimit);
    QFETCH(QString, message);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = QDir::isAbsolutePath(name) ? name : dir.filePath(name);
    if (!earlier.isEmpty())
        writeFile(path, earlier);
    TForm1 form;
    showForm(form);
    form.Memo2->setAnsiText(box.toStdString());
    BoxSeen seen;
    ModalDriver driver({chooseFile(path), closeErrorBox(seen)});

    // A file size limit stands in for a full disk: writes past it fail.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // just fails with an error, which is what the program has to cope with.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The soft limit alone is lowered; the hard one stays, so the process may raise the limit
    // again afterwards.
    limited.rlim_cur = sizeLimit;
    setrlimit(RLIMIT_FSIZE, &limited);
    click(form.Image6);
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // the limit in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(seen.text, message.contains("%1") ? message.arg(path) : message);
    QCOMPARE(readAll(path), after);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), earlier.isEmpty() && !message.isEmpty() ? 0 : 1);
}

void WindowTest::saveForPhones_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("tempo"); // the input box's
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("bar"); // null: no word of the tempo
    // Positions in the save dialog's list of types, as windowSettings spells it out.
    const int imelody = 3;
    const int ott = 4;
    const int fmf = 5;
    const int keys = 6;
    // The octave 3 of the note lines is written as *5, the length 1/8 as 3 and the dotted quarter
    // pause as r2. The name field is the file's name without its suffix.
    QTest::newRow("the note lines as iMelody, named for the file, at tempo 100")
        << imelody << 100 << QByteArray("Cis3(1/8)1\r\np  (1/4.)2\r\n") << QString()
        << QByteArray("BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:song\r\nBEAT:100\r\nSTYLE:S0\r\n"
                      "MELODY:*5#c3r2.\r\nEND:IMELODY\r\n")
        << QString();
    // The expected bytes come from a test helper given the same lines, name and tempo.
    QTest::newRow("as a ringtone") << ott << 100 << QByteArray("E 2(1/4)1\r\n") << QString()
                                   << QByteArray::fromStdString(tavrena::test::ottFromSiemens("E 2(1/4)1\r\n", "song", 100))
                                   << QString();
    // The format has fixed steps of tempo, so the file equals one written at 140, and the bar
    // tells the user about the change.
    QTest::newRow("a ringtone holds 150 as 140: the bar says so")
        << ott << 150 << QByteArray("E 2(1/4)1\r\n") << QString()
        << QByteArray::fromStdString(tavrena::test::ottFromSiemens("E 2(1/4)1\r\n", "song", 140))
        << "The tempo 150 is written as 140, the nearest the format holds";
    QTest::newRow("iMelody holds 150 as it is: nothing said")
        << imelody << 150 << QByteArray("E 2(1/4)1\r\n") << QString()
        << QByteArray::fromStdString(tavrena::test::imelodyFromSiemens("E 2(1/4)1\r\n", "song", 150)) << QString();
    // "2:1" is line and column. The error is found before anything is written, so no file appears.
    QTest::newRow("a line that is none: its place, no file")
        << imelody << 100 << QByteArray("E 2(1/4)1\r\nhello\r\n") << "2:1: not a note line: \"hello\""
        << QByteArray("<missing>") << QString();
    // The instructions would fail as note lines anyway, but a user who has converted nothing gets
    // a message that says so.
    QTest::newRow("before any Convert: the box's instructions are no melody, no file")
        << ott << 100 << kMemo2Initial << QString(TForm1::kNothingConverted) + "." << QByteArray("<missing>") << QString();
    // Two of the three lines are eighths and the notes stand in octave 3, so 8 and 6 become the
    // defaults and the notes shrink to "C#". The pause differs and carries its own length, "4P.".
    QTest::newRow("as a Flipper music file, its defaults those of the lines")
        << fmf << 150 << QByteArray("Cis3(1/8)1\r\nCis3(1/8)2\r\np  (1/4.)3\r\n") << QString()
        << QByteArray("Filetype: Flipper Music Format\nVersion: 0\nBPM: 150\nDuration: 8\nOctave: 6\n"
                      "Notes: C#, C#, 4P.\n")
        << QString();
    // The keys are of the input box's melody, for a person to key in.
    QTest::newRow("the input box as key presses, at its tempo")
        << keys << 125 << QByteArray("8#c2 4-\r\n16.e1") << QString()
        << QByteArray("Tempo: 125 beats a minute, to set in the composer's options\r\n1#*8 09 3(longer)**88\r\n")
        << QString();
    // The pause is missing from the keys, which start with the note, so the bar mentions it.
    QTest::newRow("key presses leave out a first pause: the bar says so")
        << keys << 100 << QByteArray("4- 4c1") << QString()
        << QByteArray("Tempo: 100 beats a minute, to set in the composer's options\r\n1\r\n")
        << "The pause before the tune's first note is left out";
    // The place counts in the input box, since that is the text this entry saves.
    QTest::newRow("an input box token that is none: its place, no file")
        << keys << 100 << QByteArray("8#c2\r\n8x2") << "2:1: not a note: \"8x2\"" << QByteArray("<missing>") << QString();
}

// Save converts the output box's note lines as the entry chosen says, or
// for key presses the input box's melody, at the input box's tempo, and a
// name typed without an extension gets the entry's.
void WindowTest::saveForPhones()
{
    QFETCH(int, entry);
    QFETCH(int, tempo);
    QFETCH(QByteArray, box);
    QFETCH(QString, message);
    QFETCH(QByteArray, file);
    QFETCH(QString, bar);
    QTemporaryDir dir;
    TForm1 form;
    showForm(form);
    // Entry 6 is the key presses. It reads the input box, so the output box keeps its instructions
    // then, which shows that no Convert is needed.
    const bool keys = entry == 6;
    // Sets text and tempo together. For the other entries the melody "4e1" has no part in the
    // result and just carries the tempo.
    form.Memo1->replaceAnsiText(keys ? box.toStdString() : "4e1", tempo);
    if (!keys)
        form.Memo2->setAnsiText(box.toStdString());
    BoxSeen seen;
    ModalDriver driver({chooseFile(dir.filePath("song"), entry), closeErrorBox(seen)});
    click(form.Image6);
    QCOMPARE(seen.text, message);
    const char* const kFiles[] = {"song.imy", "song.ott", "song.fmf", "song.txt"};
    // The table begins at entry 3, so 3 gives song.imy and 6 gives song.txt, each the suffix added
    // to the bare name "song".
    QCOMPARE(readAll(dir.filePath(kFiles[entry - 3])), file);
    if (bar.isNull())
        QVERIFY2(!form.StatusBar1->text().contains("tempo"), qPrintable(form.StatusBar1->text()));
    else
        QCOMPARE(form.StatusBar1->text(), bar);
}

void WindowTest::dialogsRemember()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("in.htm"), "8c2");
    TForm1 form;
    showForm(form);
    QString openFilter, openName, saveFilter, saveName, firstFilter, firstName;
    // Builds a step that notes what the dialog opened with, then changes type and name and
    // cancels. Both are read first, or the step would see its own changes.
    auto look = [](QString& filter, QString& name) {
        return [&filter, &name](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            filter = dialog->selectedNameFilter();
            // With an empty name field this reports a null string and does not ask selectedFiles,
            // whose answer would not be a chosen file.
            name = fileNameEdit(dialog)->text().isEmpty() ? QString() : dialog->selectedFiles().value(0);
            // What changes in a cancelled dialog is forgotten.
            dialog->findChild<QComboBox*>("fileTypeCombo")->setCurrentIndex(0);
            fileNameEdit(dialog)->setText("elsewhere.txt");
            dialog->reject();
        };
    };
    // Six steps for six clicks: save looked at and cancelled, save to out.html, open in.htm, save
    // cancelled, then both dialogs looked at again.
    ModalDriver driver({look(firstFilter, firstName), chooseFile(dir.filePath("out.html"), 1),
                        chooseFile(dir.filePath("in.htm"), 2), cancelDialog(), look(saveFilter, saveName),
                        look(openFilter, openName)});
    click(form.Image6);
    // The pattern in brackets is absent because the dialog hides the filter details.
    QCOMPARE(firstFilter, QString("TEXT"));
    QCOMPARE(firstName, QString());
    click(form.Image6);
    click(form.Image7);
    click(form.Image6);
    click(form.Image6);
    click(form.Image7);
    QCOMPARE(driver.handled(), std::size_t{6});
    // Both later cancels left no trace: the save dialog still offers what was accepted in it, and
    // the open dialog has a memory of its own for type and name.
    QCOMPARE(saveFilter, QString("HTML"));
    QCOMPARE(saveName, dir.filePath("out.html"));
    QCOMPARE(openFilter, QString("HTM"));
    QCOMPARE(openName, dir.filePath("in.htm"));
    QCOMPARE(readAll(dir.filePath("out.html")), kMemo2Initial);
}

// Within a run, each dialog starts in the folder of the file last chosen in
// either: a save elsewhere moves the open dialog, and an open the save
// dialog, whose own name then stays behind.
void WindowTest::dialogsStartWhereTheLastEnded()
{
    // Three folders, so that each place a dialog can start in is distinct.
    QTemporaryDir work, first, second;
    // With no file chosen yet, the first dialog starts in the current folder.
    QDir::setCurrent(work.path());
    writeFile(QDir(second.path()).filePath("in.txt"), "8c2");
    TForm1 form;
    showForm(form);
    struct Seen {
        QString folder;
        QString name;
    };
    std::vector<Seen> seen;
    // Wraps another step: it records folder and name as the dialog opened, then lets the inner
    // step answer. The inner step is copied, since the argument is gone by the time the dialog
    // opens.
    auto look = [&seen](ModalDriver::Step then) {
        return [&seen, then](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            // Canonical paths on both sides, so a temporary folder reached through a symbolic link
            // still compares equal.
            seen.push_back({QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                            fileNameEdit(dialog)->text()});
            then(w);
        };
    };
    // Save into first, open from second, then a cancelled save and a cancelled open.
    ModalDriver driver({look(chooseFile(QDir(first.path()).filePath("out.txt"))),
                        look(chooseFile(QDir(second.path()).filePath("in.txt"))), look(cancelDialog()),
                        look(cancelDialog())});
    click(form.Image6);
    click(form.Image7);
    click(form.Image6);
    click(form.Image7);
    QCOMPARE(driver.handled(), std::size_t{4});
    const QString at[] = {QFileInfo(work.path()).canonicalFilePath(), QFileInfo(first.path()).canonicalFilePath(),
                          QFileInfo(second.path()).canonicalFilePath()};
    QCOMPARE(seen.size(), std::size_t{4});
    QCOMPARE(seen[0].folder, at[0]);
    QCOMPARE(seen[1].folder, at[1]);
    QCOMPARE(seen[2].folder, at[2]);
    // The save dialog has followed the open one to the second folder. Its name out.txt belongs to
    // the first, so the field is empty.
    QCOMPARE(seen[2].name, QString());
    QCOMPARE(seen[3].folder, at[2]);
    // The open dialog is back in the folder of its own last file and offers that name again.
    QCOMPARE(seen[3].name, QString("in.txt"));
    QCOMPARE(ansi(form.Memo1), QByteArray("8c2"));
}

void WindowTest::loadRtttl_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const int text = 0;
    const int rtttl = 3;
    // RTTTL's octave 5 is the composer's 1, so "e" with d=4 becomes "4e1" and "c6" with d=8
    // becomes "8c2". The note h is written as b, and the blank line between the tunes gives no
    // line of its own.
    QTest::newRow("a line of composer tokens a tune")
        << QByteArray("Ode:d=4,o=5,b=120:e,e,f,2g.\r\n\r\nTwo : d=8 : c6, p, 4h5\n") << rtttl
        << QByteArray("4e1 4e1 4f1 2.g1\r\n8c2 8- 4b1\r\n") << QString();
    QTest::newRow("the first error; the box unchanged")
        << QByteArray("Ode:d=4,o=5:e,e\nBad:d=4,o=5:c,x,y\n") << rtttl << kMemo1Initial
        << "2:15: not a note: \"x\"";
    QByteArray many = "x:d=4,o=5,b=100:";
    // Two bytes a note in the file become four in the box, as "4c1 ", so the text is about 2.4
    // million characters although the file is half that size.
    many += QByteArray("c,").repeated(600000);
    QTest::newRow("tokens beyond the box's capacity") << many << rtttl << kMemo1Initial
                                                      << "Text exceeds memo capacity.";
    const int midi = 4;
    // Format 0, 96 ticks a quarter: c1 and d1 a quarter each.
    const QByteArray twoNotes("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x11"
                              "\0\x90\x48\x64\x60\x48\0\0\x4a\x64\x60\x4a\0\0\xff\x2f\0", 39);
    QTest::newRow("a MIDI file's tune") << twoNotes << midi << QByteArray("4c1 4d1\r\n") << QString();
    // The number is where the broken chunk begins, not where the data end, which is at 30.
    QTest::newRow("a MIDI file cut short: its byte, the box unchanged")
        << twoNotes.left(30) << midi << kMemo1Initial << "byte 14: the chunk runs past the end of the file.";
    const int imelody = 5;
    // Without an octave mark a note is in the composer's octave 1, and *5 raises it to 2. The
    // lengths 2, 3 and 1. become 4, 8 and 2., so "r1." is the pause "2.-".
    QTest::newRow("an iMelody file's melody")
        << QByteArray("BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2*5#c3r1.\r\nEND:IMELODY\r\n") << imelody
        << QByteArray("4e1 8#c2 2.-\r\n") << QString();
    QTest::newRow("an iMelody file's first error, the box unchanged")
        << QByteArray("BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2x3\r\n") << imelody << kMemo1Initial
        << "4:10: not a note: \"x3\"";
    const int ott = 6;
    // A basic song "O", one pattern: the tempo 125, then e in a = 880 Hz.
    const QByteArray ringtone("\x02\x4a\x3a\x45\x3c\x04\x00\x09\x1c\xc4\x95\x40\x00", 13);
    QTest::newRow("a Smart Messaging ringtone's melody") << ringtone << ott << QByteArray("4e1\r\n") << QString();
    // Here the number is the length that was left, the point where the next byte was wanted.
    QTest::newRow("a ringtone cut short: its byte, the box unchanged")
        << ringtone.left(9) << ott << kMemo1Initial << "byte 9: the file ends inside an instruction.";
    // The same kind of line as in the RTTTL rows, but the entry chosen decides how it is read, so
    // it arrives as plain text.
    QTest::newRow("the TEXT entry reads it as text")
        << QByteArray("Ode:d=4,o=5,b=120:e\n") << text << QByteArray("Ode:d=4,o=5,b=120:e\r\n") << QString();
    const int siemens = 7;
    // The reverse of Convert: the octave goes down by one, H is written b, and the running numbers
    // and the blank line disappear.
    QTest::newRow("a TEXT save's note lines back as composer tokens")
        << QByteArray("Cis3(1/8)1\r\np  (1/4.)2\r\n\r\nH 2(1/16)3\r\n") << siemens << QByteArray("8#c2 4.- 16b1\r\n")
        << QString();
    QTest::newRow("note lines with one that is none: its place, the box unchanged")
        << QByteArray("Cis3(1/8)1\r\nhello\r\n") << siemens << kMemo1Initial << "2:1: not a note line: \"hello\"";
    const int fmf = 8;
    // Missing parts come from the header: "C6" takes the length 8 and "16E." the octave 5, while
    // "4P" needs no octave.
    QTest::newRow("a Flipper music file's notes")
        << QByteArray("Filetype: Flipper Music Format\nVersion: 0\nBPM: 140\nDuration: 8\nOctave: 5\nNotes: C6, 4P, 16E.\n")
        << fmf << QByteArray("8c2 4- 16.e1\r\n") << QString();
    // "Notes: C, " fills ten columns, so the note that cannot be written stands at column 11.
    QTest::newRow("a Flipper music file's first error, the box unchanged")
        << QByteArray("Filetype: Flipper Music Format\nVersion: 0\nBPM: 140\nDuration: 8\nOctave: 5\nNotes: C, 64C\n")
        << fmf << kMemo1Initial << "6:11: the composer has no note of length 64: \"64C\"";
}

void WindowTest::loadRtttl()
{
    QFETCH(QByteArray, file);
    QFETCH(int, entry);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The same name with .rtx serves all rows, which shows that the entry chosen, and not the
    // file's suffix, picks the reader.
    const QString path = dir.filePath("tune.rtx");
    writeFile(path, file);
    TForm1 form;
    showForm(form);
    BoxSeen seen;
    ModalDriver driver({chooseFile(path, entry), closeErrorBox(seen)});
    click(form.Image7);
    QCOMPARE(seen.text, message);
    QCOMPARE(ansi(form.Memo1), text);
    // Whatever the format, neither the output box nor the first-keystroke flag is touched by a
    // load.
    QCOMPARE(ansi(form.Memo2), kMemo2Initial);
    QCOMPARE(form.Edit1->text(), QString("0"));
    // What a melody file gave is still said once its dialog has gone; note
    // lines, like a text, give no tempo.
    if (message.isEmpty() && entry != 0 && entry != 7)
        QVERIFY2(form.StatusBar1->text().startsWith("Tempo "), qPrintable(form.StatusBar1->text()));
}

void WindowTest::loadKeepsTheTempo_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<QString>("bar"); // null: the load leaves the bar alone
    // Two tunes with different tempos: the box has one tempo, and the first tune gives it. The
    // second tune names no length or octave and falls back to RTTTL's quarter and octave 6, hence
    // "4c2".
    QTest::newRow("RTTTL: the first tune's b=") << QByteArray("A:d=4,o=5,b=160:e\nB:b=90:c\n") << "RTTTL"
                                                << QByteArray("4e1\r\n4c2\r\n") << 160 << "Tempo 160";
    // With an empty defaults part, RTTTL's standard values hold: octave 6 and 63 beats a minute.
    QTest::newRow("RTTTL without b=: the ringtone default")
        << QByteArray("A::8e") << "RTTTL" << QByteArray("8e2\r\n") << 63 << "Tempo 63";
    // Format 0, 96 ticks a quarter, named "Flute", 375,000 us a quarter:
    // c1 and d1 a quarter each.
    const QByteArray flute("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x21"
                           "\0\xff\x03\x05" "Flute\0\xff\x51\x03\x05\xb8\xd8"
                           "\0\x90\x48\x64\x60\x48\0\0\x4a\x64\x60\x4a\0\0\xff\x2f\0", 55);
    // 60,000,000 microseconds a minute divided by 375,000 a quarter gives 160. The string is split
    // before "Flute" because F would be read as part of the hex escape.
    QTest::newRow("MIDI: its tempo and the voice taken")
        << flute << "MIDI" << QByteArray("4c1 4d1\r\n") << 160 << "Tempo 160. Tune: track 1 \"Flute\", 2 notes";
    const QByteArray plain("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x11"
                           "\0\x90\x48\x64\x60\x48\0\0\x4a\x64\x60\x4a\0\0\xff\x2f\0", 39);
    // MIDI counts 120 when a file sets no tempo. The track has no name, so the bar gives just its
    // number.
    QTest::newRow("MIDI without a tempo: 120, an unnamed voice")
        << plain << "MIDI" << QByteArray("4c1 4d1\r\n") << 120 << "Tempo 120. Tune: track 1, 2 notes";
    QTest::newRow("Flipper music file: its BPM")
        << QByteArray("Filetype: Flipper Music Format\nVersion: 0\nBPM: 90\nDuration: 4\nOctave: 6\nNotes: E\n")
        << "Flipper music file" << QByteArray("4e2\r\n") << 90 << "Tempo 90";
    QTest::newRow("plain text: back to the default, nothing said")
        << QByteArray("8c2\n") << "TEXT" << QByteArray("8c2\r\n") << 100 << QString();
}

// Each load over a melody at tempo 200 typed before: the tempo it finds,
// what the top bar says, and whether the box's undo brings back the melody
// and its tempo (for a melody file) or not (for a plain text, which replaces
// the box's history as well).
void WindowTest::loadKeepsTheTempo()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, entry);
    QFETCH(QByteArray, text);
    QFETCH(int, tempo);
    QFETCH(QString, bar);
    QTemporaryDir dir;
    const QString path = dir.filePath("tune.mid");
    writeFile(path, file);
    TForm1 form;
    showForm(form);
    // The flag is set by hand, so that Ctrl+Z further down cannot count as the first keystroke,
    // which would clear the box instead of undoing.
    form.Edit1->setText("1");
    form.Memo1->replaceAnsiText("4a1", 200);
    // Taken after the melody is in place, so it is what the bar says right before the load.
    const QString before = form.StatusBar1->text();
    // Called directly, without a dialog; fileKind takes the entry's name as the dialog reports it.
    form.loadFromFile(path, tavrena::load::fileKind(entry.toStdString()));
    QCOMPARE(ansi(form.Memo1), text);
    QCOMPARE(form.Memo1->tempo(), tempo);
    QCOMPARE(form.StatusBar1->text(), bar.isNull() ? before : bar);

    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    // A plain text leaves nothing to undo: the keystroke changes neither the text nor the tempo,
    // which is back at the default of 100.
    if (bar.isNull()) {
        QCOMPARE(ansi(form.Memo1), text);
        QCOMPARE(form.Memo1->tempo(), 100);
        return;
    }
    QCOMPARE(ansi(form.Memo1), QByteArray("4a1"));
    QCOMPARE(form.Memo1->tempo(), 200);
    // The top bar follows the tempo the box holds, and what was found with it.
    QCOMPARE(form.StatusBar1->text(), QString("Tempo 200"));
    // Redo has to bring back text, tempo and message together, so the three must travel as one
    // step of the history.
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ansi(form.Memo1), text);
    QCOMPARE(form.Memo1->tempo(), tempo);
    QCOMPARE(form.StatusBar1->text(), bar);
}

void WindowTest::tempoThroughTypingAndClearing()
{
    TForm1 form;
    showForm(form);
    QCOMPARE(form.Memo1->tempo(), 100);
    // A tempo other than the default of 100, so that a reset along the way would show.
    form.Memo1->replaceAnsiText("4c2 4d2", 160);
    // The first keystroke clears the box as an edit; what is typed then,
    // lines and all, keeps the tempo.
    QTest::keyClicks(form.Memo1, "8e2");
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClicks(form.Memo1, "8f2");
    QCOMPARE(ansi(form.Memo1), QByteArray("8e2\r\n8f2"));
    QCOMPARE(form.Memo1->tempo(), 160);
    // Selecting the whole text and typing over it is an edit like any other and does not reset the
    // tempo.
    QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.Memo1, "4g2");
    QCOMPARE(form.Memo1->tempo(), 160);
    // Undo goes back through the typing to the melody the first key
    // cleared, and from there to the instruction text and its tempo.
    for (int i = 0; i < 20 && ansi(form.Memo1) != "4c2 4d2"; ++i)
        QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ansi(form.Memo1), QByteArray("4c2 4d2"));
    QCOMPARE(form.Memo1->tempo(), 160);
    // One more step back undoes replaceAnsiText itself, which restores the tempo along with the
    // text.
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ansi(form.Memo1), kMemo1Initial);
    QCOMPARE(form.Memo1->tempo(), 100);
    click(form.Image3);
    QCOMPARE(ansi(form.Memo1), QByteArray());
    QCOMPARE(form.Memo1->tempo(), 100);
}

// What a Load found stays in the top bar over the pictures and boxes; the
// next hint a hot spot brings replaces it, and from then on the hint line
// goes as before.
void WindowTest::aMessageWaitsForTheNextHint()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tune.rtx");
    writeFile(path, "A:b=140:c");
    TForm1 form;
    showForm(form);
    // The pointer is settled over a picture before the load, so that no hint from an earlier
    // pointer position comes in after the message.
    QCursor::setPos(form.mapToGlobal(QPoint(300, 300)));
    spinEventLoop();
    form.loadFromFile(path, tavrena::load::fileKind("RTTTL"));
    // The steps build on one another. Moving from a picture to the input box brings no hint and
    // the message stays; the convert key replaces it, and after that the same picture point gives
    // an empty bar.
    const struct {
        QPoint at;
        QString bar;
    } kSteps[] = {
        {{20, 300}, "Tempo 140"},
        {{60, 160}, "Tempo 140"},
        {form.Image4->geometry().center(), "Convert Melody for Siemens"},
        {{20, 300}, ""},
    };
    for (const auto& step : kSteps) {
        QCursor::setPos(form.mapToGlobal(step.at));
        spinEventLoop();
        QCOMPARE(form.StatusBar1->text(), step.bar);
    }
}

void WindowTest::playBadToken_data()
{
    // Null and empty differ here: null keeps the text the window starts with.
    QTest::addColumn<QString>("text"); // null: the instruction text of start-up
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("selected");
    QTest::newRow("the instruction text: its first word")
        << QString() << R"(not a note: "Write" (line 1, column 1))" << "Write";
    // There are two bad tokens and the first is reported: "4c1 " takes four columns, so "8#e2" is
    // at column 5.
    QTest::newRow("the first bad token") << "4c1 8#e2 4x1" << R"(not a note: "8#e2" (line 1, column 5))" << "8#e2";
    // In the bytes the player reads, the token starts after 3 + 4 + 4 = 11, but in the box after
    // 9, as a break is one position there. The selection has to allow for that.
    QTest::newRow("on a later line, a break counting two bytes")
        << "4c1\n\n4d1 8#e2" << R"(not a note: "8#e2" (line 3, column 5))" << "8#e2";
    QTest::newRow("lines as stored, not as wrapped") << "4c1 4d1 4e1 4f1 4g1 4a1 4b1 4c2 4d2 4e2 8#e2"
                                                     << R"(not a note: "8#e2" (line 1, column 41))" << "8#e2";
    // Each separator counts as one column: 3 + 1 + 3 + 1 = 8, and the token starts at 9.
    QTest::newRow("tabs and no-break spaces separate notes")
        << QString("4c1\t4d1") + QChar(0xa0) + "8#e2" << R"(not a note: "8#e2" (line 1, column 9))" << "8#e2";
    QTest::newRow("a line separator ends a line")
        << QString("4c1") + QChar(QChar::LineSeparator) + "4d1 8#e2" << R"(not a note: "8#e2" (line 2, column 5))"
        << "8#e2";
    QTest::newRow("a Latin-1 letter") << QString("4c1 8\u00e9 4d1") << QString("not a note: \"8\u00e9\" (line 1, column 5)")
                                      << QString("8\u00e9");
    // An emoji is two UTF-16 units in the box but one "?" in the message. The four bytes reported
    // must still select all six units.
    QTest::newRow("beyond Latin-1, a character is one byte")
        << QString("4c1 x\U0001F600y\U0001F600 z") << R"(not a note: "x?y?" (line 1, column 5))"
        << QString("x\U0001F600y\U0001F600");
}

void WindowTest::playBadToken()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, selected);
    TForm1 form;
    showForm(form);
    if (!text.isNull())
        form.Memo1->setPlainText(text);
    const QByteArray before = ansi(form.Memo1);
    // The token is shown in the input box wherever the focus was.
    form.Memo2->setFocus();
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    // The text is checked before a sound device is needed, so this box is about the token even
    // where no sound server runs.
    click(form.Image8);
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, QString("Tavrena"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, message);
    QVERIFY(!form.Player->isPlaying());
    QCOMPARE(form.Memo1->textCursor().selectedText(), selected);
    // The focus the window gives back once it is active again.
    QCOMPARE(form.focusWidget(), form.Memo1);
    QCOMPARE(ansi(form.Memo1), before);
    // Selecting the token is no keystroke. The flag stays at 0, and the next key typed still
    // clears the instructions.
    QCOMPARE(form.Edit1->text(), QString("0"));
}

void WindowTest::playEmptyBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString("");
    // Whitespace of several kinds, the no-break space among them, holds no note and counts as
    // empty.
    QTest::newRow("blanks and breaks") << QString(" \t\n") + QChar(0xa0) + "\n";
}

void WindowTest::playEmptyBox()
{
    QFETCH(QString, text);
    TForm1 form;
    showForm(form);
    form.Memo1->setPlainText(text);
    // Not even the missing sound server is worth a box; the top bar says why
    // nothing sounds.
    ModalDriver driver;
    click(form.Image8);
    // Without a step in the driver, any box would have been counted.
    QCOMPARE(driver.handled(), std::size_t{0});
    QVERIFY(!form.Player->isPlaying());
    QCOMPARE(form.StatusBar1->text(), QString("Nothing to play"));
}

void WindowTest::withoutSoundServer_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    // The start of the message alone is compared, as the rest depends on the system.
    QTest::newRow("play") << "Image8" << "No audio output: ";
    QTest::newRow("record") << "Image9" << "No audio input: ";
}

// The test runs without a sound server: each sound key says so in one line,
// changes nothing, and the program goes on.
void WindowTest::withoutSoundServer()
{
    QFETCH(QString, key);
    QFETCH(QString, message);
    TForm1 form;
    showForm(form);
    // A valid melody, so that the play key gets as far as opening the sound output.
    form.Memo1->setAnsiText("4a1 4c3 4-");
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    click(form.findChild<tavrena::HotSpot*>(key));
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, QString("Tavrena"));
    QVERIFY2(seen.text.startsWith(message) && !seen.text.contains('\n'), qPrintable(seen.text));
    QVERIFY(!form.Player->isPlaying());
    QVERIFY(!form.Recorder->isRecording());
    QVERIFY(!form.StatusBar1->text().startsWith("Recording..."));
    // Neither key may stay lit, since nothing is playing or recording.
    QVERIFY(!form.Image8->isLit() && !form.Image9->isLit());
    QCOMPARE(ansi(form.Memo1), QByteArray("4a1 4c3 4-"));
    // Convert still works after the failure. It also shows the octave rule again, from a1 to "A 2"
    // and c3 to "C 4".
    click(form.Image4);
    QCOMPARE(ansi(form.Memo2), QByteArray("A 2(1/4)1\r\nC 4(1/4)2\r\np  (1/4)3\r\n"));
}

// The player tells a refusal once play() has returned: the error box shows
// it, the play key goes dark, and the program goes on.
void WindowTest::aLateRefusalIsShown()
{
    TForm1 form;
    showForm(form);
    // Puts the key in the state it has during playing, so that the check below can see it go dark.
    form.Image8->setLit(true);
    BoxSeen seen;
    ModalDriver driver({closeErrorBox(seen)});
    // The signal is raised by hand in place of a sound server's late answer. The box opens and
    // closes before this line returns, so the checks can follow at once; the full stop is added on
    // the way.
    emit form.Player->failed("No audio output: the sound server refused to play");
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.text, QString("No audio output: the sound server refused to play."));
    QVERIFY(!form.Image8->isLit());
    click(form.Image4);
    // Converting the instructions opens an error box of its own. No step is left for it, so the
    // driver rejects it and counts a second window.
    QCOMPARE(driver.handled(), std::size_t{2});
}

void WindowTest::cancelChangesNothing()
{
    QTemporaryDir dir;
    // The dialogs start in the current folder, so a file written in spite of Cancel would turn up
    // here and be found by the last check.
    QDir::setCurrent(dir.path());
    TForm1 form;
    showForm(form);
    ModalDriver driver({cancelDialog(), cancelDialog()});
    click(form.Image7);
    click(form.Image6);
    QCOMPARE(driver.handled(), std::size_t{2});
    QCOMPARE(ansi(form.Memo1), kMemo1Initial);
    QCOMPARE(ansi(form.Memo2), kMemo2Initial);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void WindowTest::hintLine()
{
    TForm1 form;
    showForm(form);
    const QString initial = form.StatusBar1->text();
    // The two bars have the same hint, which is also their tooltip.
    const QString barHint = "Quorlin Nokia to Siemens Tavrena";
    // One walk of the pointer, not separate cases. The start-up text stays until a first hint has
    // replaced it; from then on, places without a hint show an empty bar and the start-up text
    // does not return.
    const struct {
        QPoint at; // in the window
        QString bar;
    } kSteps[] = {
        {{-50, -50}, initial}, // nothing of ours: the empty text, as at start
        {{300, 300}, initial}, // a picture: the empty text again
        {form.Image4->geometry().center(), "Convert Melody for Siemens"},
        {form.Image7->geometry().center(), "Load from File"},
        {{60, 160}, ""}, // the input box
        {{100, 430}, barHint},
        {{20, 300}, ""},
        {{100, 8}, barHint},
        {{-50, -50}, ""},
        {form.Image5->geometry().center(), "Exit from Convertor"},
        {form.Image6->geometry().center(), "Save to File"},
        {form.Image3->geometry().center(), "Clear Screen"},
        {form.Image8->geometry().center(), "Play Melody"},
        {{85, 240}, ""}, // just above the play key
    };
    for (const auto& step : kSteps) {
        QCursor::setPos(form.mapToGlobal(step.at));
        spinEventLoop();
        QCOMPARE(form.StatusBar1->text(), step.bar);
    }
    // The bottom bar never shows hints.
    QCOMPARE(form.StatusBar2->text(), QString("-----Nokia to Siemens Tavrena (quorlin.example)-----"));
}

void WindowTest::dragByHand()
{
    TForm1 form;
    showForm(form);
    QWindow* window = form.windowHandle();
    QVERIFY(!window->startSystemMove()); // no window manager here: the fallback runs
    const QPoint start = form.pos();
    // The pointer in screen terms; the window moves under it.
    auto at = [&](QPoint global) { return global - form.pos(); };
    // A point on the top bar, 100 pixels in and 8 down, fixed in screen terms.
    const QPoint grab = start + QPoint(100, 8);
    QTest::mousePress(window, Qt::LeftButton, {}, at(grab));
    // The window is still at start, so the pointer is at (130, 28) in it. The window follows by
    // (30, 20).
    QTest::mouseMove(window, at(grab + QPoint(30, 20)));
    QCOMPARE(form.pos(), start + QPoint(30, 20));
    // The window has moved by (30, 20), so the same reckoning gives (110, 18) in it. Going 40 and
    // 30 from the grab point must move the window by that much from the start, not add it to the
    // first move.
    QTest::mouseMove(window, at(grab + QPoint(40, 30)));
    QCOMPARE(form.pos(), start + QPoint(40, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(grab + QPoint(40, 30)));
    // Released: moving the pointer no longer moves the window.
    QTest::mouseMove(window, at(grab + QPoint(100, 100)));
    QCOMPARE(form.pos(), start + QPoint(40, 30));

    // The bottom bar is no handle.
    const QPoint bottom = form.pos() + QPoint(100, 428);
    // Row 428 lies in the bottom bar, which covers 419 to 437. Dragging there leaves the position
    // as it was.
    QTest::mousePress(window, Qt::LeftButton, {}, at(bottom));
    QTest::mouseMove(window, at(bottom + QPoint(50, 0)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(bottom + QPoint(50, 0)));
    QCOMPARE(form.pos(), start + QPoint(40, 30));
}

void WindowTest::dragOnEveryPress()
{
    TForm1 form;
    showForm(form);
    QSignalSpy presses(form.StatusBar1, &tavrena::StatusBar::mouseDown);
    QWindow* window = form.windowHandle();
    // Any button counts as a press on the bar; a right click gives the first signal.
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(50, 8));
    QCOMPARE(presses.count(), 1);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(50, 8));
    // The double click adds two to the one before, so its second press is reported like the first.
    QCOMPARE(presses.count(), 3);
}

void WindowTest::exitRunsHook()
{
    TForm1 form;
    showForm(form);
    int exits = 0;
    // The hook replaces what the exit key does, so the press can be counted and the event loops of
    // the tests go on.
    form.exitProgram = [&] { ++exits; };
    click(form.Image5);
    QCOMPARE(exits, 1);
}

void WindowTest::exitLeavesEventLoop()
{
    TForm1 form;
    showForm(form);
    // Counts close events sent to the window and lets them through unchanged.
    class CloseWatch : public QObject {
    public:
        int closes = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close)
                ++closes;
            return false;
        }
    } watch;
    form.installEventFilter(&watch);
    QEventLoop loop;
    // Posted with no delay, so the click happens once the loop is running and has something to
    // leave.
    QTimer::singleShot(0, &form, [&] { click(form.Image5); });
    QTimer fallback;
    fallback.setSingleShot(true);
    // If the exit key does not end the loop, this does so after five seconds, with 99 in place of
    // the expected 0.
    QObject::connect(&fallback, &QTimer::timeout, &loop, [&] { loop.exit(99); });
    fallback.start(5000);
    QCOMPARE(loop.exec(), 0);
    // The program ends by leaving its loop and not by closing the window, so no close event may
    // arrive.
    QCOMPARE(watch.closes, 0);
}

// Written out instead of using a QTEST macro, because the tests need the program's own application
// class, whose handling of failures lastResortGuard exercises.
int main(int argc, char** argv)
{
    tavrena::Application app(argc, argv);
    // Applies the program's application-wide settings before any window is built; windowSettings
    // checks some of them, such as icon and display name.
    tavrena::setUpApplication(app);
    WindowTest test;
    // Returns the number of failed tests as QTest reports it, so the process ends with 0 when the
    // tests passed.
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
