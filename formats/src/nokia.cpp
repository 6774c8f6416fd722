#include "tavrena/nokia.h"

#include <optional>
#include <stdexcept>

#include "tavrena/formats.h"
#include "tavrena/rtttl.h"
#include "length.h"

namespace tavrena {

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 16;

} // namespace

std::string nokiaToken(Note note)
{
    const std::optional<Length> length = lengthOf(note.sixtyFourths);
    if (!length || (!note.isPause() && (note.semitone < 0 || note.semitone > 35)))
        throw std::invalid_argument("not a note of the composer's");
    std::string token = std::to_string(length->duration);
    if (length->dotted)
        token += '.';
    if (note.isPause())
        return token += '-';
    const char* name = kPitchNames[note.semitone % 12];
    if (name[1] == '#')
        token += '#';
    token += name[0];
    token += static_cast<char>('1' + note.semitone / 12);
    return token;
}

void NokiaWriter::note(Note note)
{
    if (lineStarted_)
        buffer_ += ' ';
    lineStarted_ = true;
    buffer_ += nokiaToken(note);
    if (buffer_.size() >= kFlushBytes)
        finish();
}

void NokiaWriter::endLine()
{
    buffer_ += "\r\n";
    lineStarted_ = false;
    if (buffer_.size() >= kFlushBytes)
        finish();
}

void NokiaWriter::finish()
{
    sink_.write(buffer_);
    buffer_.clear();
}

namespace {

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// Composer lines, one a tune, stopping at the first error.
struct NokiaLines final : MelodyHandler {
    explicit NokiaLines(ByteSink& sink) : writer(sink) {}
    void note(Note n) override { writer.note(n); }
    void tuneEnd() override { writer.endLine(); }
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        throw FormatError(line, column, message);
    }

    NokiaWriter writer;
};

} // namespace

std::string nokiaTextFromRtttl(std::string_view rtttl)
{
    StringSink sink;
    NokiaLines lines(sink);
    RtttlReader reader(lines);
    reader.feed(rtttl);
    reader.finish();
    lines.writer.finish();
    return std::move(sink.text);
}

} // namespace tavrena
