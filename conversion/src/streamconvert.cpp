/*
 * Converts a melody that arrives in chunks, holding back only bytes whose meaning may depend on
 * what follows. feed() hands each piece of a line to piece(), which converts up to the last space
 * that has a byte above 32 after it in that piece and keeps the rest in held_. endLine() converts
 * what is held and resets the line state. finish() must follow the last feed(), or a last line
 * without a break is lost.
 */
#include "tavrena/streamconvert.h"

#include <memory>

#include "tavrena/trim.h"

namespace tavrena {

namespace {

// The position of the last byte above 32, npos when there is none.
std::size_t lastNonBlank(std::string_view bytes) noexcept
{
    for (std::size_t i = bytes.size(); i > 0; --i)
        if (!isBlank(bytes[i - 1]))
            return i - 1;
    return std::string_view::npos;
}

std::string_view withoutTrailingBlanks(std::string_view bytes) noexcept
{
    const std::size_t last = lastNonBlank(bytes);
    return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

} // namespace

void StreamConversion::feed(std::string_view chunk, OutputText& output)
{
    try {
        splitter_.feedPieces(chunk, [&](std::string_view bytes, bool ends) { piece(bytes, ends, output); });
    } catch (const ConversionError& error) {
        // line_ moves on only after a line's tokens are converted, so here it still names the
        // failing line.
        throw LineConversionError(line_, error.what());
    }
}

void StreamConversion::finish(OutputText& output)
{
    // The line-count rule: an empty last line is not a line.
    if (!lineHasBytes_)
        return;
    try {
        endLine(output);
    } catch (const ConversionError& error) {
        throw LineConversionError(line_, error.what());
    }
}

void StreamConversion::piece(std::string_view bytes, bool ends, OutputText& output)
{
    lineHasBytes_ = lineHasBytes_ || !bytes.empty();
    if (!lineStarted_) {
        while (!bytes.empty() && isBlank(bytes.front()))
            bytes.remove_prefix(1);
        lineStarted_ = !bytes.empty();
    }
    // A blank line comes down to "", which convertTokens() takes as one empty token and refuses.
    if (ends && held_.empty()) {
        // A whole line at once, the usual case: nothing is copied.
        scan_.convertTokens(withoutTrailingBlanks(bytes), output);
        line_ += 1;
        lineStarted_ = lineHasBytes_ = false;
        return;
    }
    std::size_t last = lastNonBlank(bytes);
    if (last != std::string_view::npos) {
        // Blank bytes held so far are inside the line after all. Every token
        // that ends at a space before the last byte above 32 is whole.
        if (const std::size_t space = bytes.rfind(' ', last); space != std::string_view::npos) {
            if (held_.empty()) {
                scan_.convertTokens(bytes.substr(0, space), output);
            } else {
                // With "4-" held and " 8d2 3" arriving, "4- 8d2" is converted here and "3" is held
                // below.
                held_.append(bytes.substr(0, space));
                scan_.convertTokens(held_, output);
                held_.clear();
            }
            // The space goes with the token it ends; left in, it would make an empty token.
            bytes.remove_prefix(space + 1);
            last -= space + 1;
        }
        held_.append(bytes.substr(0, last + 1));
        bytes.remove_prefix(last + 1);
        heldSpaces_ = 0;
    }
    holdBlanks(bytes);
    if (ends)
        endLine(output);
}

// The count runs on across calls and blanks after the second space are dropped: "\t  \t" after
// "8c2" leaves "8c2\t  " held.
void StreamConversion::holdBlanks(std::string_view blanks)
{
    std::size_t kept = 0;
    while (kept < blanks.size() && heldSpaces_ < 2)
        heldSpaces_ += blanks[kept++] == ' ';
    held_.append(blanks.substr(0, kept));
}

void StreamConversion::endLine(OutputText& output)
{
    // The resets below are reached only when this does not throw, so a failed line leaves its
    // state behind.
    scan_.convertTokens(withoutTrailingBlanks(held_), output);
    held_.clear();
    heldSpaces_ = 0;
    line_ += 1;
    lineStarted_ = lineHasBytes_ = false;
}

void convertStream(const std::function<std::size_t(char*, std::size_t)>& read,
                   const std::function<void(std::string_view)>& write, std::size_t readBytes)
{
    StreamConversion conversion;
    OutputText output;
    const auto buffer = std::make_unique_for_overwrite<char[]>(readBytes);
    const auto flush = [&] {
        write(output.text());
        output.clear();
    };
    try {
        while (!conversion.ended()) {
            const std::size_t got = read(buffer.get(), readBytes);
            if (got == 0)
                break;
            conversion.feed(std::string_view(buffer.get(), got), output);
            // Flushing after each chunk keeps output from growing with the length of the input.
            flush();
        }
        conversion.finish(output);
    } catch (const LineConversionError&) {
        // The failing note's partial line is still in output and must reach write() before the
        // error goes on.
        flush();
        throw;
    }
    flush();
}

} // namespace tavrena
