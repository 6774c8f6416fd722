#pragma once

#include <QObject>
#include <QTextCursor>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "controls.h"
#include "tavrena/nokia.h"
#include "tavrena/soundingnote.h"

namespace tavrena {

class MelodyPlayer;

// Marks the token sounding now while the play key sounds a melody: in the
// input box, and on its line in the output box when that holds the
// conversion of the same text, unchanged since the convert key. The mark is
// an extra selection in the highlight colour, so the cursor, the person's
// selection and typing are untouched; each box scrolls to keep it in view.
// It follows what is heard (MelodyPlayer::heardSamples()), and goes when the
// sound stops or ends, or when the person edits the box: the melody plays
// on as it was when the key was clicked, and the mark stays away until it
// is played again.
class Follower : public QObject {
    Q_OBJECT

public:
    Follower(Memo& nokia, Memo& siemens, const MelodyPlayer& player, QObject* parent = nullptr);

    // The output box now holds the conversion of text, the input box's.
    void converted(std::string text);
    // The player has started on text, the input box's ansiText(), at tempo.
    void start(std::string text, int tempo);
    // Takes the marks away and stops following.
    void stop();

    // The characters marked now, as cursors selecting them; null cursors when none.
    QTextCursor nokiaMark() const { return nokiaMark_; }
    QTextCursor siemensMark() const { return siemensMark_; }

private:
    void follow();
    void mark(Memo& box, QTextCursor& kept, const QTextCursor& range);

    Memo& nokia_;
    Memo& siemens_;
    const MelodyPlayer& player_;
    QTimer clock_;
    // The input box's text the output box was converted from, while the
    // output box is unchanged.
    std::optional<std::string> convertedFrom_;
    bool followSiemens_ = false;
    std::string text_;
    // The notes of text_, read as sounding_ moves on.
    std::unique_ptr<TextNotes> notes_;
    std::unique_ptr<SoundingNote> sounding_;
    std::unique_ptr<AnsiWalk> walk_;
    std::optional<std::size_t> shown_;
    QTextCursor nokiaMark_;
    QTextCursor siemensMark_;
};

} // namespace tavrena
