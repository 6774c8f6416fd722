#include "tavrena/midi.h"

#include <cmath>
#include <stdexcept>

#include "tavrena/error.h"

namespace tavrena {

namespace {

constexpr std::uint64_t kMaxTrackBytes = 0xFFFFFFFFull;
// The largest delta time a variable-length quantity holds.
constexpr std::uint64_t kMaxDelta = 0x0FFFFFFF;
constexpr std::size_t kLengthOffset = 18;

void bigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::string header(std::uint64_t trackBytes)
{
    std::string h = "MThd";
    bigEndian(h, 6, 4);
    bigEndian(h, 0, 2); // format 0
    bigEndian(h, 1, 2); // one track
    bigEndian(h, MidiWriter::kTicksPerQuarter, 2);
    h += "MTrk";
    bigEndian(h, trackBytes, 4);
    return h;
}

} // namespace

MidiWriter::MidiWriter(PatchableSink& sink, int tempo) : sink_(sink), patchable_(&sink), track_(sink)
{
    sink_.write(header(0));
    start(tempo);
}

MidiWriter::MidiWriter(ByteSink& sink, int tempo) : sink_(sink), patchable_(nullptr), track_(sink)
{
    start(tempo);
}

void MidiWriter::start(int tempo)
{
    this->tempo(tempo);
    track_ += '\0';
    track_ += static_cast<char>(0xC0);
    track_ += static_cast<char>(kProgram);
}

void MidiWriter::tempo(int tempo)
{
    checkTempo(tempo);
    if (tempo == tempo_)
        return;
    tempo_ = tempo;
    delta();
    track_ += "\xFF\x51\x03";
    bigEndian(track_.pending(), static_cast<std::uint64_t>(std::lround(60e6 / tempo)), 3);
}

void MidiWriter::note(Note note)
{
    const std::uint64_t length = std::uint64_t{note.sixtyFourths} * kTicksPerSixtyFourth;
    if (note.isPause()) {
        ticks_ += length;
        return;
    }
    const char key = static_cast<char>(kNoteOfC1 + note.semitone);
    delta();
    track_ += static_cast<char>(0x90);
    track_ += key;
    track_ += static_cast<char>(kVelocity);
    ticks_ = length;
    delta();
    track_ += static_cast<char>(0x80);
    track_ += key;
    track_ += static_cast<char>(0x40);
    if (track_.passed() + track_.pending().size() > kMaxTrackBytes)
        throw Error("The melody is too long for a MIDI file");
    if (patchable_)
        track_.flushWhenFull();
}

void MidiWriter::finish()
{
    delta();
    track_ += "\xFF\x2F";
    track_ += '\0';
    const std::uint64_t total = track_.passed() + track_.pending().size();
    if (total > kMaxTrackBytes)
        throw Error("The melody is too long for a MIDI file");
    if (patchable_) {
        track_.flush();
        std::string length;
        bigEndian(length, total, 4);
        patchable_->patch(kLengthOffset, length);
    } else {
        sink_.write(header(total));
        track_.flush();
    }
}

void MidiWriter::delta()
{
    // A pause longer than a delta time holds is cut by empty text events.
    while (ticks_ > kMaxDelta) {
        track_ += "\xFF\xFF\xFF\x7F\xFF\x01";
        track_ += '\0';
        ticks_ -= kMaxDelta;
    }
    char bytes[4];
    int n = 0;
    std::uint64_t value = ticks_;
    do {
        bytes[n++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        track_ += static_cast<char>(bytes[--n] | 0x80);
    track_ += bytes[0];
    ticks_ = 0;
}

} // namespace tavrena
