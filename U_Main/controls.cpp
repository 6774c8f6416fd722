#include "controls.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrena {

std::string toAnsi(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    appendAnsi(bytes, text);
    return bytes;
}

void appendAnsi(std::string& bytes, QStringView text)
{
    const QChar* p = text.data();
    const QChar* const end = p + text.size();
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c < 0x100) {
            bytes.push_back(static_cast<char>(c));
        } else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            bytes.append("\r\n");
        } else {
            if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate())
                ++p;
            bytes.push_back('?');
        }
    }
}

QString fromAnsi(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    std::size_t breaks = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            *out++ = ++breaks % kLinesPerBlock == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
        } else {
            *out++ = QChar(static_cast<unsigned char>(c));
        }
    }
    text.truncate(out - text.data());
    return text;
}

HotSpot::HotSpot(const QString& hint, QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(hint);
    setToolTipDuration(2500);
    setFocusPolicy(Qt::NoFocus);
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
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void HotSpot::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click is no click of its own; depending
    // on the platform it comes as a press followed by this event or as this
    // event alone, and either way its release must run nothing.
    pressed_ = false;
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
    if (onMouseDown)
        onMouseDown(event);
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // The second press of a double click comes either as a press followed by
    // this event or as this event alone; it starts the drag once either way.
    if (pressedSinceRelease_)
        return;
    pressedSinceRelease_ = true;
    if (onMouseDown)
        onMouseDown(event);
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
}

std::string Memo::ansiText() const
{
    return toAnsi(document()->toRawText());
}

void Memo::setAnsiText(std::string_view bytes)
{
    setPlainText(fromAnsi(bytes));
    // A block not laid out counts as one line to the scroll bar; laying out
    // a text of a few screens at once keeps the bar true to the line.
    if (bytes.size() < kLayOutAtOnce) {
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            layout->blockBoundingRect(block);
    }
}

qsizetype Memo::limitLength() const
{
    const QTextDocument* doc = document();
    const qsizetype characters = doc->characterCount() - 1;
    // Past the limit already with every break counted once: no need to look
    // for line separators in what may be megabytes.
    if (characters > kTypingLimit)
        return characters + doc->blockCount() - 1;
    return characters + doc->blockCount() - 1 + doc->toRawText().count(QChar::LineSeparator);
}

qsizetype Memo::selectionLength() const
{
    const QString selected = textCursor().selectedText();
    return selected.size() + selected.count(QChar::ParagraphSeparator) + selected.count(QChar::LineSeparator);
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
    if (onCharacter && yieldsCharacter(*event) && !onCharacter()) {
        event->accept();
        return;
    }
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

    text_.reserve(static_cast<std::size_t>(doc->characterCount()));
    auto add = [this](QStringView piece) {
        const std::size_t start = text_.size();
        appendAnsi(text_, piece);
        lines_.emplace_back(start, text_.size() - start);
    };
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Lines within the block end at U+2028; the layout breaks there too.
        if (wholeSafeBlocks) {
            bool safe = true;
            for (QStringView piece : QStringView(text).tokenize(QChar(QChar::LineSeparator)))
                safe = safe && wrapKeepsTokens(piece, maxTokenLength);
            if (safe) {
                for (QStringView piece : QStringView(text).tokenize(QChar(QChar::LineSeparator)))
                    add(piece);
                continue;
            }
        }
        // Lays the block out at the box's width if it has not been yet.
        layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        if (lines == nullptr || lines->lineCount() == 0) {
            add(text);
            continue;
        }
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            QStringView piece = QStringView(text).mid(line.textStart(), line.textLength());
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
