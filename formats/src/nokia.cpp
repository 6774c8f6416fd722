#include "tavrena/nokia.h"

#include <algorithm>

#include "tavrena/formats.h"
#include "tavrena/formattable.h"
#include "tavrena/rtttl.h"
#include "tavrena/trim.h"

namespace tavrena {

void NokiaReader::feed(std::string_view chunk)
{
    lines_.feedPieces(chunk, [this](std::string_view bytes, bool ends) { piece(bytes, ends); });
}

void NokiaReader::finish()
{
    lines_.finishPieces([this](std::string_view bytes, bool ends) { piece(bytes, ends); });
    endToken();
}

void NokiaReader::piece(std::string_view bytes, bool ends)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (separates(bytes[i])) {
            endToken();
            ++i;
            ++column_;
            continue;
        }
        std::size_t stop = i + 1;
        while (stop < bytes.size() && !separates(bytes[stop]))
            ++stop;
        if (tokenLength_ == 0) {
            tokenColumn_ = column_ + 1;
            tokenStart_ = lines_.lineStart() + column_;
            token_.clear();
        }
        token_.append(bytes.substr(i, std::min(stop - i, kKeptTokenBytes - token_.size())));
        tokenLength_ += stop - i;
        column_ += stop - i;
        i = stop;
    }
    if (ends) {
        endToken();
        ++line_;
        column_ = 0;
    }
}

void NokiaReader::endToken()
{
    if (tokenLength_ == 0)
        return;
    const std::optional<Note> note = tokenLength_ == token_.size() ? parseNote(token_) : std::nullopt;
    if (!note)
        handler_.error(line_, tokenColumn_, "not a note: " + quoted(token_));
    else
        handler_.note(*note);
    tokenLength_ = 0;
}

std::optional<Note> TextNotes::next()
{
    const std::optional<PlacedNote> placed = nextPlaced();
    return placed ? std::optional<Note>(placed->note) : std::nullopt;
}

std::optional<PlacedNote> TextNotes::nextPlaced()
{
    static constexpr std::size_t kSlice = 4096;
    while (taken_ == keep_.notes.size()) {
        if (finished_)
            return std::nullopt;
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
    return keep_.notes[taken_++];
}

void NokiaWriter::note(Note note)
{
    if (lineStarted_)
        out_ += ' ';
    appendNokiaToken(out_.pending(), note);
    lineStarted_ = true;
    out_.flushWhenFull();
}

void NokiaWriter::endLine()
{
    out_ += "\r\n";
    lineStarted_ = false;
    out_.flushWhenFull();
}

void NokiaWriter::finish()
{
    out_.flush();
}

std::size_t countNotes(std::string_view text)
{
    struct Count final : MelodyHandler {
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
