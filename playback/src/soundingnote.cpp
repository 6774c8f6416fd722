/*
 * Maps a rising sample position to the token sounding there, stepping through the notes one at a
 * time with the last one read held in current_.
 */
#include "tavrena/soundingnote.h"

#include "tavrena/render.h"

namespace tavrena {

SoundingNote::SoundingNote(std::string_view text, int tempo) : notes_(text), tempo_(tempo)
{
    next();
}

bool SoundingNote::next()
{
    const std::optional<TextNotes::Placed> read = notes_.nextPlaced();
    if (!read) {
        current_.reset();
        return false;
    }
    const std::uint64_t start = samplesAt(sixtyFourths_, tempo_);
    // Both bounds come from the one running total, so a token starts exactly where the previous
    // one ended.
    sixtyFourths_ += read->note.sixtyFourths;
    current_ = Token{current_ ? current_->index + 1 : 0, read->offset, read->length, start,
                     samplesAt(sixtyFourths_, tempo_)};
    return true;
}

std::optional<SoundingNote::Token> SoundingNote::at(std::uint64_t sample)
{
    while (current_ && sample >= current_->end)
        next();
    return current_;
}

std::size_t SoundingNote::count(std::string_view text)
{
    struct Count final : MelodyHandler {
        // Pauses arrive here as well and are counted; refused tokens are not.
        void note(Note) override { ++notes; }
        void error(std::size_t, std::size_t, std::string_view) override {}
        std::size_t notes = 0;
    } counter;
    NokiaReader scanner(counter);
    scanner.feed(text);
    scanner.finish();
    return counter.notes;
}

} // namespace tavrena
