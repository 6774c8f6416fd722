#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrena {

// Every failure that reaches the user is an exception carrying its message
// text; no layer catches it on the way except the one that shows it.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text an error box shows for a message: the message with "." appended
// when its last byte, read unsigned, sorts above ".".
//   errorBoxText("'e' is not a valid integer value") == "'e' is not a valid integer value."
//   errorBoxText("Stream write error.")             == "Stream write error."
std::string errorBoxText(std::string_view message);

} // namespace tavrena
