#pragma once

#include <string>
#include <string_view>

namespace tavrena {

// A piece of a melody as a message shows it, for every reader: between
// double quotes, its first 40 bytes, with "..." after the closing quote when
// it is longer. Quotes and backslashes are escaped with a backslash, a tab
// as \t, and every other byte that a terminal could take for a control as
// \xHH: 0 to 31, 127, and any byte above 127 that is not part of a whole,
// well-formed UTF-8 character other than the C1 controls. So a message stays
// one line, a crafted melody cannot clear or recolour the terminal, and
// UTF-8 letters stay readable:
//   quoted("8x5") == "\"8x5\""       quoted("a\"\x1b[2J") == "\"a\\\"\\x1b[2J\""
//   quoted("F\xc3\xbcr\xff") == "\"F\xc3\xbcr\\xff\""
//
// A piece of Latin-1 text, as the window holds, keeps the letters 0xA0 to
// 0xFF and escapes the C1 controls 0x80 to 0x9F instead:
//   quoted("F\xfcr\x85", TextBytes::Latin1) == "\"F\xfcr\\x85\""
enum class TextBytes { Utf8, Latin1 };
std::string quoted(std::string_view piece, TextBytes bytes = TextBytes::Utf8);

// The same escaping, of all of text, with no quotes around it, for a name
// shown on its own: escaped("Lead\x9b") == "Lead\\x9b".
std::string escaped(std::string_view text, TextBytes bytes = TextBytes::Utf8);

} // namespace tavrena
