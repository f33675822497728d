#pragma once

#include <QByteArray>
#include <QImage>

// Bytes to a picture, recognised by content, not by file name: PNG, JPEG,
// BMP, GIF, ICO and CUR. Returns a null image for bytes that are no picture,
// are truncated or claim a size beyond the decoder limits; never allocates
// for a lying header.
QImage decodePicture(const QByteArray& bytes);

// The same, for loops over many pictures of one size: a PNG is decoded into
// `scratch`'s buffer when it has the size and is not shared, so the loop does
// not allocate (and fault in) a fresh buffer per picture. The result may
// share `scratch`'s buffer; drop it or copy it before the next call.
QImage decodePicture(const QByteArray& bytes, QImage& scratch);
