#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavrena/formats.h"
#include "tavrena/midi.h"
#include "tavrena/rtttl.h"
#include "tavrena/sink.h"

// The table of formats: every format Tavrena reads or writes, with its name
// on the command line, its reader and writer, and its entries in the
// window's open and save dialogs. The command line's options and --help, and
// the window's kinds of file, are made from it.
//
// Adding a format is three things:
//   - a reader, a MelodyReader that hands a MelodyHandler what it finds (a
//     tuneStart() with the name and tempo the input gives, when it gives
//     them), and a function that makes it: std::unique_ptr<MelodyReader>
//     (MelodyHandler&, const ReadOptions&);
//   - a writer, a MelodyWriter that takes those findings and finish(), and
//     a function that makes it: std::unique_ptr<MelodyWriter>(ByteSink&,
//     const WriteOptions&); a new option for writers is one more field of
//     WriteOptions;
//   - a row in kFormats (formattable.cpp), and, for the window, in
//     kDialogEntries.
// Either may be missing: "audio" is only read, "wav" only written.
namespace tavrena {

struct ReadOptions {
    // Semitones, -kMaxTranspose to kMaxTranspose. A reader that moves notes
    // (Format::readTransposed) moves them; the others leave that to the
    // sound, and refuse a note it could not sound once moved.
    int transpose = 0;
};

struct WriteOptions {
    // The name written, as --name gives it. Without it, the name the input
    // gives its first tune, else fallbackName.
    std::optional<std::string> name;
    std::string fallbackName = "melody";
    // Quarter notes a minute, as --tempo gives it. Without it, each tune's
    // own (of a format that holds one tempo, the first tune's), else
    // kDefaultTempo.
    std::optional<int> tempo;
    // Semitones the sound and the MIDI track move the notes by.
    int transpose = 0;
    // What a first reading found, for a writer that needs the whole melody
    // before its first byte (Format::ahead).
    RtttlDefaults defaults;
    std::uint64_t samples = 0;
    // The same sink, when it can go back over bytes it has had (a file).
    PatchableSink* patchable = nullptr;
    // The player a ringtone is written for (Format::players).
    RtttlPlayer player = RtttlPlayer::Nokia;
    // Told what the writing had to change, once the melody is written:
    // "the tempo 120 is written as 125, the nearest the format holds".
    std::function<void(const std::string&)> remark;
};

using ReaderMaker = std::unique_ptr<MelodyReader> (*)(MelodyHandler& handler, const ReadOptions& options);
using WriterMaker = std::unique_ptr<MelodyWriter> (*)(ByteSink& sink, const WriteOptions& options);

struct Format {
    // What a writer must know of the whole melody before its first byte, so
    // that the input is read twice.
    enum class Ahead : std::uint8_t { Nothing, Defaults, Samples };

    // The name for --from and --to: "rtttl".
    std::string_view name;
    // For --help: what --from and --to take, "a ringtone a line".
    std::string_view readAbout = {};
    std::string_view writeAbout = {};
    // nullptr when the format is not read as a text of events, or not read.
    ReaderMaker reader = nullptr;
    WriterMaker writer = nullptr;
    // Read by the command line whole, as a tune (a recording, a MIDI file).
    bool givesTune = false;
    // The reading moves the notes by ReadOptions::transpose, and takes the
    // tempo (a recording is heard at it).
    bool readTransposed = false;
    bool readTakesTempo = false;
    // The reader finds every error before it hands on a note (it reads the
    // file whole), so that its notes need not wait for the input's end.
    bool readsWhole = false;
    // Written with its own option, --wav FILE, in place of --to wav; the
    // file's usual extension.
    bool ownOption = false;
    std::string_view extension = {};
    // The writer takes WriteOptions::name, the tempo, and moves the notes
    // by WriteOptions::transpose.
    bool takesName = false;
    bool takesTempo = false;
    bool writeTransposed = false;
    // Written for a player that WriteOptions::player names, and checked for
    // one (checkRtttl()).
    bool players = false;
    // Binary, which a terminal is not given.
    bool binary = false;
    Ahead ahead = Ahead::Nothing;
    // The writer writes as the notes come: an output that cannot be
    // replaced whole (standard output, a pipe) waits in a temporary file
    // until the input has proved free of errors.
    bool streams = false;
};

// One entry of the window's open and save dialogs, in their order: its
// label, the patterns it shows and the format of its files. "TEXT" shows
// "*.txt".
struct DialogEntry {
    std::string_view label;
    std::string_view patterns; // several separated by spaces
    std::string_view format;
    // Offered by the save dialog too, and by the open dialog.
    bool saves = false;
    bool opens = true;
    // Save writes the input box's melody, not the output box's note lines:
    // keys for a person to key in.
    bool savesInputBox = false;
};

// Every format, in the order --help and the messages list them.
std::span<const Format> formats();
// The format of that name, nullptr for none.
const Format* formatNamed(std::string_view name);
bool readable(const Format& format) noexcept;

std::span<const DialogEntry> dialogEntries();

// A whole text or file in a format with a reader, as composer lines, one a
// tune, ended with CR LF, as the window's input box takes it; the reading
// stops at the first error (FormatError, or what the reader throws). When
// firstTempo is given, it receives the first tune's tempo, if there is one.
//   composerText(*formatNamed("rtttl"), "Ode:d=4,o=5,b=120:e,8f.") == "4e1 8.f1\r\n"
std::string composerText(const Format& format, std::string_view bytes, std::optional<int>* firstTempo = nullptr);

// Siemens note lines, as an output box holds them, as a whole file in a
// format with a writer, named name and at tempo: the file Save writes.
// Throws FormatError at the first line that is no note.
std::string fromSiemensLines(const Format& format, std::string_view siemens, std::string_view name, int tempo);

} // namespace tavrena
