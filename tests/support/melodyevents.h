#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrena/formats.h"
#include "tavrena/melody.h"
#include "tavrena/sink.h"

// What the tests of the readers and writers share: a sink into a string, a
// handler that writes down what a reader finds, and melodies of tokens.
namespace tavrena::test {

// Every composer note and pause at every length the composer writes.
inline std::vector<Note> everyNote()
{
    std::vector<Note> notes;
    for (std::uint8_t length : {64, 96, 32, 48, 16, 24, 8, 12, 4, 6, 2, 3}) {
        notes.push_back(Note{Note::kPause, length});
        for (int s = 0; s < kSemitones; ++s)
            notes.push_back(Note{static_cast<std::int8_t>(s), length});
    }
    return notes;
}

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// What a reader finds, as text, a line for each tune or error:
//   "Ode b=120: 4e1 4e1 4f1 2.g1"     "!2:7: not a note: \"8x5\""
// A Siemens text, which has no tunes, gives its notes on one line.
struct Events final : MelodyHandler {
    void tuneStart(std::string_view name, int tempo) override
    {
        line(std::string(name) + " b=" + std::to_string(tempo) + ":");
    }
    void note(Note n) override
    {
        if (text.empty())
            text = "-";
        text += " " + nokiaToken(n);
        notes.push_back(n);
    }
    void tuneEnd() override { text += "|"; }
    void error(std::size_t l, std::size_t column, std::string_view message) override
    {
        line("!" + std::to_string(l) + ":" + std::to_string(column) + ": " + std::string(message));
    }
    void line(const std::string& s) { text += (text.empty() ? "" : "\n") + s; }

    std::string text;
    std::vector<Note> notes;
};

template <class Reader, class... Args>
Events read(std::string_view text, std::size_t chunk, Args... args)
{
    Events events;
    Reader reader(events, args...);
    for (std::size_t at = 0; at < text.size() && !reader.ended(); at += chunk)
        reader.feed(text.substr(at, chunk));
    reader.finish();
    return events;
}

// The events, checked to be the same whatever the chunk size.
template <class Reader, class... Args>
std::string readAnyhow(std::string_view text, Args... args)
{
    const Events whole = read<Reader>(text, text.size() + 1, args...);
    EXPECT_EQ(read<Reader>(text, 1, args...).text, whole.text) << "fed a byte at a time";
    EXPECT_EQ(read<Reader>(text, 3, args...).text, whole.text) << "fed three bytes at a time";
    return whole.text;
}

inline std::vector<Note> notesOf(std::string_view composer)
{
    std::vector<Note> notes;
    std::size_t at = 0;
    while (at < composer.size()) {
        std::size_t end = composer.find(' ', at);
        if (end == std::string_view::npos)
            end = composer.size();
        const std::optional<Note> n = parseNote(composer.substr(at, end - at));
        EXPECT_TRUE(n) << composer.substr(at, end - at);
        if (n)
            notes.push_back(*n);
        at = end + 1;
    }
    return notes;
}

} // namespace tavrena::test
