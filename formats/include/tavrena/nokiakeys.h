#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/formats.h"
#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

namespace tavrena {

// The keys a person presses to enter a melody in a Nokia phone's composer:
//   1 to 7   a note, c d e f g a b, in the octave and length in force
//   0        a pause of the length in force
//   #        sharpens the note just entered (c d f g a only)
//   *        steps the octave of that note and of the notes after it, 1 2 3 1
//   8, 9     halve and double the length of that note and the notes after
//            it, from a whole note to a 32nd
// A note key held down makes a dotted note. A melody starts in octave 1
// with quarter notes.
//
// Written one group a note, groups separated by a space, in the order: the
// note key, the held mark "(longer)", "#", the "*"s, then the 8s or 9s:
// "8#c2 4- 16.e1 4a1" is "1#*8 09 3(longer)**88 699".

// Reads key presses as they arrive in chunks of any size. Blanks and line
// breaks between keys are ignored, so a group may be written as it is typed
// ("1 # * 8" is "1#*8"). A held key is written "6(longer)", "(6)",
// "(hold 6)" or "h6", the letters of either case, blanks allowed inside the
// brackets. A line whose first byte that is not a blank is a letter (other
// than the held mark "h" before a key, a blank or the line's end) is a
// comment; one that reads "Tempo: N ..." starts a tune at N quarter notes a
// minute (ending the one before), as the writer's first line does: the
// tune's keys start again from octave 1 and a quarter. Lines are cut by
// LineSplitter, a byte-order mark at the start skipped.
//
// A key that makes no note is an error at its line and column: a "#", "*",
// 8, 9 or "(longer)" before any note, "#" on e, b, a pause or a sharp, 8 on
// a 32nd, 9 on a whole note, a second held mark, 8 or 9 held, and any other
// byte. The note keeps its other keys. So is a tempo outside 25 to 900
// ("Tempo: 1000"), and a text of comment lines with neither a key nor a
// tempo line, at its first comment.
//   "1#*8 09" gives Note{13, 8} then Note{Note::kPause, 16}; "3#" refuses
//   the "#" at line 1, column 2.
class NokiaKeysReader final : public MelodyReader {
public:
    explicit NokiaKeysReader(MelodyHandler& handler) noexcept : handler_(handler) {}

    void feed(std::string_view chunk) override;
    // Hands on the last note and ends the tune. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

    // While MelodyHandler::note() runs: where the note's key stands, and its
    // keys as read, the first kKeptKeyBytes of them.
    static constexpr std::size_t kKeptKeyBytes = 32;
    std::size_t line() const noexcept { return given_.line; }
    std::size_t column() const noexcept { return given_.column; }
    std::string_view text() const noexcept { return given_.keys; }

private:
    // The note being keyed, changed by the keys after it until the next one.
    struct Keyed {
        Note note;
        bool sharp = false;
        bool dotted = false;
        std::size_t line = 0;
        std::size_t column = 0;
        std::string keys;
    };
    // Where a line has got to: its start (blanks only so far), an "h" that
    // started it, keys, a bracket, or a comment.
    enum class State : std::uint8_t { Start, StartH, Keys, AfterH, Bracket, Comment };

    void piece(std::string_view bytes, bool ends);
    void byte(char c);
    void endLine();
    void key(char c, std::size_t column);
    void noteKey(char c, std::size_t column, bool held);
    void held(std::size_t column);
    void bracket();
    void comment();
    void give();
    void endTune();
    void error(std::size_t column, std::string_view message);
    // Whether there is a note for a modifier key to change; an error if not.
    bool noted(std::size_t column, char c);

    MelodyHandler& handler_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};

    std::size_t line_ = 1;
    std::size_t column_ = 0;
    State state_ = State::Start;
    // A bracket's or a comment's first bytes, and where it starts.
    std::string held_;
    std::size_t heldColumn_ = 0;

    // The first comment line, quoted when the text holds nothing else.
    struct Comment {
        std::size_t line;
        std::size_t column;
        std::string text;
    };
    std::optional<Comment> firstComment_;
    bool keyedAny_ = false;

    std::optional<Keyed> keyed_;
    Keyed given_;
    int octave_ = 0;
    int duration_ = 4;
    bool inTune_ = false;
};

// Writes the keys for each tune: a first line that says the tempo to set in
// the composer's options, then the key groups on one line. The composer
// keeps its tune as a Smart Messaging ringtone, whose tempos are those of
// kOttTempos; a tempo not among them is said with the nearest that is.
// Lines end with CR LF. ("4e1 8#c2 2.-" at 125) gives
//   "Tempo: 125 beats a minute, to set in the composer's options\r\n3 1#*8 0(longer)99\r\n"
//   at 120, the first line is
//   "Tempo: 120 beats a minute; the composer's options have 125, the nearest\r\n"
// Pauses before a tune's first note are left out, as gammu's nokiacomposer
// leaves them: a ringtone starts at its first note.
//
// The composer holds about kComposerNotes notes on most models: a tune with
// more is written whole. Both are said to warn once all is written, naming
// the tune when there are several: "tune 2 has 63 notes; ...".
class NokiaKeysWriter final : public MelodyWriter {
public:
    static constexpr std::size_t kComposerNotes = 50;
    using Warn = std::function<void(const std::string& message)>;

    // With tempo, every tune is written at it; without, at the tempo its
    // tuneStart() gives, or kDefaultTempo. warn hears, at finish(), what the
    // keys could not keep as the melody had it, e.g. "the tune has 63 notes;
    // the composer holds about 50 on most models". tempo, when given, is kMinTempo to kMaxTempo
    // (std::invalid_argument otherwise).
    explicit NokiaKeysWriter(ByteSink& sink, std::optional<int> tempo = std::nullopt, Warn warn = {});

    void tuneStart(std::string_view name, int tempo) override;
    // Throws std::invalid_argument for a note no composer token makes.
    void note(Note note) override;
    void tuneEnd() override;
    void finish() override;

private:
    // What a tune's keys could not keep.
    struct Unkept {
        std::size_t tune;
        std::size_t pausesLeftOut;
        std::size_t notes;
    };

    void begin(int tempo);
    void end();

    BufferedSink out_;
    std::optional<int> tempo_;
    Warn warn_;
    std::vector<Unkept> unkept_;
    std::size_t tunes_ = 0;
    bool open_ = false;
    std::size_t notes_ = 0;
    std::size_t pausesLeftOut_ = 0;
    int octave_ = 0;
    int duration_ = 4;
};

} // namespace tavrena
