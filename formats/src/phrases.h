#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavrena/utf8.h"

// The words and names the readers and writers share; not for other code.
namespace tavrena::detail {

// Why a note is refused: "outside the composer's octaves 1 to 3", and
// " once transposed by -1 semitones" when it was moved.
inline std::string outsideComposerOctaves(int transpose)
{
    std::string why = "outside the composer's octaves 1 to 3";
    if (transpose != 0)
        why += " once transposed by " + std::string(transpose > 0 ? "+" : "") + std::to_string(transpose) + " semitones";
    return why;
}

// A name made of the characters of text that keep(character) takes, every
// run of others (and of bytes that are no character) one space, spaces at
// either end gone, cut to at most maxUnits of what append(name, character)
// adds (bytes of it); "melody" when nothing is left.
template <class Keep, class Append>
std::string keptName(std::string_view text, std::size_t maxUnits, Keep keep, Append append)
{
    std::string name;
    bool gap = false;
    while (!text.empty()) {
        const Utf8 u = utf8At(text);
        text.remove_prefix(u.length == 0 ? 1 : u.length);
        if (u.length == 0 || !keep(u.character)) {
            gap = !name.empty();
            continue;
        }
        std::string next = name;
        if (gap)
            next += ' ';
        append(next, u.character);
        if (next.size() > maxUnits)
            break;
        name = std::move(next);
        gap = false;
    }
    return name.empty() ? "melody" : name;
}

} // namespace tavrena::detail
