#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavrena/trim.h"

// Shared by the readers; not for other code.
namespace tavrena::detail {

inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
inline char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A note token read from its start, byte by byte: next() is '\0' past the
// end. TokenCursor at{"16.e"}: at.digits() == "16", then at.next() == '.'.
struct TokenCursor {
    std::string_view s;
    std::size_t i = 0;

    char next() const noexcept { return i < s.size() ? s[i] : '\0'; }
    std::string_view digits() noexcept
    {
        const std::size_t start = i;
        while (isDigit(next()))
            ++i;
        return s.substr(start, i - start);
    }
};

inline std::string_view trimmedEnd(std::string_view s) noexcept
{
    while (!s.empty() && isSpaceOrTab(s.back()))
        s.remove_suffix(1);
    return s;
}

// A piece of a line (a note, a setting's key or value, a whole Siemens line)
// that arrives in several chunks, kept in a fixed space however long it is:
// the blanks before it are counted, not kept; its first kKeep + 1 bytes are
// kept as they are; after them a run of digits, of blanks or of other bytes is
// kept as its first byte, up to a few runs.
//
// So a piece comes out longer than kKeep exactly when it is, its first kKeep
// bytes as they are. The readers take every longer piece as bad or ignore it,
// but for a Siemens line's running number, a run of digits after which only
// blanks may come: the squeezed piece reads as the whole would.
class Piece {
public:
    static constexpr std::size_t kKeep = 64;

    // Adds the next bytes of the piece.
    void add(std::string_view bytes)
    {
        for (const char c : bytes) {
            if (bytes_.empty() && isSpaceOrTab(c))
                ++lead_;
            else if (bytes_.size() <= kKeep || (bytes_.size() < kKeep + kTail && kind(c) != kind(bytes_.back())))
                bytes_ += c;
        }
    }

    // Whether a byte other than a blank has come.
    bool started() const noexcept { return !bytes_.empty(); }
    // The blanks before the piece.
    std::size_t lead() const noexcept { return lead_; }
    // The piece as kept, blanks after it removed.
    std::string_view text() const noexcept { return trimmedEnd(bytes_); }

    void clear() noexcept
    {
        bytes_.clear();
        lead_ = 0;
    }

private:
    static int kind(char c) noexcept { return isDigit(c) ? 0 : isSpaceOrTab(c) ? 1 : 2; }

    // Room for the runs after kKeep: a piece read whole has at most two there
    // (a running number and blanks), and more show it is not one.
    static constexpr std::size_t kTail = 8;

    std::string bytes_;
    std::size_t lead_ = 0;
};

} // namespace tavrena::detail
