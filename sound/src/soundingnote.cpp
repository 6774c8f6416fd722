/*
 * Steps through a melody's notes and answers which one sounds at a given sample; queries must run
 * forwards, since at() drops the notes it passes.
 */
#include "tavrena/soundingnote.h"

#include "tavrena/render.h"

namespace tavrena {

SoundingNote::SoundingNote(PlacedNoteSource& notes, int tempo) : notes_(notes), tempo_(tempo)
{
    next();
}

bool SoundingNote::next()
{
    const std::optional<PlacedNote> read = notes_.nextPlaced();
    if (!read) {
        current_.reset();
        return false;
    }
    // Both ends come from the running total, so each note starts exactly where the one before
    // ended.
    const std::uint64_t start = samplesAt(sixtyFourths_, tempo_);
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

} // namespace tavrena
