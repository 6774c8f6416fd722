#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPoint>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrena/convert.h"

namespace tavrena {

// An invisible button over the artwork: a left press and a left release over
// it emit clicked() once. Releasing elsewhere emits nothing, and the second
// click of a double click is swallowed, so a double click emits it once;
// but on a key that toggles, a double click emits it twice.
// Lit, it rings the key in a colour, to show that what it started goes on.
class HotSpot : public QWidget {
    Q_OBJECT
public:
    HotSpot(const QString& hint, QWidget* parent);

    void setLit(bool lit, const QColor& colour = QColor(40, 220, 40));
    bool isLit() const noexcept { return lit_; }

    // A key that starts and stops (play, record): a quick stop and start is
    // two clicks, however fast they come. Others run once for a double
    // click, which a person may give out of habit.
    void setToggles(bool toggles) noexcept { toggles_ = toggles; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed_ = false;
    bool lit_ = false;
    bool toggles_ = false;
    QColor colour_;
};

// A one-panel status bar: white, plain left-aligned text. It emits
// mouseDown() on every press of any button, the second press of a double
// click included.
class StatusBar : public QLabel {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);

    // Moves the top-level window with the pointer until the button is
    // released, keeping the point grabbed at under the pointer.
    void dragWindowByHand(QPointF globalGrab);

signals:
    void mouseDown(QMouseEvent* event);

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

// A borderless text box that wraps words at its width and holds 8-bit text,
// one text block a line. The user can bring it to at most kTypingLimit
// characters by typing or pasting, a line break counting as two; text the
// program sets is not limited.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kTypingLimit = 254;

    Memo(const QColor& background, QWidget* parent);

    // The whole text as 8-bit text with CR LF line breaks; a character
    // outside Latin-1 (a surrogate pair counting as one) becomes "?", as in
    // the ANSI code page.
    std::string ansiText() const;
    // CR LF, a lone CR and a lone LF each end a line. The box's undo
    // history goes, and the tempo is kDefaultTempo again.
    void setAnsiText(std::string_view bytes);
    // The same as one edit, which the box's undo (Ctrl+Z) takes back; the
    // text plays at tempo from now on, and found, what was found with it
    // ("Tune: track 2 ..."), is kept with it.
    void replaceAnsiText(std::string_view bytes, int tempo, const QString& found = {});
    // Empties the box as one edit that undo takes back; the tempo stays.
    void eraseText();
    // Empties the box and its undo history; the tempo is kDefaultTempo
    // again. It hides QPlainTextEdit::clear(), which would send
    // tempoRestored().
    void clear();

    // The quarter notes a minute that the text plays at: what the last
    // replaceAnsiText() gave, else kDefaultTempo. The tempo is kept in the
    // document with the text, so that undo and redo bring back each text's
    // own, and typing, which changes no more than the text, keeps it.
    int tempo() const;
    // What the last replaceAnsiText() said was found with the text, kept as
    // the tempo is; empty where none was said.
    QString found() const;

    // Selects the characters that bytes offset to offset + length of
    // ansiText() stand for, and shows them. With "8c2\r\n8#e2" in the box,
    // selectAnsiBytes(5, 4) selects "8#e2": the line break is two bytes but
    // one character.
    void selectAnsiBytes(std::uint64_t offset, std::uint64_t length);

    // The length the typing limit compares: characters, a line break as two.
    qsizetype limitLength() const;

    // Whether a key press reaches the box as a character: printable keys,
    // Enter, Backspace, Escape and Ctrl combinations yielding a control
    // character (Ctrl+V among them); not Tab, arrows, Delete or Shift+Insert.
    static bool yieldsCharacter(const QKeyEvent& event);

signals:
    // Undo or redo has brought back a text of another tempo, or found with
    // other words; the program's own setting of the text sends nothing.
    void tempoRestored();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    qsizetype selectionLength() const;
    // Runs an edit of the program's own, which sends no tempoRestored().
    template <class Edit>
    void programEdit(Edit edit);

    bool programEditing_ = false;
    int keptTempo_;
    QString keptFound_;
};

// Finds the characters of a text box's text that bytes of its ansiText()
// stand for, walking forward only: a line break is two bytes but one
// character. In "8c2\r\n8#e2", byte 5 is character 4.
class AnsiWalk {
public:
    explicit AnsiWalk(QString text) : text_(std::move(text)) {}
    // The position of the character that byte offset belongs to; offset
    // must not go back from one call to the next.
    qsizetype positionOf(std::uint64_t offset);

private:
    QString text_;
    qsizetype i_ = 0;
    std::uint64_t byte_ = 0;
};

// The lines of a text box as it shows them: a line the box wraps counts as
// its wrapped lines, read from the text layout at the box's current width.
// A line whose tokens cannot be changed by wrapping is read as stored (see
// wrapKeepsTokens()), which spares laying out a large melody.
class ShownLines : public InputLines {
public:
    // wholeSafeBlocks false lays out every line; it exists to prove the
    // shortcut equal and to measure what it saves.
    explicit ShownLines(const QPlainTextEdit& box, bool wholeSafeBlocks = true);
    std::size_t count() const override { return lines_.size(); }
    std::string_view line(std::size_t i) const override;

    // True when any wrap of the line yields the tokens of the whole line:
    // single-space separated tokens of note characters ('-' only last), no
    // leading space, none wider than maxTokenLength characters.
    static bool wrapKeepsTokens(QStringView block, qsizetype maxTokenLength);

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> lines_;
};

} // namespace tavrena
