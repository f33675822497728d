#pragma once

#include <QByteArray>
#include <QImage>

// Bytes to a picture, recognised by content, not by file name: PNG, JPEG,
// BMP, GIF, ICO and CUR. Returns a null image for bytes that are no picture,
// are truncated or claim a size beyond the decoder limits; never allocates
// for a lying header.
QImage decodePicture(const QByteArray& bytes);
