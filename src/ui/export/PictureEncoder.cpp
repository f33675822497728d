/*
 * Turns picture bytes into another format and, when a target is given, writes them to a file too.
 * EncodePicture passes a JPEG request for a suitable BMP straight to the JPEG encoder; other
 * requests are decoded to a QImage and sent through encodeDecoded. GIF and TIFF are built byte by
 * byte in memory, with put16 and put32 for the little-endian fields and CodeWriter for the GIF
 * codes. An empty byte array stands for failure throughout, and EncodePicture turns it into false.
 */
#include "export/PictureEncoder.h"

#include "export/BmpImage.h"
#include "export/JpegEncoder.h"
#include "export/SafeWrite.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <vector>

namespace encoders {
namespace {

void put16(QByteArray& out, uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

// Low half first: 0x00010203 goes out as 03 02 01 00.
void put32(QByteArray& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// LSB-first bit packer for GIF's LZW codes, in sub-blocks of up to 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : out_(out) {}
    // The code must fit in bits, or it would spill into the next one. At most 7 bits wait between
    // calls, so a 12-bit code always fits in acc_. Writing 256 and then 257 in 9 bits each gives
    // the bytes 00 and 03, with two bits left waiting.
    void write(int code, int bits) {
        acc_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            byte(static_cast<uint8_t>(acc_ & 0xff));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    // Call once, after the last code: the leftover bits are padded with zeros to a byte, and the
    // zero-length block ends the image data.
    void finish() {
        if (count_ > 0) byte(static_cast<uint8_t>(acc_ & 0xff));
        flushBlock();
        out_.append('\0');
    }

private:
    void byte(uint8_t b) {
        block_[blockLen_++] = b;
        // A sub-block's length is a single byte, so 255 is the most it can announce.
        if (blockLen_ == 255) flushBlock();
    }
    void flushBlock() {
        if (blockLen_ == 0) return;
        out_.append(static_cast<char>(blockLen_));
        out_.append(reinterpret_cast<const char*>(block_), blockLen_);
        blockLen_ = 0;
    }
    QByteArray& out_;
    uint32_t acc_ = 0;
    int count_ = 0;
    uint8_t block_[255] = {};
    int blockLen_ = 0;
};

}  // namespace

QByteArray gif(const QImage& picture) {
    // GIF stores width and height in 16 bits.
    if (picture.isNull() || picture.width() > 65535 || picture.height() > 65535) return {};
    const QImage src = picture.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();

    QByteArray out("GIF89a");
    put16(out, static_cast<uint16_t>(w));
    put16(out, static_cast<uint16_t>(h));
    out.append(static_cast<char>(0xF7));  // global table of 256 colours
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Index = r * 42 + g * 6 + b, with six levels of red, seven of green and six of blue.
        // Entry 100 is r 2, g 2, b 4, which is the colour 102, 85, 204. The cube fills 252
        // entries; the last four are black padding and no pixel maps to them.
        const int r = i / 42, g = (i / 6) % 7, b = i % 6;
        const bool used = i < 252;
        out.append(static_cast<char>(used ? r * 255 / 5 : 0));
        out.append(static_cast<char>(used ? g * 255 / 6 : 0));
        out.append(static_cast<char>(used ? b * 255 / 5 : 0));
    }
    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(w));
    put16(out, static_cast<uint16_t>(h));
    out.append('\0');

    constexpr int kMinCodeSize = 8, kClear = 256, kEnd = 257, kMaxCode = 4095;
    out.append(static_cast<char>(kMinCodeSize));
    CodeWriter writer(out);
    // next[prefix * 256 + byte]: the code of prefix followed by byte, 0 = none.
    std::vector<uint16_t> next(static_cast<size_t>(kMaxCode + 1) * 256, 0);
    int codeSize = kMinCodeSize + 1;
    // New codes are numbered from 258, after the 256 colours, kClear and kEnd, so 0 is free to
    // mean "none" in the table.
    int lastCode = kEnd;
    writer.write(kClear, codeSize);
    int prefix = -1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            // Adding 127 rounds to the nearest level, and the weights must match the colour table
            // above. Pixel 100, 100, 200 gives 2 * 42 + 2 * 6 + 4 = 100.
            const int k = ((qRed(c) * 5 + 127) / 255) * 42 + ((qGreen(c) * 6 + 127) / 255) * 6 +
                          (qBlue(c) * 5 + 127) / 255;
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            uint16_t& slot = next[static_cast<size_t>(prefix) * 256 + static_cast<size_t>(k)];
            if (slot != 0) {
                prefix = slot;
                continue;
            }
            // The longest known run ends here: its code is written, and the run plus this pixel
            // gets a new code. Three pixels of index 5 give 5, then 258, which was assigned just
            // before its first use.
            writer.write(prefix, codeSize);
            slot = static_cast<uint16_t>(++lastCode);
            // A reader adds its entries one code later, so the width grows only when 512 is
            // assigned, not 511.
            if (lastCode >= (1 << codeSize)) ++codeSize;
            // Codes may not exceed 12 bits. The clear code still goes out at the old width; only
            // then do table, width and numbering start again, as they do in the reader.
            if (lastCode == kMaxCode) {
                writer.write(kClear, codeSize);
                std::fill(next.begin(), next.end(), 0);
                codeSize = kMinCodeSize + 1;
                lastCode = kEnd;
            }
            prefix = k;
        }
    }
    if (prefix >= 0) writer.write(prefix, codeSize);
    writer.write(kEnd, codeSize);
    writer.finish();
    out.append(';');
    return out;
}

QByteArray tiff(const QImage& picture) {
    if (picture.isNull()) return {};
    const QImage src = picture.convertToFormat(QImage::Format_RGB888);
    const auto w = static_cast<uint32_t>(src.width()), h = static_cast<uint32_t>(src.height());
    const uint64_t dataBytes = static_cast<uint64_t>(w) * h * 3;
    // Keeps the data size and the whole file below 2 GiB, well within the 32-bit TIFF fields.
    if (dataBytes > 0x7fff0000u) return {};

    constexpr uint16_t kEntries = 13;
    // File offsets, in the order the parts are appended below: directory at 8, bit depths at 170,
    // resolutions at 176 and 184, pixels at 192. Adding an entry means raising kEntries, or all
    // later offsets are wrong.
    constexpr uint32_t kIfd = 8, kExtra = kIfd + 2 + kEntries * 12 + 4;
    constexpr uint32_t kBits = kExtra, kXRes = kBits + 6, kYRes = kXRes + 8, kData = kYRes + 8;
    // The explicit length keeps the zero byte of the signature.
    QByteArray out("II*\0", 4);
    put32(out, kIfd);
    put16(out, kEntries);
    auto entry = [&out](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(out, tag);
        put16(out, type);
        put32(out, count);
        if (type == 3 && count == 1) {
            put16(out, static_cast<uint16_t>(value));
            put16(out, 0);
        } else {
            put32(out, value);
        }
    };
    constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
    // TIFF wants the entries in ascending tag order.
    entry(256, kLong, 1, w);
    entry(257, kLong, 1, h);
    // Three 16-bit values do not fit in the 4-byte value field, so it holds their offset instead.
    entry(258, kShort, 3, kBits);
    entry(259, kShort, 1, 1);    // no compression
    entry(262, kShort, 1, 2);    // RGB
    entry(273, kLong, 1, kData);
    entry(277, kShort, 1, 3);
    entry(278, kLong, 1, h);
    entry(279, kLong, 1, static_cast<uint32_t>(dataBytes));
    entry(282, kRational, 1, kXRes);
    entry(283, kRational, 1, kYRes);
    entry(284, kShort, 1, 1);    // chunky
    entry(296, kShort, 1, 2);    // inch
    put32(out, 0);               // no further directory
    for (int i = 0; i < 3; ++i) put16(out, 8);
    for (int i = 0; i < 2; ++i) {
        put32(out, 96);
        put32(out, 1);
    }
    out.reserve(static_cast<qsizetype>(kData + dataBytes));
    // Copied row by row because QImage pads its lines to 4 bytes: a row 5 pixels wide has 15 bytes
    // of colour in a line of 16.
    for (uint32_t y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char*>(src.constScanLine(static_cast<int>(y))), static_cast<qsizetype>(w) * 3);
    return out;
}

}  // namespace encoders

namespace {

QByteArray encodeDecoded(const QImage& picture, PictureFormat format) {
    switch (format) {
    case PictureFormat::Bmp:
        return bmp::fileImage(picture, 32);
    case PictureFormat::Jpeg:
        return jpeg::encode(picture);
    case PictureFormat::Gif:
        return encoders::gif(picture);
    case PictureFormat::Tiff:
        return encoders::tiff(picture);
    case PictureFormat::Png: {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture)) return {};
        return out;
    }
    }
    return {};
}

}  // namespace

bool EncodePicture(const QByteArray& source, PictureFormat format, const QString& target, QByteArray& result,
                   std::string* writeError) {
    if (source.size() < 3) return false;

    QByteArray encoded;
    bmp::RowView rows;
    // Only JPEG has this shortcut; a source that viewRows refuses goes through the decoder like
    // the rest.
    if (format == PictureFormat::Jpeg && bmp::viewRows(source, rows)) {
        // The capture's own layout: encode straight from its rows.
        encoded = jpeg::encode(rows);
    } else {
        const QImage picture = decodePicture(source);
        if (picture.isNull()) return false;
        encoded = encodeDecoded(picture, format);
    }
    if (encoded.isEmpty()) return false;

    const QString path = target.trimmed();
    if (!path.isEmpty()) {
        std::string error;
        // The write comes first in the condition, so it happens whether or not the caller wants
        // the error. On success writeError is left as it was, so pass in an empty string to tell
        // the two apart.
        if (!safewrite::replaceFile(std::filesystem::path(path.toStdString()), encoded, &error) && writeError)
            *writeError = error;
    }
    // Assigned last, so result keeps its former content whenever false is returned.
    result = encoded;
    return true;
}
