/*
 * Loads a MIDI file in two stages, a head that is checked before the rest is read, and separately
 * lays out the voices found in such bytes as a text table. The two functions share no state.
 */
#include "midiinput.h"

#include <cstdio>
#include <sys/stat.h>

#include "otherkind.h"

namespace tavrena {

namespace {

std::string noteName(int key)
{
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Key 60 gives remainder 0 and octave 60 / 12 - 1 = 4, so "C4"; key 0 gives "C-1". The
    // remainder indexes the table, so key must not be negative.
    return kNames[key % 12] + std::to_string(key / 12 - 1);
}

} // namespace

std::string readMidiFile(int fd)
{
    // The last read, which finds the end, still fits in the buffer.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::string bytes(midiin::kHeadBytes, '\0');
    const std::size_t got = readUpTo(fd, bytes.data(), bytes.size());
    bytes.resize(got);
    try {
        midiin::checkHead(bytes);
    } catch (const midiin::MidiError&) {
        // Only a full head can have more behind it. The extra bytes go after the got bytes already
        // held, since the kind is judged from the input's start.
        if (got == midiin::kHeadBytes) {
            bytes.resize(sniff::kHeadBytes);
            bytes.resize(got + readUpTo(fd, bytes.data() + got, bytes.size() - got));
        }
        if (std::optional<std::string> other = otherKind(bytes, "midi"))
            throw OtherKindError(*other);
        throw;
    }
    if (got < midiin::kHeadBytes)
        return bytes;

    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size) + kBlock);
    for (;;) {
        const std::size_t at = bytes.size();
        // Grown first to give the read room, then cut back to what came, as a read may return less
        // than a block.
        bytes.resize(at + kBlock);
        const std::size_t more = readSome(fd, bytes.data() + at, kBlock);
        bytes.resize(at + more);
        if (more == 0)
            return bytes;
    }
}

std::string voicesTable(std::string_view bytes, const midiin::Choice& choice)
{
    std::string table = "  track channel notes  lowest highest program name\n";
    for (const midiin::Voice& v : midiin::listVoices(bytes, choice)) {
        char line[96];
        std::snprintf(line, sizeof line, "%c %5d %7d %5zu  %-6s %-7s %7s ", v.chosen ? '*' : ' ', v.track, v.channel,
                      v.notes, noteName(v.lowest).c_str(), noteName(v.highest).c_str(),
                      v.program < 0 ? "-" : std::to_string(v.program + 1).c_str());
        std::string row = line + v.name;
        // The program column before the name is never blank, so an empty name still leaves a
        // character to stop at.
        while (row.back() == ' ')
            row.pop_back();
        table += row + "\n";
    }
    return table;
}

} // namespace tavrena
