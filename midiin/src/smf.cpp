/*
 * Turns the bytes of a Standard MIDI File, bare or inside a RIFF RMID file, into notes, track
 * names, program numbers and one tempo. parseSmf() finds the file's bounds, checks the header, and
 * hands each MTrk chunk in turn to a single TrackReader, which appends to the SmfFile it was given
 * by reference. The tick of the earliest tempo is shared across tracks, and in format 2 the end
 * tick of one track becomes the start of the next. Malformed structure throws MidiError with an
 * offset into the whole input, while a track cut short inside a delta time or a channel message
 * simply ends there.
 */
#include "smf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavrena/midiin.h"
#include "tavrena/quote.h"

namespace tavrena::midiin::detail {

namespace {

// Larger than any real tick, so that the first tempo met wins the comparison in meta(), even one
// at tick 0.
constexpr std::uint64_t kNoTempo = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMaxNameBytes = 80;

// Reads n bytes, at most 4, most significant first: 01 E0 gives 480. Nothing here checks the
// bounds, so callers must have made sure that at + n lies within b.
std::uint32_t bigEndian(std::string_view b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// RIFF stores its lengths least significant byte first, unlike the MIDI chunks, so the loop runs
// from the last byte down. The caller must have checked that 4 bytes are there.
std::uint32_t littleEndian32(std::string_view b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A name as a terminal may show it; trailing spaces go, as they pad names
// in many files.
std::string printable(std::string_view text)
{
    // The limit counts raw bytes and is applied before escaping, so that no escape sequence is cut
    // in half.
    std::string out = escaped(text.substr(0, kMaxNameBytes));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Where the Standard MIDI File starts and ends inside bytes: all of them,
// or the "data" chunk of a RIFF RMID file.
std::pair<std::size_t, std::size_t> locate(std::string_view bytes)
{
    // Twelve bytes are needed to see both marks; anything shorter or different is taken as a bare
    // MIDI file, and parseSmf() then judges it by its MThd.
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "RMID")
        return {0, bytes.size()};
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::uint64_t length = littleEndian32(bytes, at + 4);
        // Compared by subtraction, which cannot wrap because the loop has made sure that 8 bytes
        // remain.
        if (length > bytes.size() - at - 8)
            throw MidiError(at, "the chunk runs past the end of the file");
        if (bytes.substr(at, 4) == "data")
            return {at + 8, at + 8 + length};
        // The pad byte after an odd length may be missing at the file's end.
        at = std::min<std::uint64_t>(bytes.size(), at + 8 + length + (length & 1));
    }
    throw MidiError(0, "not a MIDI file: a RIFF RMID file without a data chunk");
}

// One track's notes, their ends found as the track goes on.
class TrackReader {
public:
    TrackReader(std::string_view bytes, SmfFile& file, std::uint64_t tickScale, std::uint64_t& firstTempoTick)
        : b_(bytes), file_(file), scale_(tickScale), firstTempoTick_(firstTempoTick)
    {
    }

    // Reads bytes [begin, end) as track number `track`, its time starting at
    // `start`; gives the tick it ends on.
    std::uint64_t read(std::size_t begin, std::size_t end, std::uint16_t track, std::uint64_t start);

private:
    // The sounding notes of one key on one channel, as indexes into file_.notes, since pointers
    // would dangle when that vector grows. Entries before head have ended; moving head avoids
    // shifting the rest.
    struct OpenNotes {
        std::vector<std::uint32_t> notes; // in order of their start
        std::size_t head = 0;
    };

    // A variable-length quantity of at most 4 bytes at p; false when the
    // track ends inside it.
    bool quantity(std::size_t& p, std::size_t end, std::uint64_t& value, std::size_t eventStart, const char* what);
    void noteOn(std::uint8_t channel, std::uint8_t key);
    void noteOff(std::uint8_t channel, std::uint8_t key);
    void endAll(std::uint8_t channel);
    void meta(std::uint8_t type, std::string_view data);

    std::string_view b_;
    SmfFile& file_;
    std::uint64_t scale_;
    std::uint64_t& firstTempoTick_;
    std::uint16_t track_ = 0;
    std::uint64_t tick_ = 0;
    // Indexed by channel * 128 + key: channel 1, key 60 is entry 188.
    std::array<OpenNotes, 16 * 128> open_{};
    // Notes open over the whole of open_, which lets endAll() and the end of read() stop early
    // instead of searching 2048 entries.
    std::size_t openCount_ = 0;
    bool named_ = false;
    std::string instrument_;
};

// Each byte gives 7 bits, high ones first, and its top bit says that another follows: 81 48 is 1 *
// 128 + 72 = 200. A fourth byte with the top bit set throws, so a value is at most 268435455. p
// moves past the bytes read, also when the track ends early.
bool TrackReader::quantity(std::size_t& p, std::size_t end, std::uint64_t& value, std::size_t eventStart,
                           const char* what)
{
    value = 0;
    for (int n = 1;; ++n) {
        if (p >= end)
            return false;
        const auto byte = static_cast<unsigned char>(b_[p++]);
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
        if (n == 4)
            throw MidiError(eventStart, std::string(what) + " over 4 bytes");
    }
}

void TrackReader::noteOn(std::uint8_t channel, std::uint8_t key)
{
    // Only a file of some 30 GiB holds this many.
    if (file_.notes.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    open_[channel * 128u + key].notes.push_back(static_cast<std::uint32_t>(file_.notes.size()));
    ++openCount_;
    // The length stays 0 until noteOff() fills it in.
    file_.notes.push_back(RawNote{tick_, 0, track_, channel, key});
}

// Ends the earliest sounding note of the key.
void TrackReader::noteOff(std::uint8_t channel, std::uint8_t key)
{
    OpenNotes& open = open_[channel * 128u + key];
    // A note-off for a key that isn't sounding is ignored.
    if (open.head == open.notes.size())
        return;
    RawNote& note = file_.notes[open.notes[open.head++]];
    // The tick never goes back within a track and no note outlives its track, so the difference
    // can't be negative. It is cut to the largest value that 32 bits hold.
    note.length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(tick_ - note.start, std::numeric_limits<std::uint32_t>::max()));
    --openCount_;
    // Emptying the list once its last note has ended keeps it from growing through the track.
    if (open.head == open.notes.size()) {
        open.notes.clear();
        open.head = 0;
    }
}

// Ends the channel's notes at the current tick. The inner loop finishes because each noteOff()
// moves head on, or empties the list and sets it back to 0.
void TrackReader::endAll(std::uint8_t channel)
{
    for (std::uint8_t key = 0; key < 128 && openCount_ > 0; ++key) {
        while (open_[channel * 128u + key].head != open_[channel * 128u + key].notes.size())
            noteOff(channel, key);
    }
}

void TrackReader::meta(std::uint8_t type, std::string_view data)
{
    Track& track = file_.tracks.back();
    if (type == 0x03 && !named_) {
        // Set even when the name turns out empty, so later name events are ignored and the
        // instrument name doesn't step in.
        named_ = true;
        track.name = printable(data);
    } else if (type == 0x04 && instrument_.empty()) {
        instrument_ = printable(data);
    } else if (type == 0x51 && data.size() == 3) {
        const std::uint32_t microseconds = bigEndian(data, 0, 3);
        // Zero would divide by zero below. The strict comparison keeps the first tempo read when
        // two share a tick, and lets a later track replace it only with an earlier one.
        if (microseconds != 0 && tick_ < firstTempoTick_) {
            firstTempoTick_ = tick_;
            // The event holds microseconds per quarter note: 500000 gives 60e6 / 500000 = 120
            // quarters a minute.
            const long tempo = std::lround(60e6 / microseconds);
            file_.tempo = clampedTempo(tempo);
        }
    }
}

std::uint64_t TrackReader::read(std::size_t begin, std::size_t end, std::uint16_t track, std::uint64_t start)
{
    track_ = track;
    tick_ = start;
    named_ = false;
    instrument_.clear();
    Track info;
    // Track gives programs no starting values, and the program change case below relies on a
    // negative number meaning none yet.
    info.programs.fill(-1);
    file_.tracks.push_back(std::move(info));

    unsigned char running = 0;
    std::size_t p = begin;
    while (p < end) {
        const std::size_t eventStart = p;
        std::uint64_t delta = 0;
        if (!quantity(p, end, delta, eventStart, "a delta time"))
            break;
        // Counted before looking for an event, so a delta time with nothing after it still
        // lengthens the track.
        tick_ += delta * scale_;
        if (p >= end)
            break;
        const std::size_t statusAt = p;
        unsigned char status = static_cast<unsigned char>(b_[p]);
        if (status & 0x80) {
            ++p;
        } else {
            if (running == 0)
                throw MidiError(p, "a data byte with no status");
            // p stays where it is, as this byte is already the first data byte. After 90 3C 40,
            // the bytes 10 3C 00 mean: 16 ticks later, status 90 again with key 60 and velocity 0,
            // which ends the note.
            status = running;
        }

        if (status < 0xF0) {
            running = status;
            const unsigned kind = status & 0xF0u;
            const std::size_t count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            // A channel message cut off by the track's end is dropped and the track ends quietly,
            // with the notes read so far kept.
            if (end - p < count)
                break;
            const auto d1 = static_cast<std::uint8_t>(b_[p] & 0x7F);
            const auto d2 = static_cast<std::uint8_t>(count == 2 ? b_[p + 1] & 0x7F : 0);
            p += count;
            const auto channel = static_cast<std::uint8_t>(status & 0x0F);
            // A note-on with velocity 0 counts as a note-off, so it falls through to the next
            // case.
            if (kind == 0x90 && d2 > 0)
                noteOn(channel, d1);
            else if (kind == 0x80 || kind == 0x90)
                noteOff(channel, d1);
            else if (kind == 0xB0 && (d1 == 120 || d1 == 123))
                endAll(channel);
            else if (kind == 0xC0 && file_.tracks.back().programs[channel] < 0)
                file_.tracks.back().programs[channel] = d1;
        } else if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            const char* what = status == 0xFF ? "a meta event runs past the end of its track"
                                              : "a sysex event runs past the end of its track";
            std::uint8_t type = 0;
            if (status == 0xFF) {
                if (p >= end)
                    throw MidiError(statusAt, what);
                type = static_cast<std::uint8_t>(b_[p++]);
            }
            std::uint64_t length = 0;
            if (!quantity(p, end, length, statusAt, "an event length"))
                throw MidiError(statusAt, what);
            // Checked before the data is used: substr() would quietly shorten it, and p would move
            // past end and make later subtractions wrap.
            if (length > end - p)
                throw MidiError(statusAt, what);
            if (status == 0xFF)
                meta(type, b_.substr(p, length));
            p += length;
            // End of track: its delta time is already in tick_, so silence before it counts
            // towards the returned tick, and bytes after it are ignored.
            if (status == 0xFF && type == 0x2F)
                break;
        } else {
            // System common and real-time bytes, with their standard lengths;
            // players keep the running status across them.
            const std::size_t count = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
            if (end - p < count)
                break;
            p += count;
        }
    }

    if (!named_ && !instrument_.empty())
        file_.tracks.back().name = instrument_;
    // Notes never switched off end with the track. This also empties open_ for the next track,
    // whose ticks may start again from 0.
    for (std::uint8_t channel = 0; channel < 16 && openCount_ > 0; ++channel)
        endAll(channel);
    return tick_;
}

} // namespace

SmfFile parseSmf(std::string_view bytes)
{
    const auto [base, limit] = locate(bytes);
    if (limit - base < 4 || bytes.substr(base, 4) != "MThd")
        throw MidiError(base, "not a MIDI file");
    if (limit - base < 8)
        throw MidiError(base, "the chunk runs past the end of the file");
    const std::uint32_t headerLength = bigEndian(bytes, base + 4, 4);
    if (headerLength > limit - base - 8)
        throw MidiError(base, "the chunk runs past the end of the file");
    // The three fields read below take 6 bytes. A longer header is accepted, and its extra bytes
    // are skipped by headerLength.
    if (headerLength < 6)
        throw MidiError(base + 4, "the header is shorter than 6 bytes");
    const std::uint32_t format = bigEndian(bytes, base + 8, 2);
    const std::uint32_t tracks = bigEndian(bytes, base + 10, 2);
    const std::uint32_t division = bigEndian(bytes, base + 12, 2);
    if (format > 2)
        throw MidiError(base + 8, "unknown format " + std::to_string(format));
    if (division == 0)
        throw MidiError(base + 12, "division 0");

    SmfFile file;
    std::uint64_t scale = 1;
    if (division & 0x8000) {
        // The high byte is the negative frame rate in two's complement. For E7 28 that is 256 -
        // 231 = 25 frames of 40 ticks, so 1000 ticks a second; with scale 2 a second spans 2000
        // ticks, which is two quarters.
        const std::uint64_t framesPerSecond = 256 - (division >> 8);
        const std::uint64_t ticksPerFrame = division & 0xFF;
        if (ticksPerFrame == 0)
            throw MidiError(base + 12, "division 0");
        file.ticksPerQuarter = framesPerSecond * ticksPerFrame;
        scale = 2;
    } else {
        file.ticksPerQuarter = division;
    }

    std::uint64_t firstTempoTick = kNoTempo;
    TrackReader reader(bytes, file, scale, firstTempoTick);
    std::uint64_t start = 0;
    std::uint32_t read = 0;
    // read counts MTrk chunks only, so chunks of other kinds are stepped over without using up an
    // announced track, and whatever follows the last announced one is not looked at.
    for (std::size_t at = base + 8 + headerLength; read < tracks && at < limit;) {
        // A file may end after fewer tracks than it announced, but not
        // inside a chunk's header.
        if (limit - at < 8)
            throw MidiError(at, "the chunk runs past the end of the file");
        const std::uint64_t length = bigEndian(bytes, at + 4, 4);
        if (length > limit - at - 8)
            throw MidiError(at, "the chunk runs past the end of the file");
        if (bytes.substr(at, 4) == "MTrk") {
            const std::uint64_t end = reader.read(at + 8, at + 8 + length, static_cast<std::uint16_t>(read++), start);
            // Format 2 tracks are laid end to end in time; in formats 0 and 1 each starts at tick
            // 0.
            if (format == 2)
                start = end;
        }
        at += 8 + length;
    }
    // With frame timing, ticks already stand for fixed time, so a tempo event that meta() picked
    // up must not count.
    if (scale == 2)
        file.tempo = 0;
    return file;
}

} // namespace tavrena::midiin::detail

namespace tavrena::midiin {

// Accepts any beginning that could still become a MIDI file: a head shorter than a mark is
// compared as far as it goes, so "MT" and even an empty head pass, while "MX" throws.
void checkHead(std::string_view head)
{
    head = head.substr(0, kHeadBytes);
    const auto startsAs = [&](std::size_t at, std::string_view what) {
        // The start is held to the head's size because substr() throws when it lies beyond the
        // end.
        const std::string_view part = head.substr(std::min(at, head.size()), what.size());
        return what.substr(0, part.size()) == part;
    };
    if (!startsAs(0, "MThd") && !(startsAs(0, "RIFF") && startsAs(8, "RMID")))
        throw MidiError(0, "not a MIDI file");
}

} // namespace tavrena::midiin
