#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

// The BMP file image the save routine works on: a 14-byte file header and a
// 40-byte info header, no colour table, pixel rows stored bottom row first,
// each row padded to a multiple of 4 bytes. All integers little-endian.
namespace bmp {

constexpr int kHeaderBytes = 54;

// Bytes per stored row for a width at a bit depth.
constexpr int stride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// The BMP file image of a picture at 24 or 32 bits per pixel (32 bits keeps
// the fourth byte of each pixel as it is in the picture). An empty byte
// string for a null picture or another depth.
QByteArray fileImage(const QImage& picture, int bitsPerPixel = 32);

// A view of an uncompressed 24- or 32-bit BMP file image (as fileImage makes
// it), so encoders can read its rows in place without decoding.
struct RowView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool bottomUp = true;
    const uint8_t* pixels = nullptr;  // first stored row
    int stride = 0;

    // Row y counted from the top of the picture.
    const uint8_t* row(int y) const { return pixels + static_cast<qsizetype>(bottomUp ? height - 1 - y : y) * stride; }
};

// True when bytes are a complete uncompressed BMP of 24 or 32 bits per pixel
// with a 40-byte info header; fills view. Anything else (other depths,
// compression, truncated rows) is left to the general decoder.
bool viewRows(const QByteArray& bytes, RowView& view);

}  // namespace bmp
