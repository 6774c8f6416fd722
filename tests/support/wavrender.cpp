#include "wavrender.h"

#include <cstdint>
#include <vector>

#include "tavrena/nokia.h"
#include "tavrena/render.h"
#include "tavrena/sink.h"

namespace tavrena::test {

namespace {

struct Notes final : MelodyHandler {
    void note(Note n) override { notes.push_back(n); }
    void error(std::size_t, std::size_t, std::string_view) override {}
    std::vector<Note> notes;
};

struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

} // namespace

std::string render(std::string_view melody, int tempo)
{
    Notes notes;
    NokiaReader reader(notes);
    reader.feed(melody);
    reader.finish();
    std::uint64_t length = 0;
    for (const Note n : notes.notes)
        length += n.sixtyFourths;
    StringSink sink;
    MelodyRenderer renderer(sink, tempo, length);
    for (const Note n : notes.notes)
        renderer.play(n);
    renderer.finish();
    return sink.text;
}

} // namespace tavrena::test
