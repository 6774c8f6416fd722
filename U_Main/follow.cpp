#include "follow.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "tavrena/melodyplayer.h"
#include "tavrena/render.h"

namespace tavrena {

namespace {

// Often enough that the mark moves within a few milliseconds of the sound;
// the heard position itself is good to about 10 ms.
constexpr int kFollowEveryMs = 15;

// Scrolls the box by whole lines until the range is in view, as far as it
// can go. The scroll bar of a plain text box counts lines.
void keepInView(QPlainTextEdit& box, const QTextCursor& range)
{
    QScrollBar* bar = box.verticalScrollBar();
    const int height = box.viewport()->height();
    for (int step = 0; step < 1000; ++step) {
        const QRect at = box.cursorRect(range);
        if (at.bottom() > height && bar->value() < bar->maximum())
            bar->setValue(bar->value() + 1);
        else if (at.top() < 0 && bar->value() > bar->minimum())
            bar->setValue(bar->value() - 1);
        else
            return;
    }
}

} // namespace

Follower::Follower(Memo& nokia, Memo& siemens, const MelodyPlayer& player, QObject* parent)
    : QObject(parent), nokia_(nokia), siemens_(siemens), player_(player)
{
    clock_.setTimerType(Qt::PreciseTimer);
    clock_.setInterval(kFollowEveryMs);
    connect(&clock_, &QTimer::timeout, this, &Follower::follow);
    // Marks are drawn over the text and change none of it, so any change is
    // the person's (or a load's) and ends what the marks meant. Heard once
    // the change is whole, and laid out.
    connect(nokia_.document(), &QTextDocument::contentsChanged, this, [this] {
        convertedFrom_.reset();
        if (sounding_)
            stop();
    });
    connect(siemens_.document(), &QTextDocument::contentsChanged, this, [this] {
        convertedFrom_.reset();
        followSiemens_ = false;
        if (!siemensMark_.isNull())
            mark(siemens_, siemensMark_, QTextCursor());
    });
}

void Follower::converted(std::string text)
{
    convertedFrom_ = std::move(text);
}

void Follower::start(std::string text, int tempo)
{
    stop();
    text_ = std::move(text);
    // Only with one line for each note, whatever the spacing, is a note's
    // number its line's. The lines end in CR LF, so an empty block follows.
    followSiemens_ = convertedFrom_ == text_
        && static_cast<std::size_t>(siemens_.document()->blockCount()) == countNotes(text_) + 1;
    notes_ = std::make_unique<TextNotes>(text_);
    sounding_ = std::make_unique<SoundingNote>(*notes_, tempo);
    walk_ = std::make_unique<AnsiWalk>(nokia_.document()->toRawText());
    clock_.start();
}

void Follower::stop()
{
    clock_.stop();
    sounding_.reset();
    notes_.reset();
    walk_.reset();
    shown_.reset();
    if (!nokiaMark_.isNull())
        mark(nokia_, nokiaMark_, QTextCursor());
    if (!siemensMark_.isNull())
        mark(siemens_, siemensMark_, QTextCursor());
}

void Follower::follow()
{
    const std::uint64_t heard = player_.heardSamples();
    if (heard == 0)
        return;
    const std::optional<SoundingNote::Token> token = sounding_->at(heard);
    if (!token) {
        stop();
        return;
    }
    if (shown_ == token->index)
        return;
    shown_ = token->index;
    QTextCursor range(nokia_.document());
    range.setPosition(walk_->positionOf(token->offset));
    range.setPosition(walk_->positionOf(token->offset + token->length), QTextCursor::KeepAnchor);
    mark(nokia_, nokiaMark_, range);
    if (followSiemens_) {
        const QTextBlock line = siemens_.document()->findBlockByNumber(static_cast<int>(token->index));
        QTextCursor whole(line);
        whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        mark(siemens_, siemensMark_, whole);
    }
}

void Follower::mark(Memo& box, QTextCursor& kept, const QTextCursor& range)
{
    kept = range;
    QList<QTextEdit::ExtraSelection> marks;
    if (!range.isNull()) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = range;
        selection.format.setBackground(box.palette().color(QPalette::Highlight));
        selection.format.setForeground(box.palette().color(QPalette::HighlightedText));
        marks.push_back(selection);
    }
    box.setExtraSelections(marks);
    if (!range.isNull())
        keepInView(box, range);
}

} // namespace tavrena
