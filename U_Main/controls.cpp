#include "controls.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavrena/melody.h"

namespace tavrena {

namespace {

// Lines longer than this keep their shaped text once laid out: Qt shapes a
// line again each time it draws it or places the cursor in it otherwise, which
// for a melody of megabytes on one line is seconds of work at every blink of
// the cursor. Shorter lines shape again in a blink, and keep no memory.
constexpr int kKeptLayoutLength = 4096;

// Where the first block's format holds the text's tempo: a block format,
// unlike a member, is undone and redone with the text, and typing leaves it.
constexpr int kTempoProperty = QTextFormat::UserProperty;
// And what was found with it, kept alike.
constexpr int kFoundProperty = QTextFormat::UserProperty + 1;

bool isBreak(char16_t c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Box text to 8-bit text, as the ANSI code page would: a character outside
// Latin-1 (a surrogate pair counting as one) becomes "?", and the block and
// line separators U+2029 and U+2028 become CR LF.
void appendAnsi(std::string& bytes, QStringView text)
{
    const QChar* p = text.data();
    const QChar* const end = p + text.size();
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c < 0x100) {
            bytes.push_back(static_cast<char>(c));
        } else if (isBreak(c)) {
            bytes.append("\r\n");
        } else {
            if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate())
                ++p;
            bytes.push_back('?');
        }
    }
}

} // namespace

HotSpot::HotSpot(const QString& hint, QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(hint);
    setStatusTip(hint);
    setToolTipDuration(2500);
    setFocusPolicy(Qt::NoFocus);
}

void HotSpot::setLit(bool lit, const QColor& colour)
{
    if (lit == lit_ && colour == colour_)
        return;
    lit_ = lit;
    colour_ = colour;
    update();
}

void HotSpot::paintEvent(QPaintEvent*)
{
    if (!lit_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    fill.setAlpha(70);
    painter.setBrush(fill);
    painter.setPen(QPen(colour_, 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

void HotSpot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    event->accept();
}

void HotSpot::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void HotSpot::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click comes as a press followed by this
    // event or as this event alone, depending on the platform; either way
    // its release runs the key again if it toggles, and nothing otherwise.
    pressed_ = toggles_ && event->button() == Qt::LeftButton;
    event->accept();
}

StatusBar::StatusBar(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentsMargins(2, 0, 2, 0);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setFocusPolicy(Qt::NoFocus);
    setToolTipDuration(2500);
}

void StatusBar::dragWindowByHand(QPointF globalGrab)
{
    draggingByHand_ = true;
    grabOffset_ = globalGrab.toPoint() - window()->pos();
}

void StatusBar::mousePressEvent(QMouseEvent* event)
{
    pressedSinceRelease_ = true;
    event->accept();
    emit mouseDown(event);
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // The second press of a double click comes either as a press followed by
    // this event or as this event alone; it starts the drag once either way.
    if (pressedSinceRelease_)
        return;
    pressedSinceRelease_ = true;
    emit mouseDown(event);
}

void StatusBar::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (draggingByHand_)
        window()->move(event->globalPosition().toPoint() - grabOffset_);
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->buttons() == Qt::NoButton) {
        draggingByHand_ = false;
        pressedSinceRelease_ = false;
    }
}

Memo::Memo(const QColor& background, QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    // Before the layout hears of the change, so that a long line keeps its
    // first layout already.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        QTextBlock block = document()->findBlock(position);
        for (int start = block.position(); block.isValid() && start <= position + added; block = block.next()) {
            if (block.length() > kKeptLayoutLength)
                block.layout()->setCacheEnabled(true);
            start += block.length();
        }
    });
    keptTempo_ = tempo();
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (programEditing_ || (tempo() == keptTempo_ && found() == keptFound_))
            return;
        keptTempo_ = tempo();
        keptFound_ = found();
        emit tempoRestored();
    });
}

template <class Edit>
void Memo::programEdit(Edit edit)
{
    programEditing_ = true;
    edit();
    programEditing_ = false;
    keptTempo_ = tempo();
    keptFound_ = found();
}

std::string Memo::ansiText() const
{
    const QString text = document()->toRawText();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    appendAnsi(bytes, text);
    return bytes;
}

void Memo::setAnsiText(std::string_view bytes)
{
    // The document takes CR LF, CR and LF alike as the end of a line.
    programEdit([&] { setPlainText(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))); });
}

void Memo::replaceAnsiText(std::string_view bytes, int tempo, const QString& found)
{
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(QChar(u'\r'), QChar(u'\n'));
    programEdit([&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        QTextBlockFormat format;
        format.setProperty(kTempoProperty, tempo);
        format.setProperty(kFoundProperty, found);
        QTextCursor(document()->firstBlock()).mergeBlockFormat(format);
        cursor.endEditBlock();
    });
    moveCursor(QTextCursor::Start);
}

void Memo::eraseText()
{
    programEdit([this] {
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    });
}

void Memo::clear()
{
    programEdit([this] { QPlainTextEdit::clear(); });
}

int Memo::tempo() const
{
    const QVariant kept = document()->firstBlock().blockFormat().property(kTempoProperty);
    return kept.isValid() ? kept.toInt() : kDefaultTempo;
}

QString Memo::found() const
{
    return document()->firstBlock().blockFormat().property(kFoundProperty).toString();
}

qsizetype AnsiWalk::positionOf(std::uint64_t offset)
{
    // As appendAnsi() turns the characters into bytes.
    while (i_ < text_.size() && byte_ < offset) {
        const QChar c = text_[i_];
        byte_ += isBreak(c.unicode()) ? 2 : 1;
        i_ += c.isHighSurrogate() && i_ + 1 < text_.size() && text_[i_ + 1].isLowSurrogate() ? 2 : 1;
    }
    return i_;
}

void Memo::selectAnsiBytes(std::uint64_t offset, std::uint64_t length)
{
    AnsiWalk walk(document()->toRawText());
    QTextCursor cursor(document());
    cursor.setPosition(walk.positionOf(offset));
    cursor.setPosition(walk.positionOf(offset + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

qsizetype Memo::limitLength() const
{
    const QTextDocument* doc = document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

qsizetype Memo::selectionLength() const
{
    const QString selected = textCursor().selectedText();
    return selected.size() + selected.count(QChar::ParagraphSeparator);
}

bool Memo::yieldsCharacter(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete)
        return false;
    // Alt combinations are menu keys, not characters.
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace || key == Qt::Key_Escape)
        return true;
    if (modifiers & Qt::ControlModifier)
        return (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_At || key == Qt::Key_Space
            || (key >= Qt::Key_BracketLeft && key <= Qt::Key_Underscore);
    const QString text = event.text();
    return !text.isEmpty() && text.front() >= QChar(u' ') && text.front() != QChar(0x7F);
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool control = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    qsizetype typed = 0;
    if (enter)
        typed = 2;
    else if (!control && yieldsCharacter(*event) && event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Escape)
        typed = event->text().size();
    if (typed > 0 && !isReadOnly() && limitLength() - selectionLength() + typed > kTypingLimit) {
        event->accept();
        QApplication::beep();
        return;
    }
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter would insert a line separator, which 8-bit text cannot
        // hold; it starts a new line like Enter.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText())
        return;
    QString text = source->text();
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    const qsizetype room = kTypingLimit - (limitLength() - selectionLength());
    qsizetype used = 0;
    qsizetype taken = 0;
    for (; taken < text.size(); ++taken) {
        const qsizetype cost = text[taken] == QChar(u'\n') ? 2 : 1;
        if (used + cost > room)
            break;
        used += cost;
    }
    // Never leave half of a surrogate pair behind.
    if (taken > 0 && taken < text.size() && text[taken - 1].isHighSurrogate())
        --taken;
    if (taken == 0) {
        if (!text.isEmpty())
            QApplication::beep();
        return;
    }
    QMimeData limited;
    limited.setText(text.left(taken));
    QPlainTextEdit::insertFromMimeData(&limited);
}

namespace {

bool isNoteCharacter(QChar c) noexcept
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'#' || u == u'.';
}

} // namespace

bool ShownLines::wrapKeepsTokens(QStringView block, qsizetype maxTokenLength)
{
    qsizetype i = 0;
    const qsizetype n = block.size();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && isNoteCharacter(block[i]))
            ++i;
        if (i < n && block[i] == QChar(u'-'))
            ++i;
        const qsizetype length = i - start;
        if (length == 0 || length > maxTokenLength)
            return false;
        if (i == n)
            return true;
        if (block[i] != QChar(u' '))
            return false;
        ++i;
        if (i < n && block[i] == QChar(u' ')) {
            // Two spaces give an empty token where the stored line has them
            // but none where a wrap falls between them: only trailing spaces
            // are safe.
            while (i < n && block[i] == QChar(u' '))
                ++i;
            return i == n;
        }
    }
    return true;
}

ShownLines::ShownLines(const QPlainTextEdit& box, bool wholeSafeBlocks)
{
    const QTextDocument* doc = box.document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    qsizetype maxTokenLength = std::numeric_limits<qsizetype>::max();
    // The layout wraps at the viewport's width once the box has been laid
    // out, and not at all before; the viewport's width is the safe bound.
    if (box.lineWrapMode() == QPlainTextEdit::WidgetWidth) {
        const qreal available = box.viewport()->width() - 2 * doc->documentMargin();
        const QFontMetricsF metrics(doc->defaultFont());
        qreal widest = 1;
        for (char16_t c : u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#.-")
            if (c != 0)
                widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
        maxTokenLength = static_cast<qsizetype>(std::floor((available - 1) / widest));
    }

    // One copy of the whole text, and each line a view of it: the document
    // would copy every line apart.
    const QString raw = doc->toRawText();
    text_.reserve(static_cast<std::size_t>(raw.size()));
    auto add = [this](QStringView piece) {
        const std::size_t start = text_.size();
        appendAnsi(text_, piece);
        lines_.emplace_back(start, text_.size() - start);
    };
    qsizetype start = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QStringView text = QStringView(raw).mid(start, block.length() - 1);
        start += block.length();
        if (wholeSafeBlocks && wrapKeepsTokens(text, maxTokenLength)) {
            add(text);
            continue;
        }
        // Lays the line out at the box's width if it has not been yet.
        layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        if (lines->lineCount() == 0) {
            add(text);
            continue;
        }
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            QStringView piece = text.mid(line.textStart(), line.textLength());
            // A line separator (an input method may type one) ends a shown
            // line inside the stored one.
            if (piece.endsWith(QChar::LineSeparator))
                piece.chop(1);
            add(piece);
        }
    }
}

std::string_view ShownLines::line(std::size_t i) const
{
    const auto [start, length] = lines_[i];
    return std::string_view(text_).substr(start, length);
}

} // namespace tavrena
