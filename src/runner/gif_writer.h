#pragma once
// Writing of a single-frame GIF picture (the image formats of the toolkit read GIF but
// do not write it). Colours are reduced to a 256-entry table; fully transparent pixels
// keep one transparent entry.
#include <QImage>
#include <QString>

namespace mk {

// Encodes the image as GIF89a; an empty result when the image is null.
QByteArray EncodeGif(const QImage& image);

}  // namespace mk
