#include "U_Main.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <utility>

#include "application.h"
#include "errordisplay.h"
#include "follow.h"
#include "tavrena/atomicfile.h"
#include "tavrena/error.h"
#include "tavrena/melody.h"
#include "tavrena/melodyplayer.h"
#include "tavrena/melodyrecorder.h"
#include "tavrena/outputtext.h"
#include "tavrena/transcribe.h"

namespace tavrena {

namespace {

constexpr char kMemo1Text[] = "Write your melody \r\nlike Nokia Mobile \r\nPhone, click \r\nSiemens' s biggest \r\nbutton.\r\n";
constexpr char kMemo2Text[] =
    "After you click my \r\nbiggest button, if you \r\nwant to save the \r\nmelody, click my dial \r\nbutton.\r\n";

constexpr char kReading[] = "Reading the recording...";
constexpr char kNothingToPlay[] = "Nothing to play";
// The level meter's marks, lit up to the level heard: ten steps of 6 dB.
constexpr int kLevelMarks = 10;
constexpr double kLevelStepDb = 6;
// How often the recording's seconds are counted in the top bar.
constexpr int kRecordingClockMs = 100;

// A dialog's entries, "TEXT (*.txt)", for the kinds it offers.
QStringList dialogEntries(bool saving)
{
    QStringList entries;
    for (const load::FileKind& kind : load::fileKinds())
        if (saving ? kind.saves : kind.opens)
            entries << QString::fromLatin1(kind.name.data(), static_cast<qsizetype>(kind.name.size())) + " ("
                    + QString::fromLatin1(kind.patterns.data(), static_cast<qsizetype>(kind.patterns.size())) + ")";
    return entries;
}

// The kind of a dialog's entry, which the dialog names without its patterns.
const load::FileKind& kindOf(const QString& entry)
{
    return load::fileKind(entry.section(" (", 0, 0).toStdString());
}

QString tempoWords(int tempo)
{
    return QString("Tempo %1").arg(tempo);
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
    Image8->setToggles(true);
    Image9->setToggles(true);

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
    connect(Player, &MelodyPlayer::finished, this, &TForm1::showSoundKeys);
    connect(Player, &MelodyPlayer::failed, this, [this](const QString& message) {
        showSoundKeys();
        showErrorBox(this, message.toStdString());
    });
    Recorder = new MelodyRecorder(this);
    Following = new Follower(*Memo1, *Memo2, *Player, this);
    connect(Player, &MelodyPlayer::silenced, Following, &Follower::stop);
    connect(Recorder, &MelodyRecorder::full, this, [this] {
        runGuarded(this, [this] {
            if (Recorder->isRecording())
                finishRecording(false);
        });
    });
    connect(Recorder, &MelodyRecorder::sampled, this, &TForm1::showRecording);
    // The seconds go on while the sound server has sent nothing yet.
    recordingClock_.setInterval(kRecordingClockMs);
    connect(&recordingClock_, &QTimer::timeout, this, [this] { showRecording(peak_); });
    // Undo and redo bring back a text's tempo; the bar says which.
    connect(Memo1, &Memo::tempoRestored, this, [this] {
        if (!Recorder->isRecording() && !readingTake_)
            showMessage(Memo1->found().isEmpty() ? tempoWords(Memo1->tempo()) : Memo1->found());
    });

    folder_ = QDir::currentPath();

    setTabOrder(Edit1, Memo1);
    setTabOrder(Memo1, Memo2);
    Memo1->setFocus();

    connect(StatusBar1, &StatusBar::mouseDown, this, &TForm1::StatusBar1MouseDown);
    exitProgram = [] { QCoreApplication::exit(0); };

    if (const QScreen* primary = QGuiApplication::primaryScreen())
        move(initialPosition(primary->virtualGeometry(), primary->geometry().topLeft(), size()));
}

TForm1::~TForm1()
{
    if (reader_.joinable())
        reader_.join();
    // What the reading sent back is for a window that stays. Then the
    // recording ends while the window is whole: ending it runs the event
    // loop, which must not reach a window half destroyed.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    Recorder->stop();
}

std::unique_ptr<QFileDialog> TForm1::SaveDialog()
{
    auto dialog = fileDialog("SaveDialog", "Save As", QFileDialog::AcceptSave, dialogEntries(true), this);
    // A name typed without an extension gets the entry's own ("imy", "ott",
    // "fmf") with the entries that convert, "txt" with the others, whichever
    // way the entry is chosen.
    QFileDialog* shown = dialog.get();
    if (auto* entries = shown->findChild<QComboBox*>("fileTypeCombo"))
        connect(entries, &QComboBox::currentIndexChanged, shown, [shown](int index) {
            const QString entry = shown->nameFilters().value(index);
            shown->setDefaultSuffix(kindOf(entry).write == nullptr ? "txt" : entry.section("*.", 1).chopped(1));
        });
    return dialog;
}

std::unique_ptr<QFileDialog> TForm1::OpenDialog()
{
    return fileDialog("OpenDialog", "Open", QFileDialog::AcceptOpen, dialogEntries(false), this);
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
    loadFromFile(fileName, kindOf(openMemory_.nameFilter));
}

void TForm1::Image6Click()
{
    const QString fileName = runDialog(*SaveDialog(), saveMemory_);
    if (fileName.isEmpty())
        return;
    const load::FileKind& kind = kindOf(saveMemory_.nameFilter);
    if (kind.write == nullptr) {
        saveToFile(fileName);
        return;
    }
    // Key presses are of the input box's melody, the rest of the output box's lines.
    const std::string siemens = Memo2->ansiText();
    if (!kind.writesInputBox && siemens == kMemo2Text)
        throw Error(kNothingConverted);
    const std::string path = localPath(fileName);
    const std::string box = kind.writesInputBox ? Memo1->ansiText() : siemens;
    const load::SavedFile saved = kind.write(box, std::filesystem::path(path).stem().string(), Memo1->tempo());
    writeFileAtomically(path, saved.bytes);
    if (!saved.remark.empty()) {
        QString remark = QString::fromStdString(saved.remark);
        remark[0] = remark[0].toUpper();
        showMessage(remark);
    }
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
    recordingClock_.stop();
    exitProgram();
}

void TForm1::Image8Click()
{
    if (Recorder->isRecording()) {
        finishRecording(true);
        return;
    }
    if (readingTake_) {
        playWhenRead_ = true;
        return;
    }
    if (Player->isPlaying()) {
        Player->stop();
        showSoundKeys();
        return;
    }
    playMemo1();
}

void TForm1::playMemo1()
{
    const std::string text = Memo1->ansiText();
    const int tempo = Memo1->tempo();
    try {
        Player->play(QByteArray(text.data(), static_cast<qsizetype>(text.size())), tempo);
    } catch (const NotANote& e) {
        Memo1->selectAnsiBytes(e.offset(), e.length());
        Memo1->setFocus();
        throw;
    }
    showSoundKeys();
    if (Player->isPlaying())
        Following->start(text, tempo);
    else
        showMessage(kNothingToPlay);
}

void TForm1::Image9Click()
{
    if (Recorder->isRecording()) {
        finishRecording(false);
        return;
    }
    Player->stop();
    showSoundKeys();
    Recorder->start();
    message_.clear();
    showRecording(0);
    recordingClock_.start();
    showSoundKeys();
}

struct TForm1::Take {
    HeardMelody melody;
    // Why the reading failed (it ran out of memory), or empty.
    std::string error;
};

void TForm1::finishRecording(bool thenPlay)
{
    std::vector<float> samples = Recorder->stop();
    recordingClock_.stop();
    const double rate = Recorder->sampleRate();
    showSoundKeys();
    readingTake_ = true;
    playWhenRead_ = thenPlay;
    StatusBar1->setText(kReading);
    if (reader_.joinable())
        reader_.join();
    // The destructor waits for the thread, so the window outlives it.
    reader_ = std::thread([this, samples = std::move(samples), rate] {
        Take take;
        try {
            take.melody = transcribe(samples, rate);
        } catch (const std::exception& e) {
            take.error = e.what();
        }
        QMetaObject::invokeMethod(this, [this, take = std::move(take)] {
            runGuarded(this, [&] { putTake(take); });
            emit heard();
        }, Qt::QueuedConnection);
    });
}

void TForm1::putTake(const Take& take)
{
    readingTake_ = false;
    const bool play = std::exchange(playWhenRead_, false);
    // A recording started since keeps the bar.
    const bool bar = !Recorder->isRecording();
    if (bar)
        StatusBar1->setText(hint_);
    if (!take.error.empty())
        throw Error(take.error);
    if (take.melody.tune.notes.empty())
        throw Error(kNothingHeard);
    Memo1->replaceAnsiText(tokenLine(take.melody.tune.notes), take.melody.tune.tempo);
    if (bar)
        showMessage(tempoWords(take.melody.tune.tempo));
    if (play)
        playMemo1();
}

void TForm1::showRecording(float peak)
{
    using namespace std::chrono;
    peak_ = peak;
    const milliseconds elapsed = std::min(duration_cast<milliseconds>(Recorder->maxTime()), Recorder->elapsed());
    const auto recorded = duration_cast<seconds>(elapsed).count();
    const auto left = ceil<seconds>(Recorder->maxTime() - elapsed).count();
    const double db = peak > 0 ? 20 * std::log10(peak) : -1000;
    const int lit = std::clamp(static_cast<int>(std::lround(db / kLevelStepDb)) + kLevelMarks, 0, kLevelMarks);
    StatusBar1->setText(QString("Recording... %1 s, %2 s left  ").arg(recorded).arg(left)
                        + QString(lit, QChar(0x25AE)) + QString(kLevelMarks - lit, QChar(0x25AF)));
}

void TForm1::showMessage(const QString& message)
{
    message_ = message;
    StatusBar1->setText(message);
}

void TForm1::showSoundKeys()
{
    Image8->setLit(Player->isPlaying());
    Image9->setLit(Recorder->isRecording(), QColor(230, 30, 30));
}

void TForm1::Memo1KeyPress()
{
    if (Edit1->text() == QLatin1String("0")) {
        // As an edit, so that undo brings back a take or tune that the first
        // keystroke cleared.
        Memo1->eraseText();
        Edit1->setText("1");
    }
}

bool TForm1::event(QEvent* event)
{
    if (event->type() != QEvent::StatusTip)
        return QWidget::event(event);
    hint_ = static_cast<QStatusTipEvent*>(event)->tip();
    if (Recorder->isRecording() || readingTake_)
        return true;
    // A message stays over the pictures and boxes, which have no hint.
    if (hint_.isEmpty() && !message_.isEmpty())
        return true;
    message_.clear();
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

void TForm1::loadFromFile(const QString& fileName, const load::FileKind& kind)
{
    const load::ComposerText loaded = kind.read(localPath(fileName));
    if (!loaded.tempo) {
        Memo1->setAnsiText(loaded.text);
        return;
    }
    QString words = tempoWords(*loaded.tempo);
    if (loaded.voice)
        words += ". " + QString::fromStdString(load::describe(*loaded.voice));
    Memo1->replaceAnsiText(loaded.text, *loaded.tempo, words);
    showMessage(words);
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
    // Both dialogs start where the last one ended; the name this one was
    // last closed on comes back only in that folder.
    dialog.setDirectory(folder_);
    if (!memory.fileName.isEmpty() && QFileInfo(memory.fileName).absolutePath() == folder_)
        dialog.selectFile(memory.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    memory = {dialog.selectedNameFilter(), dialog.selectedFiles().front()};
    folder_ = QFileInfo(memory.fileName).absolutePath();
    return memory.fileName;
}

} // namespace tavrena
