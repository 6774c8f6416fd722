/*
 * Builds the place that error messages start with, makes a writer throw by default when it is told
 * of an error, and plays a stored tune to a handler: its start, its notes in order, then its end.
 */
#include "tavrena/formats.h"

namespace tavrena {

std::string placeOf(std::string_view name, std::size_t line, std::size_t column)
{
    std::string text(name);
    if (!text.empty())
        text += ':';
    text += std::to_string(line);
    if (column != 0)
        text += ':' + std::to_string(column);
    return text + ": ";
}

FormatError::FormatError(std::size_t line, std::size_t column, std::string_view message)
    : Error(placeOf("", line, column) + std::string(message)), line_(line), column_(column)
{
}

void MelodyWriter::error(std::size_t line, std::size_t column, std::string_view message)
{
    throw FormatError(line, column, message);
}

void replay(const Tune& tune, MelodyHandler& handler)
{
    handler.tuneStart(tune.name, tune.tempo);
    for (const Note note : tune.notes)
        handler.note(note);
    handler.tuneEnd();
}

} // namespace tavrena
