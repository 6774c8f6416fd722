#include "picture.h"

#include <QImage>
#include <QResource>

#include <optional>

namespace tavrena {

namespace {

bool isHeaderSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Reads a decimal field and the one whitespace byte that ends it.
std::optional<int> headerField(QByteArrayView bytes, qsizetype& at)
{
    int value = 0;
    const qsizetype start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        value = value * 10 + (bytes[at] - '0');
        if (value > 65535)
            return std::nullopt;
        ++at;
    }
    if (at == start || at == bytes.size())
        return std::nullopt;
    if (!isHeaderSpace(bytes[at++]))
        return std::nullopt;
    return value;
}

// The image that the bytes of a plain binary PPM describe, sharing them; a
// null image for anything else.
QImage plainPpm(QByteArrayView bytes)
{
    if (!bytes.startsWith("P6"))
        return {};
    qsizetype at = 2;
    while (at < bytes.size() && isHeaderSpace(bytes[at]))
        ++at;
    const auto width = headerField(bytes, at);
    const auto height = width ? headerField(bytes, at) : std::nullopt;
    const auto maximum = height ? headerField(bytes, at) : std::nullopt;
    if (!maximum || *maximum != 255 || *width == 0 || *height == 0)
        return {};
    const qsizetype line = qsizetype{*width} * 3;
    if (bytes.size() - at != line * *height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(bytes.data() + at), *width, *height, line, QImage::Format_RGB888);
}

} // namespace

QPixmap pictureFromBytes(QByteArrayView bytes)
{
    // fromImage() copies into the display's own format, so the shared bytes
    // are not referred to once it returns.
    const QImage shared = plainPpm(bytes);
    if (!shared.isNull())
        return QPixmap::fromImage(shared);
    return QPixmap::fromImage(QImage::fromData(bytes));
}

QPixmap loadPicture(const QString& resource)
{
    // For a resource stored uncompressed this is the program's own copy of
    // the bytes, not a new one.
    return pictureFromBytes(QResource(resource).uncompressedData());
}

} // namespace tavrena
