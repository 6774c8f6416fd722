#pragma once

#include <QByteArrayView>
#include <QPixmap>
#include <QString>

namespace tavrena {

// A picture from a file's bytes. A binary PPM as the skins are kept ("P6",
// width, height and 255 each followed by one space or line break, no
// comments, then the RGB bytes) is shown straight from its bytes with no
// decoder: decoding the skins from PNG cost a tenth of the window's start-up.
// Any other file, a PPM with comments included, goes to Qt's image readers.
// A null pixmap when neither can read it.
//
// The Nokia skin, for example, is "P6\n171 400\n255\n" and then 400 rows
// of 171 red, green and blue bytes, top row first.
QPixmap pictureFromBytes(QByteArrayView bytes);

// The picture in a Qt resource, e.g. ":/nokia.ppm". Resources stored
// uncompressed are read in place.
QPixmap loadPicture(const QString& resource);

} // namespace tavrena
