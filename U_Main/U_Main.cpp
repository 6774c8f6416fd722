#include "U_Main.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QWindow>

#include <algorithm>
#include <optional>

#include "application.h"
#include "errordisplay.h"
#include "follow.h"
#include "tavrena/atomicfile.h"
#include "tavrena/error.h"
#include "tavrena/fdio.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"
#include "tavrena/midiin.h"
#include "tavrena/nokia.h"
#include "tavrena/outputtext.h"
#include "tavrena/render.h"
#include "tavrena/textfile.h"
#include "tavrena/transcribe.h"

namespace tavrena {

namespace {

constexpr char kMemo1Text[] = "Write your melody \r\nlike Nokia Mobile \r\nPhone, click \r\nSiemens' s biggest \r\nbutton.\r\n";
constexpr char kMemo2Text[] =
    "After you click my \r\nbiggest button, if you \r\nwant to save the \r\nmelody, click my dial \r\nbutton.\r\n";

const QStringList kTextEntries = {"TEXT (*.txt)", "HTML (*.html)", "HTM (*.htm)"};
// The open dialog's entry that reads a file as ringtone tunes. The dialog
// names the entry selected without its patterns.
constexpr char kRtttlEntry[] = "RTTTL";
// The entry that reads a MIDI file and finds its tune.
constexpr char kMidiEntry[] = "MIDI";

constexpr char kTooLong[] = "Text exceeds memo capacity";

// A file's text, as long as Memo1 takes it.
std::string memoText(const std::string& path)
{
    std::optional<std::string> text = readTextFile(path, TForm1::kMemoCapacity);
    if (!text)
        throw Error(kTooLong);
    return std::move(*text);
}

QLabel* picture(const char* name, const char* resource, QRect geometry, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setPixmap(QPixmap(resource));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

HotSpot* hotSpot(const char* name, const char* hint, QRect geometry, TForm1* form, void (TForm1::*command)())
{
    auto* spot = new HotSpot(hint, form);
    spot->setObjectName(name);
    spot->setGeometry(geometry);
    QObject::connect(spot, &HotSpot::clicked, form,
                     [form, command] { runGuarded(form, [form, command] { (form->*command)(); }); });
    return spot;
}

std::unique_ptr<QFileDialog> fileDialog(const char* name, const char* title, QFileDialog::AcceptMode mode,
                                        const QStringList& entries, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(mode);
    // AnyFile in both: the open dialog accepts a name that does not exist.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(entries);
    dialog->setDefaultSuffix("txt");
    dialog->setSizeGripEnabled(true);
    return dialog;
}

std::string localPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

QPoint initialPosition(const QRect& virtualDesktop, const QPoint& primaryTopLeft, const QSize& window)
{
    const int width = virtualDesktop.right() + 1 - primaryTopLeft.x();
    const int height = virtualDesktop.bottom() + 1 - primaryTopLeft.y();
    return primaryTopLeft
        + QPoint(std::max(0, (width - window.width()) / 2), std::max(0, (height - window.height()) / 2));
}

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("Form1");
    setWindowTitle(kTitle);
    setFixedSize(kWidth, kHeight);
    setFont(windowFont());
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);

    // Creation order is stacking order: Image1 covers Image2 where they
    // overlap, and the hot spots lie over both pictures.
    Image2 = picture("Image2", ":/siemens.png", QRect(168, 19, 179, 400), this);
    Image1 = picture("Image1", ":/nokia.png", QRect(0, 19, 171, 400), this);
    Image3 = hotSpot("Image3", "Clear Screen", QRect(115, 253, 22, 17), this, &TForm1::Image3Click);
    Image4 = hotSpot("Image4", "Convert Melody for Siemens", QRect(235, 221, 50, 38), this, &TForm1::Image4Click);
    Image6 = hotSpot("Image6", "Save to File", QRect(196, 246, 15, 21), this, &TForm1::Image6Click);
    Image5 = hotSpot("Image5", "Exit from Convertor", QRect(311, 241, 15, 21), this, &TForm1::Image5Click);
    Image7 = hotSpot("Image7", "Load from File", QRect(32, 252, 22, 17), this, &TForm1::Image7Click);
    Image8 = hotSpot("Image8", "Play Melody", QRect(64, 246, 42, 30), this, &TForm1::Image8Click);
    Image9 = hotSpot("Image9", "Record Melody", QRect(65, 395, 40, 14), this, &TForm1::Image9Click);

    Memo1 = new Memo(QColor(184, 213, 188), this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(29, 125, 114, 84);
    Memo1->setAnsiText(kMemo1Text);
    Memo1->installEventFilter(this);
    Memo2 = new Memo(QColor(215, 134, 42), this);
    Memo2->setObjectName("Memo2");
    Memo2->setGeometry(201, 98, 115, 83);
    Memo2->setAnsiText(kMemo2Text);

    StatusBar1 = new StatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setGeometry(0, 0, kWidth, 19);
    StatusBar1->setText(kTitleBarText);
    StatusBar1->setToolTip(kBarHint);
    StatusBar1->setStatusTip(kBarHint);

    StatusBar2 = new StatusBar(this);
    StatusBar2->setObjectName("StatusBar2");
    StatusBar2->setGeometry(0, 419, kWidth, 19);
    StatusBar2->setFont(windowFont());
    colours = StatusBar2->palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ButtonText));
    StatusBar2->setPalette(colours);
    StatusBar2->setText(kCreditLine);
    StatusBar2->setToolTip(kBarHint);
    StatusBar2->setStatusTip(kBarHint);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(160, 392, 0, 21);
    Edit1->setText("0");
    Edit1->hide();

    Player = new MelodyPlayer(this);
    Recorder = new MelodyRecorder(this);
    Following = new Follower(*Memo1, *Memo2, *Player, this);
    connect(Player, &MelodyPlayer::silenced, Following, &Follower::stop);
    connect(Recorder, &MelodyRecorder::full, this, [this] {
        runGuarded(this, [this] {
            if (Recorder->isRecording())
                finishRecording();
        });
    });

    startDirectory_ = QDir::currentPath();

    setTabOrder(Edit1, Memo1);
    setTabOrder(Memo1, Memo2);
    Memo1->setFocus();

    connect(StatusBar1, &StatusBar::mouseDown, this, &TForm1::StatusBar1MouseDown);
    exitProgram = [] { QCoreApplication::exit(0); };

    if (const QScreen* primary = QGuiApplication::primaryScreen())
        move(initialPosition(primary->virtualGeometry(), primary->geometry().topLeft(), size()));
}

std::unique_ptr<QFileDialog> TForm1::SaveDialog()
{
    return fileDialog("SaveDialog", "Save As", QFileDialog::AcceptSave, kTextEntries, this);
}

std::unique_ptr<QFileDialog> TForm1::OpenDialog()
{
    return fileDialog("OpenDialog", "Open", QFileDialog::AcceptOpen,
                      kTextEntries + QStringList{QString(kRtttlEntry) + " (*.rtttl *.rtx *.txt)",
                                                  QString(kMidiEntry) + " (*.mid *.midi *.kar *.rmi)"},
                      this);
}

void TForm1::Image4Click()
{
    OutputText output;
    const ShownLines lines(*Memo1);
    // The box shows what the conversion wrote before a failure as well; it
    // gets the text once, not piece by piece.
    try {
        convert(lines, output);
    } catch (...) {
        Memo2->setAnsiText(output.text());
        throw;
    }
    Memo2->setAnsiText(output.text());
    Following->converted(Memo1->ansiText());
}

void TForm1::Image7Click()
{
    const QString fileName = runDialog(*OpenDialog(), openMemory_);
    if (fileName.isEmpty())
        return;
    if (openMemory_.nameFilter.startsWith(kRtttlEntry))
        loadRtttlFromFile(fileName);
    else if (openMemory_.nameFilter.startsWith(kMidiEntry))
        loadMidiFromFile(fileName);
    else
        loadFromFile(fileName);
}

void TForm1::Image6Click()
{
    const QString fileName = runDialog(*SaveDialog(), saveMemory_);
    if (!fileName.isEmpty())
        saveToFile(fileName);
}

void TForm1::Image3Click()
{
    Memo1->clear();
    Memo1->setFocus();
}

void TForm1::Image5Click()
{
    Player->stop();
    Recorder->stop();
    exitProgram();
}

void TForm1::Image8Click()
{
    if (Recorder->isRecording()) {
        Recorder->stop();
        StatusBar1->setText(hint_);
    }
    if (Player->isPlaying()) {
        Player->stop();
        return;
    }
    const std::string text = Memo1->ansiText();
    try {
        Player->play(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const NotANote& e) {
        Memo1->selectAnsiBytes(e.offset(), e.length());
        Memo1->setFocus();
        throw;
    }
    if (Player->isPlaying())
        Following->start(text);
}

void TForm1::Image9Click()
{
    if (Recorder->isRecording()) {
        finishRecording();
        return;
    }
    Player->stop();
    Recorder->start();
    StatusBar1->setText("Recording...");
}

void TForm1::finishRecording()
{
    const std::vector<float> heard = Recorder->stop();
    StatusBar1->setText(hint_);
    const HeardMelody melody = transcribe(heard, kSampleRate);
    if (melody.tokens.empty())
        throw Error("No notes were heard.");
    Memo1->setAnsiText(melody.tokens);
}

void TForm1::Memo1KeyPress()
{
    if (Edit1->text() == QLatin1String("0")) {
        Memo1->clear();
        Edit1->setText("1");
    }
}

bool TForm1::event(QEvent* event)
{
    if (event->type() != QEvent::StatusTip)
        return QWidget::event(event);
    hint_ = static_cast<QStatusTipEvent*>(event)->tip();
    if (!Recorder->isRecording())
        StatusBar1->setText(hint_);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress
        && Memo::yieldsCharacter(*static_cast<QKeyEvent*>(event)))
        return !runGuarded(this, [this] { Memo1KeyPress(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::StatusBar1MouseDown(QMouseEvent* event)
{
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemMove())
        return;
    // No window manager to move us (or a platform without the request).
    StatusBar1->dragWindowByHand(event->globalPosition());
}

void TForm1::loadFromFile(const QString& fileName)
{
    Memo1->setAnsiText(memoText(localPath(fileName)));
}

void TForm1::loadRtttlFromFile(const QString& fileName)
{
    const std::string tunes = nokiaTextFromRtttl(memoText(localPath(fileName)));
    // Composer tokens take more bytes than ringtone notes: "c," is "4c1 ".
    if (tunes.size() > kMemoCapacity)
        throw Error(kTooLong);
    Memo1->setAnsiText(tunes);
}

void TForm1::loadMidiFromFile(const QString& fileName)
{
    const std::string bytes = readToEnd(openForReading(localPath(fileName), OpenAs::RegularFile).get());
    const std::string tune = midiin::readSong(bytes).tokens + "\r\n";
    if (tune.size() > kMemoCapacity)
        throw Error(kTooLong);
    Memo1->setAnsiText(tune);
}

void TForm1::saveToFile(const QString& fileName)
{
    writeFileAtomically(localPath(fileName), Memo2->ansiText());
}

QString TForm1::runDialog(QFileDialog& dialog, DialogMemory& memory)
{
    // A dialog is made for each use, so that it opens with no more than what
    // the last OK left: the name typed before a Cancel goes with it.
    // Selected by its whole entry: a fresh dialog does not find it by the
    // name alone that it gave back.
    const QStringList entries = dialog.nameFilters();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const QString& e) { return e.startsWith(memory.nameFilter + " ("); });
    dialog.selectNameFilter(entry == entries.end() ? entries.front() : *entry);
    if (memory.fileName.isEmpty())
        dialog.setDirectory(startDirectory_);
    else
        dialog.selectFile(memory.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    memory = {dialog.selectedNameFilter(), dialog.selectedFiles().front()};
    return memory.fileName;
}

} // namespace tavrena
