#include "tavrena/soundingnote.h"

#include "tavrena/render.h"

namespace tavrena {

namespace {

// The text read at a time, as TextNotes reads it for the sound.
constexpr std::size_t kSlice = 4096;

} // namespace

SoundingNote::SoundingNote(std::string_view text, int tempo) : text_(text), tempo_(tempo)
{
    keep_.scanner = &scanner_;
    next();
}

bool SoundingNote::next()
{
    while (taken_ == keep_.notes.size()) {
        if (finished_) {
            current_.reset();
            return false;
        }
        keep_.notes.clear();
        taken_ = 0;
        if (text_.empty() || scanner_.ended()) {
            scanner_.finish();
            finished_ = true;
        } else {
            const std::string_view slice = text_.substr(0, kSlice);
            text_.remove_prefix(slice.size());
            scanner_.feed(slice);
        }
    }
    const Keep::Read read = keep_.notes[taken_++];
    const std::uint64_t start = samplesAt(sixtyFourths_, tempo_);
    sixtyFourths_ += read.note.sixtyFourths;
    current_ = Token{current_ ? current_->index + 1 : 0, read.offset, read.length, start,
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
    struct Count final : MelodyScanner::Handler {
        void note(Note) override { ++notes; }
        void notANote(std::size_t, std::size_t, std::string_view) override {}
        std::size_t notes = 0;
    } counter;
    MelodyScanner scanner(counter);
    scanner.feed(text);
    scanner.finish();
    return counter.notes;
}

} // namespace tavrena
