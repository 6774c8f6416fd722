#include "tavrena/ott.h"

#include <bit>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tavrena/formattable.h"
#include "phrases.h"
#include "tavrena/formats.h"
#include "tavrena/siemens.h"

namespace tavrena {

namespace {

constexpr unsigned kProgramming = 0x25;
constexpr unsigned kUnicode = 0x22;
constexpr unsigned kSound = 0x1D;
constexpr unsigned kBasicSong = 1;
constexpr unsigned kMaxTitle = 15;

enum Id : unsigned { kPatternHeader = 0, kNote = 1, kScale = 2, kStyle = 3, kTempo = 4, kVolume = 5 };

// The scale that holds the composer's c1, as its field holds it.
constexpr unsigned kComposerC1Scale = 1;
constexpr std::string_view kScales[] = {"440", "880", "1760", "3520"};

// The file's bits, read most significant first; running out of them is an
// error at the file's end.
class Bits {
public:
    explicit Bits(std::string_view bytes) noexcept : bytes_(bytes) {}

    unsigned take(unsigned count, std::string_view inside)
    {
        if (at_ + count > bytes_.size() * 8)
            throw OttError(bytes_.size(), "the file ends inside " + std::string(inside));
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++at_)
            value = value << 1 | ((static_cast<unsigned char>(bytes_[at_ / 8]) >> (7 - at_ % 8)) & 1u);
        return value;
    }

    // The byte the next bit lies in.
    std::uint64_t byte() const noexcept { return at_ / 8; }
    std::uint64_t bit() const noexcept { return at_; }
    void seek(std::uint64_t bit) noexcept { at_ = bit; }
    // Passes over the filler bits up to the next byte.
    void align() noexcept { at_ = (at_ + 7) / 8 * 8; }

private:
    std::string_view bytes_;
    std::uint64_t at_ = 0;
};

class Song {
public:
    Song(Bits& bits, int transpose) : bits_(bits), transpose_(transpose) {}

    void read(bool unicode, OttTune& tune);

private:
    void pattern(OttTune& tune);
    void instruction(OttTune& tune);

    Bits& bits_;
    int transpose_;
    unsigned scale_ = kComposerC1Scale;
    bool tempoSet_ = false;
    // Where each pattern id's last definition starts, and its instructions.
    std::array<std::optional<std::pair<std::uint64_t, unsigned>>, 4> defined_;
};

void Song::read(bool unicode, OttTune& tune)
{
    const std::uint64_t at = bits_.byte();
    if (const unsigned type = bits_.take(3, "the song type"); type != kBasicSong)
        throw OttError(at, "song type " + std::to_string(type) + ", not a basic song");
    const unsigned length = bits_.take(4, "the song's title");
    for (unsigned i = 0; i < length; ++i)
        appendUtf8(tune.title, bits_.take(unicode ? 16 : 8, "the song's title"));
    const unsigned patterns = bits_.take(8, "the song's length");
    for (unsigned i = 0; i < patterns; ++i)
        pattern(tune);
}

void Song::pattern(OttTune& tune)
{
    const std::uint64_t at = bits_.byte();
    if (bits_.take(3, "a pattern header") != kPatternHeader)
        throw OttError(at, "not a pattern header");
    const unsigned id = bits_.take(2, "a pattern header");
    bits_.take(4, "a pattern header");
    const unsigned count = bits_.take(8, "a pattern header");
    if (count > 0) {
        defined_[id] = {bits_.bit(), count};
        for (unsigned i = 0; i < count; ++i)
            instruction(tune);
        return;
    }
    if (!defined_[id])
        throw OttError(at, std::string("pattern ") + static_cast<char>('A' + id) + " is replayed before it is defined");
    // The pattern's instructions again, as they stand, after which the reading goes on here.
    const std::uint64_t here = bits_.bit();
    bits_.seek(defined_[id]->first);
    for (unsigned i = 0; i < defined_[id]->second; ++i)
        instruction(tune);
    bits_.seek(here);
}

void Song::instruction(OttTune& tune)
{
    const std::uint64_t at = bits_.byte();
    const unsigned id = bits_.take(3, "an instruction");
    switch (id) {
    case kNote: {
        const unsigned value = bits_.take(4, "a note");
        const unsigned duration = bits_.take(3, "a note");
        const unsigned specifier = bits_.take(2, "a note");
        if (value > 12)
            throw OttError(at, "note value " + std::to_string(value) + " is reserved");
        if (duration > 5)
            throw OttError(at, "duration " + std::to_string(duration) + " is reserved");
        if (specifier >= 2)
            throw OttError(at, std::string(specifier == 2 ? "a double-dotted" : "a two-thirds") +
                                   " length, which the composer cannot write");
        const std::uint8_t length = sixtyFourthsOf(1 << duration, specifier == 1);
        if (value == 0) {
            tune.notes.push_back(Note{Note::kPause, length});
            return;
        }
        const int semitone = static_cast<int>(value) - 1 + (static_cast<int>(scale_) - static_cast<int>(kComposerC1Scale)) * 12 + transpose_;
        if (semitone < 0 || semitone > kHighestSemitone)
            throw OttError(at, detail::outsideComposerOctaves(transpose_) + ": " +
                                   quoted(std::string(kPitchNames[value - 1]) + " in the scale of a = " +
                                          std::string(kScales[scale_]) + " Hz"));
        tune.notes.push_back(Note{static_cast<std::int8_t>(semitone), length});
        return;
    }
    case kScale:
        scale_ = bits_.take(2, "a scale instruction");
        return;
    case kStyle:
        if (bits_.take(2, "a style instruction") == 3)
            throw OttError(at, "style 3 is reserved");
        return;
    case kTempo: {
        const unsigned index = bits_.take(5, "a tempo instruction");
        if (!std::exchange(tempoSet_, true))
            tune.tempo = kOttTempos[index];
        return;
    }
    case kVolume:
        bits_.take(4, "a volume instruction");
        return;
    default:
        throw OttError(at, "instruction " + std::to_string(id) + " is none of note, scale, style, tempo or volume");
    }
}

} // namespace

OttError::OttError(std::uint64_t offset, const std::string& message)
    : Error("byte " + std::to_string(offset) + ": " + message), offset_(offset), message_(message)
{
}

int nearestOttTempo(int bpm) noexcept
{
    int best = 0;
    for (int i = 1; i < static_cast<int>(kOttTempos.size()); ++i)
        if (std::abs(kOttTempos[static_cast<std::size_t>(i)] - bpm) < std::abs(kOttTempos[static_cast<std::size_t>(best)] - bpm))
            best = i;
    return best;
}

OttTune readOtt(std::string_view bytes, int transpose)
{
    checkTranspose(transpose);
    Bits bits(bytes);
    OttTune tune;
    tune.tempo = kDefaultRingtoneTempo;
    const unsigned parts = bits.take(8, "the count of command parts");
    bool programming = false;
    bool unicode = false;
    bool sound = false;
    for (unsigned i = 0; i < parts; ++i) {
        const std::uint64_t at = bits.byte();
        const unsigned command = bits.take(7, "a command part");
        if (command == kProgramming && !programming) {
            programming = true;
            bits.take(1, "a command part");
        } else if (command == kUnicode && programming && !sound) {
            unicode = true;
            bits.take(1, "a command part");
        } else if (command == kSound && programming && !sound) {
            sound = true;
            Song(bits, transpose).read(unicode, tune);
            bits.align();
        } else {
            throw OttError(at, programming ? "not a command part of a ringtone" : "not a Smart Messaging ringtone");
        }
    }
    if (!sound)
        throw OttError(bits.byte(), programming ? "no sound command part" : "not a Smart Messaging ringtone");
    const std::uint64_t end = bits.byte();
    if (bits.take(8, "the command end") != 0)
        throw OttError(end, "no command end after the song");
    if (bits.byte() != bytes.size())
        throw OttError(bits.byte(), "bytes after the command end");
    return tune;
}

OttReader::OttReader(MelodyHandler& handler, int transpose) : handler_(handler), transpose_(transpose)
{
    checkTranspose(transpose);
}

void OttReader::feed(std::string_view chunk)
{
    bytes_.append(chunk.substr(0, kMaxOttBytes + 1 - bytes_.size()));
    if (bytes_.size() > kMaxOttBytes) {
        // Whatever makes the whole file no ringtone lies in its first
        // kMaxOttBytes, so the start is refused as the whole would be.
        readOtt(bytes_, transpose_);
        throw OttError(kMaxOttBytes, "bytes after the command end");
    }
}

void OttReader::finish()
{
    const OttTune tune = readOtt(bytes_, transpose_);
    handler_.tuneStart(tune.title, tune.tempo);
    for (const Note note : tune.notes)
        handler_.note(note);
    handler_.tuneEnd();
}

std::string ottName(std::string_view text)
{
    const auto latin1 = [](char32_t c) { return (c > ' ' && c < 0x7F) || (c > 0xA0 && c <= 0xFF); };
    const auto append = [](std::string& name, char32_t c) { name += static_cast<char>(c); };
    return detail::keptName(text, kMaxTitle, latin1, append);
}

OttWriter::OttWriter(ByteSink& sink, std::string_view name, int tempo)
    : sink_(sink), name_(ottName(name)), tempoIndex_(nearestOttTempo(tempo))
{
    checkTempo(tempo);
    add({static_cast<std::uint16_t>(kTempo << 5 | static_cast<unsigned>(tempoIndex_)), 8});
    add({kStyle << 2, 5});
}

void OttWriter::add(Instruction instruction)
{
    if (instructions_.size() == kPatternInstructions * kMaxPatterns)
        throw Error("The melody is too long for a Smart Messaging ringtone");
    instructions_.push_back(instruction);
}

void OttWriter::note(Note note)
{
    checkComposerNote(note);
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    unsigned value = 0;
    if (!note.isPause()) {
        const int scale = note.semitone / 12 + static_cast<int>(kComposerC1Scale);
        if (scale != scale_)
            add({static_cast<std::uint16_t>(kScale << 2 | static_cast<unsigned>(scale)), 5});
        scale_ = scale;
        value = static_cast<unsigned>(note.semitone % 12) + 1;
    }
    const auto duration = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(length->duration)));
    add({static_cast<std::uint16_t>(kNote << 9 | value << 5 | duration << 2 | (length->dotted ? 1u : 0u)), 12});
}

void OttWriter::finish()
{
    std::string out;
    unsigned pending = 0;
    unsigned used = 0;
    const auto put = [&](unsigned value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            pending = pending << 1 | ((value >> i) & 1u);
            if (++used == 8) {
                out += static_cast<char>(pending);
                pending = 0;
                used = 0;
            }
        }
    };
    put(2, 8);
    put(kProgramming << 1, 8);
    put(kSound, 7);
    put(kBasicSong, 3);
    put(static_cast<unsigned>(name_.size()), 4);
    for (const char c : name_)
        put(static_cast<unsigned char>(c), 8);
    const std::size_t patterns = (instructions_.size() + kPatternInstructions - 1) / kPatternInstructions;
    put(static_cast<unsigned>(patterns), 8);
    for (std::size_t p = 0; p < patterns; ++p) {
        const std::size_t first = p * kPatternInstructions;
        const std::size_t count = std::min(kPatternInstructions, instructions_.size() - first);
        put(kPatternHeader, 3);
        put(static_cast<unsigned>(p % 4), 2);
        put(0, 4);
        put(static_cast<unsigned>(count), 8);
        for (std::size_t i = first; i < first + count; ++i)
            put(instructions_[i].bits, instructions_[i].size);
    }
    if (used > 0)
        put(0, 8 - used);
    put(0, 8);
    sink_.write(out);
}

std::string OttTune::tokens() const
{
    return tokenLine(notes);
}

} // namespace tavrena
