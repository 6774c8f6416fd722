#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPoint>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrena/convert.h"

namespace tavrena {

// Box text to 8-bit text, as the ANSI code page would: a character outside
// Latin-1 (a surrogate pair counting as one) becomes "?", and the block and
// line separators U+2029 and U+2028 become CR LF.
std::string toAnsi(QStringView text);
void appendAnsi(std::string& bytes, QStringView text);

// Lines of one text block in a box's text as set by the program. A text
// block per line costs the text document about 3 us a line to build, which a
// converted melody of 200,000 notes cannot afford; lines within a block are
// ended by U+2028, which shows and edits as a line break as well.
inline constexpr std::size_t kLinesPerBlock = 16;

// 8-bit text to box text; CR LF, lone CR and lone LF each end a line, every
// kLinesPerBlock-th as a block and the others by U+2028.
QString fromAnsi(std::string_view bytes);

// An invisible button over the artwork: a left press and a left release over
// it run onClick once. Releasing elsewhere runs nothing, and the second click
// of a double click is swallowed, so a double click runs onClick once.
class HotSpot : public QWidget {
    Q_OBJECT
public:
    HotSpot(const QString& hint, QWidget* parent);

    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A one-panel status bar: white, plain left-aligned text. onMouseDown runs on
// every press of any button, the second press of a double click included.
class StatusBar : public QLabel {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);

    std::function<void(QMouseEvent*)> onMouseDown;

    // Moves the top-level window with the pointer until the button is
    // released, keeping the point grabbed at under the pointer.
    void dragWindowByHand(QPointF globalGrab);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressedSinceRelease_ = false;
    bool draggingByHand_ = false;
    QPoint grabOffset_;
};

// A borderless text box that wraps words at its width and holds 8-bit text.
// The user can bring it to at most kTypingLimit characters by typing or
// pasting, a line break counting as two; text the program sets is not limited.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kTypingLimit = 254;
    static constexpr std::size_t kLayOutAtOnce = std::size_t{64} << 10;

    Memo(const QColor& background, QWidget* parent);

    // Runs before a key press that yields a character reaches the box; when
    // it returns false the key press is dropped.
    std::function<bool()> onCharacter;

    // The whole text as 8-bit text with CR LF line breaks.
    std::string ansiText() const;
    void setAnsiText(std::string_view bytes);

    // The length the typing limit compares: characters, a line break as two.
    qsizetype limitLength() const;

    // Whether a key press reaches the box as a character: printable keys,
    // Enter, Backspace, Escape and Ctrl combinations yielding a control
    // character (Ctrl+V among them); not Tab, arrows, Delete or Shift+Insert.
    static bool yieldsCharacter(const QKeyEvent& event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    qsizetype selectionLength() const;
};

// The lines of a text box as it shows them: a line the box wraps counts as
// its wrapped lines, read from the text layout at the box's current width.
// A block whose lines' tokens cannot be changed by wrapping is read line by
// line as stored (see wrapKeepsTokens()), which spares laying out a large
// melody.
class ShownLines : public InputLines {
public:
    // wholeSafeBlocks false lays out every block; it exists to prove the
    // shortcut equal.
    explicit ShownLines(const QPlainTextEdit& box, bool wholeSafeBlocks = true);
    std::size_t count() const override { return lines_.size(); }
    std::string_view line(std::size_t i) const override;

    // True when any wrap of the block yields the tokens of the whole block:
    // single-space separated tokens of note characters ('-' only last), no
    // leading space, none wider than maxTokenLength characters.
    static bool wrapKeepsTokens(QStringView block, qsizetype maxTokenLength);

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> lines_;
};

} // namespace tavrena
