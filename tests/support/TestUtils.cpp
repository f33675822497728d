/*
 * Makes picture bytes for tests and checks what comes back. Ordinary PNG and JPEG go through Qt's
 * encoders; progressiveJpeg drives libjpeg itself to control the scans, and lyingBmp and
 * makeLargePlainPng lay out the file format by hand. Fixtures are returned by value, and the one
 * thing kept between calls is a CRC table built on first use. SandboxDir gives files a folder that
 * lives as long as the object, while waitUntil lets asynchronous work finish on the calling
 * thread's event loop.
 */
#include "support/TestUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QThread>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testutil {

// The folder is deleted with dir_, so a path taken from this object is of no use once the object
// is gone.
SandboxDir::SandboxDir() { dir_.setAutoRemove(true); }

std::filesystem::path SandboxDir::path() const { return std::filesystem::path(dir_.path().toStdString()); }

// `rel` must be a relative path: joining an absolute one with operator/ would drop the sandbox
// part. The stream closes on return, so the caller can read the file at once.
std::filesystem::path SandboxDir::write(const std::string& rel, const QByteArray& bytes) const {
    auto p = path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
    return p;
}

std::filesystem::path SandboxDir::mkdir(const std::string& rel) const {
    auto p = path() / rel;
    std::filesystem::create_directories(p);
    return p;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const std::filesystem::path& p) {
    QFile f(QString::fromStdString(p.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // The limit is looked at only after pred() has just failed, so a condition that came true
        // in the last round still counts. A slow pred() or event handler can overrun the limit.
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending; the short sleep keeps the loop from
        // spinning and lets worker threads run.
        QThread::msleep(2);
    }
    return true;
}

// A 64 x 64 colour JPEG whose scans are the DC of all components, then
// each AC coefficient of each component alone: 1 + 3 x `bands` scans.
QByteArray progressiveJpeg(int bands) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be set before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output with malloc and sets `out` and
    // `size`; hence the copy and then std::free at the end.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 64;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    std::vector<jpeg_scan_info> scans;
    // Only the DC scan may interleave components; progressive AC scans hold one component each, so
    // the loop below emits them apart.
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        // `bands` must be 1 to 63. The last band takes the remainder: 5 bands have width 12 and
        // give 1-12, 13-24, 25-36, 37-48 and 49-63.
        const int width = 63 / bands;
        for (int b = 0; b < bands; ++b) {
            const int from = 1 + b * width;
            const int to = b == bands - 1 ? 63 : from + width - 1;
            scans.push_back({1, {c, 0, 0, 0}, from, to, 0, 0});
        }
    }
    // Set after jpeg_set_defaults, which would clear the script. libjpeg keeps only the pointer,
    // so `scans` must stay alive and unchanged while compressing.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(64 * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < 64; ++x) {
            row[3 * x] = static_cast<unsigned char>(x * 4);
            row[3 * x + 1] = static_cast<unsigned char>(cinfo.next_scanline * 4);
            row[3 * x + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

QByteArray lyingBmp() {
    QByteArray bmp(70, '\0');
    // BMP numbers are little-endian: 100000 (0x186A0) is stored as a0 86 01 00.
    auto put32 = [&bmp](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 70);
    // Pixels start after the 14-byte file header and the 40-byte info header, so only 16 of the 70
    // bytes are left for them. The claimed size at 24 bits would need 30 GB.
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

QByteArray pngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    picture.save(&buf, "PNG");
    return bytes;
}

QByteArray makeJpeg(QColor fill) {
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(fill);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

QByteArray makePng(int width, int height, QColor fill, bool transparentBorder) {
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    if (transparentBorder) {
        // A quarter of each side stays clear: at 40 x 20 the fill is 20 x 10 at (10, 5).
        p.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), fill);
    } else {
        p.fillRect(img.rect(), fill);
    }
    p.end();
    return pngBytes(img);
}

namespace {

quint32 crc32Of(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ static_cast<quint8>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBigEndian(QByteArray& out, quint32 v) {
    for (int shift : {24, 16, 8, 0}) out.append(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data. An empty chunk therefore
// takes 12 bytes. `type` must have four characters.
void putChunk(QByteArray& out, const char* type, const QByteArray& data) {
    putBigEndian(out, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    putBigEndian(out, crc32Of(typed));
}

}  // namespace

QByteArray makeLargePlainPng(int width, int height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian(header, static_cast<quint32>(width));
    putBigEndian(header, static_cast<quint32>(height));
    header.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));  // 1-bit grey
    putChunk(png, "IHDR", header);
    // Each row: filter byte 0, then the bits; the first pixel white.
    const qsizetype rowBytes = 1 + (qsizetype(width) + 7) / 8;
    // The raw rows are held in memory at one bit a pixel: 8000 x 5000 needs 1001 bytes a row,
    // about 5 MB.
    QByteArray rows(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y) rows[y * rowBytes + 1] = char(0x80);
    // qCompress gives a zlib stream after four bytes of its own.
    putChunk(png, "IDAT", qCompress(rows, 9).mid(4));
    putChunk(png, "IEND", QByteArray());
    return png;
}

bool fuzzyImageEqual(const QImage& a0, const QImage& b0, int tolerance, std::string* why) {
    if (a0.size() != b0.size()) {
        if (why) {
            std::ostringstream s;
            s << "sizes differ: " << a0.width() << "x" << a0.height() << " vs " << b0.width() << "x" << b0.height();
            *why = s.str();
        }
        return false;
    }
    // One unpremultiplied format for both, so the channels compare like with like whatever the
    // inputs were stored as.
    const QImage a = a0.convertToFormat(QImage::Format_ARGB32);
    const QImage b = b0.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            if (std::abs(qRed(pa) - qRed(pb)) > tolerance || std::abs(qGreen(pa) - qGreen(pb)) > tolerance ||
                std::abs(qBlue(pa) - qBlue(pb)) > tolerance || std::abs(qAlpha(pa) - qAlpha(pb)) > tolerance) {
                if (why) {
                    std::ostringstream s;
                    // The coordinates are written before std::hex and so stay decimal; the pixels
                    // print as alpha, red, green, blue.
                    s << "first difference at (" << x << "," << y << "): " << std::hex << pa << " vs " << pb;
                    *why = s.str();
                }
                return false;
            }
        }
    }
    return true;
}

}  // namespace testutil
