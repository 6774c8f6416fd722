#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tavrena/melody.h"
#include "tavrena/wav.h"

namespace tavrena {

// A note as the composer writes it, the way parseNote() reads it back:
//   nokiaToken(Note{13, 8}) == "8#c2"    nokiaToken(Note{Note::kPause, 24}) == "4.-"
//   nokiaToken(Note{4, 6}) == "16.e1"
// Throws std::invalid_argument for a note no token makes (a semitone outside
// 0 to 35, a length that is no duration with or without a dot).
std::string nokiaToken(Note note);

// Writes composer tokens a line at a time: the tokens of a line separated by
// single spaces, each line ended with CR LF.
class NokiaWriter {
public:
    explicit NokiaWriter(ByteSink& sink);
    NokiaWriter(const NokiaWriter&) = delete;
    NokiaWriter& operator=(const NokiaWriter&) = delete;

    void note(Note note);
    void endLine();
    // Passes on what is buffered; a line not yet ended stays open.
    void finish();

private:
    static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;
    // Past kFlushBytes, room for a token and its space, or a line break.
    static constexpr std::size_t kSlack = 16;

    ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool lineStarted_ = false;
};

// Ringtone text as composer text, one line a tune, each ended with CR LF, as
// an input box takes it: "Ode:d=4,o=5,b=120:e,e,f,2g." gives
// "4e1 4e1 4f1 2.g1\r\n". Throws FormatError at the first error.
std::string nokiaTextFromRtttl(std::string_view rtttl);

} // namespace tavrena
