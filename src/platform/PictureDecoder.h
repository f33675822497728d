#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Bytes to a picture, recognised by content, not by file name: PNG, JPEG
// (colour, grey or CMYK), BMP, GIF, ICO and CUR. Returns a null image for bytes that are no picture,
// are truncated or claim a size beyond the decoder limits; never allocates
// for a lying header.
QImage decodePicture(const QByteArray& bytes);

// The same, for loops over many pictures of one size: a PNG is decoded into
// `scratch`'s buffer when it has the size and is not shared, so the loop does
// not allocate (and fault in) a fresh buffer per picture. The result may
// share `scratch`'s buffer; drop it or copy it before the next call.
QImage decodePicture(const QByteArray& bytes, QImage& scratch);

// The same, for a picture to be shown at most `minSide` pixels on its longer
// side: a JPEG is decoded at the smallest of 1/8, 1/4 or 1/2 of its size
// whose longer side is still at least `minSide`, which is many times faster
// for a big photo. Other kinds are decoded whole.
QImage decodePictureAtLeast(const QByteArray& bytes, int minSide);

// The same with a JPEG decoded at exactly 1/`denominator` of its size (1, 2,
// 4 or 8) by libjpeg's scaling. The size limits apply to the result only, so
// the caller bounds the source's size itself (readPictureHeader). Other
// kinds are decoded whole.
QImage decodePictureScaledDown(const QByteArray& bytes, int denominator);

// The brightness of a JPEG alone (Format_Grayscale8) at `eighths`/8 of its
// size (1 to 8), as libjpeg decodes it without its colour; a null image for
// anything else (other kinds, CMYK JPEGs). The size limits apply to the
// result only, as for decodePictureScaledDown.
QImage decodeJpegGrey(const QByteArray& bytes, int eighths);

// What a picture's header says, read without decoding its pixels: the
// stored size (invalid for bytes that are no picture) and, for a JPEG, the
// EXIF orientation (1-8; 1 when it has none): the turn and mirror that show
// the stored pixels upright.
struct PictureHeader {
    QSize size;
    int orientation = 1;
};
PictureHeader readPictureHeader(const QByteArray& bytes);
