#pragma once

#include "platform/Limits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Why bytes gave no picture. Every limit named here is in Limits.h.
enum class PictureProblem {
    None,
    NotAPicture,     // no picture of a kind the decoder reads
    TooManyBytes,    // a file above kMaxPictureFileBytes
    TooManyPixels,   // a stored size above kMaxPicturePixels
    SideTooLong,     // a side above kMaxPictureSide
    TooManyFrames,   // a moving picture of more than kMaxMovingFrames frames
    TooManyMovingPixels,  // a moving picture above kMaxMovingPixels over all frames
    TooManyScans,    // a progressive JPEG of more than kMaxJpegScans scans
    Truncated,       // the data ends before the picture does
    Damaged,         // data that cannot be decoded
    OutOfMemory,     // no memory for its pixels
    Unreadable,      // a file that cannot be read
};

// What went wrong, in a sentence naming the limit: in English (the
// composer's and its service's messages) and in the program's language.
QString pictureProblemText(PictureProblem problem);
QString pictureProblemTextZh(PictureProblem problem);

// Whether a picture of this stored size may be decoded: None, or the limit
// it passes.
PictureProblem pictureSizeProblem(QSize size);

// A decoded picture, or why there is none.
struct DecodedPicture {
    QImage image;
    PictureProblem problem = PictureProblem::None;
    bool ok() const { return problem == PictureProblem::None; }
};

// How big a decoded JPEG is wanted (other kinds always decode whole): the
// smallest of 1/8, 1/4 or 1/2 of its size whose longer side is still at
// least `atLeastSide`, or exactly 1/`denominator` (1, 2, 4 or 8).
struct DecodeScale {
    int atLeastSide = 0;
    int denominator = 1;
};

// Bytes to a picture, recognised by content, not by file name: PNG, JPEG
// (colour, grey or CMYK), BMP, GIF (its first frame), ICO and CUR. Bytes
// that are no picture, are truncated or damaged, or whose stored size is
// beyond the limits give no image and the reason; a lying header is
// refused before anything of its size is allocated.
DecodedPicture decodePictureChecked(const QByteArray& bytes, DecodeScale scale = {});

// The same, the picture alone: a null image when it was refused.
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
// 4 or 8) by libjpeg's scaling. Other kinds are decoded whole.
QImage decodePictureScaledDown(const QByteArray& bytes, int denominator);

// The brightness of a JPEG alone (Format_Grayscale8) at `eighths`/8 of its
// size (1 to 8), as libjpeg decodes it without its colour; a null image for
// anything else (other kinds, CMYK JPEGs).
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
