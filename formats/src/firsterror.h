#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tavrena/formats.h"
#include "tavrena/nokia.h"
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

} // namespace tavrena::detail
