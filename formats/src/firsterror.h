#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavrena/formats.h"
#include "tavrena/nokia.h"
#include "tavrena/siemens.h"
#include "tavrena/sink.h"

// Shared by the functions that turn a whole file into another at once, for
// the window; not for other code.
namespace tavrena::detail {

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// Stops a reading at its first error.
class FirstErrorThrows : public MelodyHandler {
public:
    void error(std::size_t line, std::size_t column, std::string_view message) override
    {
        throw FormatError(line, column, message);
    }

protected:
    ~FirstErrorThrows() = default;
};

// Composer lines, one a tune, stopping at the first error; the first tune's
// tempo kept.
struct NokiaLines final : FirstErrorThrows {
    explicit NokiaLines(ByteSink& sink) : writer(sink) {}
    void tuneStart(std::string_view, int tempo) override
    {
        if (!firstTempo)
            firstTempo = tempo;
    }
    void note(Note n) override { writer.note(n); }
    void tuneEnd() override { writer.endLine(); }

    NokiaWriter writer;
    std::optional<int> firstTempo;
};

// Every note to one writer, stopping at the first error.
template <class Writer>
struct NotesTo final : FirstErrorThrows {
    explicit NotesTo(Writer& w) : writer(w) {}
    void note(Note n) override { writer.note(n); }

    Writer& writer;
};

// A whole text in the format Reader reads, as composer lines; the first
// tune's tempo, if it has one, in firstTempo.
template <class Reader>
std::string composerLines(std::string_view text, std::optional<int>& firstTempo)
{
    StringSink sink;
    NokiaLines lines(sink);
    Reader reader(lines);
    reader.feed(text);
    reader.finish();
    lines.writer.finish();
    firstTempo = lines.firstTempo;
    return std::move(sink.text);
}

// Siemens note lines written whole as a file by a Writer made of a sink,
// name and tempo.
template <class Writer>
std::string fromSiemens(std::string_view siemens, std::string_view name, int tempo)
{
    StringSink sink;
    Writer writer(sink, name, tempo);
    NotesTo<Writer> notes(writer);
    SiemensReader reader(notes);
    reader.feed(siemens);
    reader.finish();
    writer.finish();
    return std::move(sink.text);
}

} // namespace tavrena::detail
