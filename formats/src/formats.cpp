#include "tavrena/formats.h"

namespace tavrena {

namespace {

std::string located(std::size_t line, std::size_t column, std::string_view message)
{
    std::string text = std::to_string(line) + ":" + std::to_string(column) + ": ";
    text += message;
    return text;
}

} // namespace

FormatError::FormatError(std::size_t line, std::size_t column, std::string_view message)
    : Error(located(line, column, message)), line_(line), column_(column)
{
}

std::string quoted(std::string_view piece)
{
    constexpr std::size_t kShown = 32;
    std::string text = "\"";
    text += piece.substr(0, kShown);
    if (piece.size() > kShown)
        text += "...";
    text += '"';
    return text;
}

} // namespace tavrena
