#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/formats.h"
#include "tavrena/formats/piece.h"
#include "tavrena/lines.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

namespace tavrena {

// Reads ringtone text, one tune a line, as it arrives in chunks of any size:
//
//   NAME:CONTROLS:NOTES          e.g.   Ode : d=4, o=5, b=120 : e, e, f, 2g.
//
// CONTROLS is a comma-separated list of d= (default duration), o= (default
// octave) and b= (tempo) in any order, each optional (d=4, o=6, b=63 when
// missing); other keys are ignored. A note is [DURATION] LETTER [#] [OCTAVE]
// [.], the dot also allowed before the octave or, as in composer text, right
// after the duration ("16.e5"); LETTER is a to g, h for b, or
// p for a pause, in either case; a sharp raises any letter a semitone, so
// "e#" is f and "b#5" is c6, and only p takes none; DURATION is 1, 2, 4, 8,
// 16 or 32. Numbers may have
// leading zeros ("d=04", "08c", "c05"). Spaces, tabs and no-break spaces
// (0xA0) are ignored around and inside notes and settings ("8 c", "b=1 20"),
// blank lines skipped, empty items between commas ignored. A note or a
// setting's value longer than 64 bytes, blanks inside included, is refused.
// Lines are cut by LineSplitter, a byte-order mark at the start skipped.
//
// Octave 4 holds a = 440 Hz, so the composer's octave n is octave n + 4 here:
// "8c5" is Note{0, 8} (c1), "a#6" Note{22, 16}.
// A note that lands outside the composer's octaves 1 to 3, after transposing,
// is an error. A tune whose header is bad is reported and its notes skipped.
// Every error is reported, so that it can be counted: of a header's, the
// first 20 with their place and message, the others at the column where the
// settings start, as "one more bad setting; the first 20 are kept".
//
// Memory holds a few short pieces, never a line: a tune line may be of any
// length. Of a name, the first kMaxNameBytes are kept.
class RtttlReader final : public MelodyReader {
public:
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr int kDefaultDuration = 4;
    static constexpr int kDefaultOctave = 6;
    static constexpr int kDefaultRtttlTempo = kDefaultRingtoneTempo;

    // transpose moves every note by that many semitones, -kMaxTranspose to
    // kMaxTranspose (std::invalid_argument otherwise), as parseTranspose() reads.
    explicit RtttlReader(MelodyHandler& handler, int transpose = 0);

    void feed(std::string_view chunk) override;
    // Reads the last line, the one no break ends. Call once, after the last feed().
    void finish() override;
    // A zero byte has ended the text: nothing more needs reading.
    bool ended() const noexcept override { return lines_.ended(); }

private:
    // Where the line has got to: the name, a setting's key or value, the
    // notes, or the rest of a line whose header is bad.
    enum class Part : std::uint8_t { Name, Key, Value, Notes, Skip };
    struct Pending {
        std::size_t column;
        std::string message;
    };

    // A note without blanks, and whether it lies in the composer's octaves.
    struct ReadNote {
        Note note;
        bool inRange;
    };
    std::optional<ReadNote> readNote(std::string_view note) const noexcept;

    void piece(std::string_view bytes, bool ends);
    std::string_view complete(std::string_view last);
    void delimiter(char c, std::string_view piece);
    void endLine(std::string_view piece);
    void endHeader();
    void setting(std::string_view value);
    void noteItem(std::string_view item);
    void headerError(std::size_t column, std::string message);

    static constexpr std::size_t kMaxPending = 20;

    MelodyHandler& handler_;
    int transpose_;
    LineSplitter lines_{LineSplitter::ByteOrderMark::Skip};

    std::size_t line_ = 1;
    // The bytes of the line read so far.
    std::size_t column_ = 0;
    Part part_ = Part::Name;
    // Where the settings start (0 before their first byte that is not a
    // blank), and the column of the ":" before them.
    std::size_t partColumn_ = 0;
    std::size_t colonColumn_ = 0;

    // The piece being read: the column of its first byte, blanks included,
    // what of it came in earlier chunks, and where its first other byte is.
    std::size_t pieceStart_ = 1;
    detail::Piece carry_;
    std::size_t pieceColumn_ = 0;

    std::string name_;
    // The setting being read: its key, lower-cased, 0 when not d, o or b,
    // '=' when there is none.
    char key_ = 0;
    std::size_t keyColumn_ = 0;
    int duration_ = kDefaultDuration;
    int octave_ = kDefaultOctave;
    int tempo_ = kDefaultRtttlTempo;
    // Errors in the settings wait for the ":" that shows they are settings:
    // the first kMaxPending whole, the rest only counted.
    std::vector<Pending> pending_;
    std::uint64_t unkept_ = 0;
    bool headerBad_ = false;
};

constexpr std::size_t kRtttlNameLength = 10;

// A tune's name as a ringtone holds it: at most 10 letters, digits and
// spaces. Every run of other bytes becomes one space, spaces at either end go.
// A letter is a to z in either case, or any character beyond ASCII in
// well-formed UTF-8 but for spaces and punctuation, kept whole.
// rtttlName("my_song-2") == "my song 2", rtttlName("Für Elise, op. 59") ==
// "Für Elise", and an empty result gives "melody".
std::string rtttlName(std::string_view text);

// The default duration and octave of a tune: the most frequent of its notes
// (on a tie the longer duration, the lower octave), or d=4, o=6 without notes.
// Count every note first, then hand it to RtttlWriter.
class RtttlDefaults {
public:
    void count(Note note) noexcept;
    int duration() const noexcept;
    int octave() const noexcept;
    // The duration whose leaving out saves the most bytes: its count times
    // its digits, so 16 and 32 count twice (on a tie the longer), or 4
    // without notes. Of 3 quarters and 2 16ths, 16.
    int shortestDuration() const noexcept;

private:
    std::array<std::uint64_t, 6> durations_{};
    std::array<std::uint64_t, 3> octaves_{};
};

// The ringtone readers people play ringtones with, which disagree:
//   Nokia     Nokia's own description: the settings in any order, the dot
//             after the octave ("8a#5."); what RtttlReader reads, and more.
//   Esphome   ESPHome's rtttl component: a name of at most 15 bytes; d=, o=
//             and b= present and in that order; lower-case letters only
//             (another letter plays a pause); the dot after the letter and
//             its "#", before the octave ("8a#.5"); octaves 4 to 7 only,
//             another stops the tune.
//   Flipper   the Flipper Zero's music player: d=, o= and b= taken by their
//             place, whatever their keys; the dot after the octave
//             ("8a#5."), one before it ends the note, which then plays in
//             the default octave; one tune a file.
// A dotted note in the default octave, "8a#.", plays alike on all three.
enum class RtttlPlayer : std::uint8_t { Nokia, Esphome, Flipper };

// The player of that name as the command line gives it: "nokia",
// "esphome" or "flipper"; nullopt for any other.
std::optional<RtttlPlayer> rtttlPlayerNamed(std::string_view name) noexcept;
// The player as messages name it: "Nokia", "ESPHome", "the Flipper".
std::string_view rtttlPlayerTitle(RtttlPlayer player) noexcept;

// What a ringtone is written for. warn, when set, is told in a sentence what
// the player could not be given as the melody has it: a name cut to fit
// the ringtone's 10 letters, or ESPHome's 15 bytes.
// The composer's octaves, c1 to b3, are octaves 5 to 7 of every player, so
// no note ever needs moving.
struct RtttlWriterOptions {
    RtttlPlayer player = RtttlPlayer::Nokia;
    std::function<void(std::string_view)> warn;
};

// Writes one tune, "NAME:d=D,o=O,b=B:NOTES" and CR LF, note by note, for the
// player the options name: a note leaves out the default duration and
// octave, and a dot comes after the octave, or for ESPHome before it.
// ("Ode", 120, notes of "4e1 4e1 4f1 2.g1") gives
// "Ode:d=4,o=5,b=120:e,e,f,2g.\r\n" for every player, and notes of
// "4c1 8.#a2 4c1" give "a:d=4,o=5,b=100:c,8a#6.,c\r\n" ("8a#.6" for ESPHome).
// The player reads back the same notes; so does RtttlReader.
class RtttlWriter {
public:
    // name passes through rtttlName(), and for ESPHome is then cut to 15
    // bytes, at a character's end; defaults must have counted the notes.
    RtttlWriter(ByteSink& sink, std::string_view name, int tempo, const RtttlDefaults& defaults,
                const RtttlWriterOptions& options = {});
    RtttlWriter(const RtttlWriter&) = delete;
    RtttlWriter& operator=(const RtttlWriter&) = delete;

    void note(Note note);
    void finish();

private:
    BufferedSink out_;
    int duration_;
    int octave_;
    RtttlPlayer player_;
    bool first_ = true;
};

} // namespace tavrena
