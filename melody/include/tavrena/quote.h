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
std::string quoted(std::string_view piece);

// The same escaping, of all of text, with no quotes around it, for a name
// shown on its own: escaped("Lead\x9b") == "Lead\\x9b".
std::string escaped(std::string_view text);

} // namespace tavrena
