/*
 * Converts between a QImage and an in-memory BMP. The writer lays out the header and flipped,
 * padded rows in one buffer; the reader checks such a buffer and describes its rows without
 * copying them. Both take row sizes from stride(), so their layouts agree, and the byte helpers
 * keep header fields little-endian at unaligned offsets.
 */
#include "export/BmpImage.h"

#include <cstring>

namespace bmp {
namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened to unsigned first: shifted as a promoted int, a value of 128 or more
// would run into the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

QByteArray fileImage(const QImage& picture, int bitsPerPixel) {
    if (picture.isNull() || (bitsPerPixel != 24 && bitsPerPixel != 32)) return {};
    // Both accepted formats hold a pixel as one 32-bit word with blue lowest, which the row loop
    // relies on. ARGB32 passes unconverted so its alpha byte survives.
    const QImage src = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    const int rowBytes = stride(w, bitsPerPixel);
    const qsizetype pixelBytes = static_cast<qsizetype>(rowBytes) * h;
    // Keeps header plus pixels within a signed 32-bit size.
    if (pixelBytes > 0x7fffffff - kHeaderBytes) return {};

    QByteArray out(kHeaderBytes + pixelBytes, Qt::Uninitialized);
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    std::memset(p, 0, kHeaderBytes);
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<uint32_t>(kHeaderBytes + pixelBytes));
    put32(p + 10, kHeaderBytes);
    put32(p + 14, 40);
    put32(p + 18, static_cast<uint32_t>(w));
    put32(p + 22, static_cast<uint32_t>(h));  // positive: bottom row first
    put16(p + 26, 1);
    put16(p + 28, static_cast<uint16_t>(bitsPerPixel));
    // compression, image size, resolutions and colour counts stay 0.

    uint8_t* rows = p + kHeaderBytes;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        uint8_t* dst = rows + static_cast<qsizetype>(h - 1 - y) * rowBytes;
        if (bitsPerPixel == 32) {
            std::memcpy(dst, line, static_cast<size_t>(w) * 4);  // B, G, R, X in memory
        } else {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = line[x];
                dst[3 * x] = static_cast<uint8_t>(c);
                dst[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                dst[3 * x + 2] = static_cast<uint8_t>(c >> 16);
            }
            // The buffer starts uninitialised, so padding must be cleared: at 24 bits, width 3
            // uses 9 bytes of a 12-byte row, leaving 3.
            std::memset(dst + 3 * w, 0, static_cast<size_t>(rowBytes - 3 * w));
        }
    }
    return out;
}

bool viewRows(const QByteArray& bytes, RowView& view) {
    if (bytes.size() < kHeaderBytes) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (p[0] != 'B' || p[1] != 'M' || get32(p + 14) != 40) return false;
    const auto width = static_cast<int32_t>(get32(p + 18));
    const auto height = static_cast<int32_t>(get32(p + 22));
    const int bits = get16(p + 28);
    const uint32_t offset = get32(p + 10);
    if (get32(p + 30) != 0 || (bits != 24 && bits != 32)) return false;
    // The bounds keep the stride arithmetic within int and make negating a top-down height safe.
    if (width <= 0 || width > 65535 || height == 0 || height < -65535 || height > 65535) return false;
    const int rows = height < 0 ? -height : height;
    const int rowBytes = stride(width, bits);
    if (offset < static_cast<uint32_t>(kHeaderBytes) ||
        static_cast<qsizetype>(offset) + static_cast<qsizetype>(rowBytes) * rows > bytes.size())
        return false;
    view.width = width;
    view.height = rows;
    view.bitsPerPixel = bits;
    view.bottomUp = height > 0;
    // Points into the caller's bytes, so the view holds only while that array lives unchanged.
    view.pixels = p + offset;
    view.stride = rowBytes;
    return true;
}

}  // namespace bmp
