#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavrena/midiin.h"

// What Load from File puts into the input box: a file read as one of the
// kinds the open dialog offers and turned into composer text.
namespace tavrena::load {

// The most characters the input box takes from a file, a line break counted
// as two: 2 MiB. A longer text is refused with Error "Text exceeds memo
// capacity", whatever the file's kind: composer tokens take more bytes than
// ringtone notes ("c," is "4c1 "), so the rule holds for the text made.
constexpr std::size_t kCapacity = std::size_t{2} << 20;

// The text of one Load, lines ended with CR LF.
struct ComposerText {
    std::string text;
    // The tempo the file gives its melody (an RTTTL file's first tune, a MIDI
    // file's first tempo, an iMelody's BEAT, a ringtone's tempo);
    // std::nullopt for a plain text, which plays at the default tempo.
    std::optional<int> tempo;
    // The voice of a MIDI file that the tune was taken from.
    std::optional<midiin::Voice> voice;
};

// A file Save writes, and what the writing had to change, as the command
// line remarks it: "the tempo 150 is written as 140, the nearest the format
// holds" for a ringtone, which holds only some tempos, several remarks
// joined by "; "; "" for nothing.
struct SavedFile {
    std::string bytes;
    std::string remark;
};

// One entry of the open dialog, as the table of formats gives it
// (dialogEntries() in tavrena/formattable.h): its name, the patterns it
// shows and how a file of that kind becomes composer text. Each reader throws FileError
// "Cannot open file PATH", Error "Text exceeds memo capacity", and what the
// format's reader throws for the first error (FormatError "LINE:COL:
// MESSAGE", midiin::MidiError "byte N: MESSAGE", OttError "byte N:
// MESSAGE").
struct FileKind {
    std::string_view name;     // "TEXT"
    std::string_view patterns; // "*.txt", several separated by spaces
    std::function<ComposerText(const std::string& path)> read;
    // Offered by the save dialog too.
    bool saves;
    // What Save writes for the output box's Siemens lines, named name (the
    // file's stem) and played at tempo; nullptr writes the box's text as it
    // is. Throws FormatError at the first line that is no note.
    std::function<SavedFile(std::string_view siemens, std::string_view name, int tempo)> write;
    // Offered by the open dialog.
    bool opens = true;
    // write takes the input box's composer text in place of the output
    // box's lines, and throws FormatError at its first token that is no note.
    bool writesInputBox = false;
};

// Every kind, in the dialogs' order: TEXT, HTML and HTM (plain text),
// RTTTL, MIDI, iMelody, Smart Messaging ringtone, Siemens lines (the note
// lines a TEXT save writes, read as tavrena-convert --from siemens reads
// them, at the default tempo as a text), Flipper music file, and Nokia key
// presses, which only Save offers.
std::span<const FileKind> fileKinds();

// The kind of the entry called name; the first, TEXT, for any other name.
const FileKind& fileKind(std::string_view name);

// The top bar's words for the voice taken:
//   Tune: track 2 "Flute", 23 notes
//   Tune: track 1, channel 3, 40 notes      (a track of several voices, unnamed)
std::string describe(const midiin::Voice& voice);

} // namespace tavrena::load
