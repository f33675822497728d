// Progressive JPEGs: a picture of allowed size may still hold thousands of
// scans, each a pass over all of it; beyond a browser's count it is refused.
#include "platform/PictureDecoder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// A 64 x 64 colour JPEG whose scans are the DC of all components, then
// each AC coefficient of each component alone: 1 + 3 x `bands` scans.
QByteArray progressiveJpeg(int bands) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 64;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        const int width = 63 / bands;
        for (int b = 0; b < bands; ++b) {
            const int from = 1 + b * width;
            const int to = b == bands - 1 ? 63 : from + width - 1;
            scans.push_back({1, {c, 0, 0, 0}, from, to, 0, 0});
        }
    }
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

TEST(JpegScans, ManyScansAreRefusedAFewDecoded) {
    struct Case {
        int bands;
        bool decoded;
    };
    // 1 + 3 x bands scans: 10, 100 and 190.
    for (const Case c : {Case{3, true}, Case{33, true}, Case{63, false}}) {
        SCOPED_TRACE(c.bands);
        const QByteArray jpeg = progressiveJpeg(c.bands);
        const QImage image = decodePicture(jpeg);
        EXPECT_EQ(!image.isNull(), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(image.size(), QSize(64, 64));
        }
    }
}

}  // namespace
