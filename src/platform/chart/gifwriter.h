#pragma once
// GIF output of drawn images (status icons, chart images) through giflib.
//
// The image is reduced to one palette of at most 256 entries: pixels with
// less than half opacity become the transparent entry; the other colours are
// kept exactly when they fit (icons and flat charts do), else each is mapped
// to the nearest entry of a fixed 6x7x6 colour cube. Failures throw
// platform::ImageError.

#include "platform/errors.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// An image that cannot be encoded or written (chart and icon files).
class ImageError : public PlatformError { using PlatformError::PlatformError; };

} // namespace platform

namespace chart {

// The image as the bytes of a GIF89a file.
QByteArray encodeGif(const QImage &image);

// Writes encodeGif(image) to path, replacing the file.
void writeGif(const QImage &image, const QString &path);

} // namespace chart
