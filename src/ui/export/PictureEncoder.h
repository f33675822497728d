#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The formats EncodePicture writes, numbered as the encoders were.
enum class PictureFormat { Bmp = 1, Jpeg = 2, Gif = 3, Tiff = 4, Png = 5 };

// Decodes source (any picture the decoder reads; an uncompressed 24/32-bit
// BMP is read in place), encodes it in format, writes the bytes to target
// unless target is empty after trimming spaces (whole or not at all,
// replacing a file there), and puts the encoded bytes into result.
// True when encoded bytes were obtained; a failed write still returns true
// and is reported through writeError. JPEG is libjpeg's default quality 75.
// A source shorter than 3 bytes returns false at once, touching nothing.
bool EncodePicture(const QByteArray& source, PictureFormat format, const QString& target, QByteArray& result,
                   std::string* writeError = nullptr);

class QImage;
namespace encoders {
// Writers for the formats without a Qt or libjpeg writer here. GIF maps each
// pixel to the nearest colour of a 6 x 7 x 6 cube (no dithering); TIFF is
// baseline RGB, uncompressed, one strip.
QByteArray gif(const QImage& picture);
QByteArray tiff(const QImage& picture);
}  // namespace encoders
