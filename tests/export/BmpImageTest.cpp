/*
 * Checks the BMP files that bmp::fileImage builds, byte by byte and through decodePicture, and
 * which files bmp::viewRows accepts. The header tests read fields at fixed offsets with at32 and
 * at16, while the row tests start at byte 54, where the pixels follow the 14-byte file header and
 * the 40-byte info header.
 */
#include "export/BmpImage.h"
#include "platform/PictureDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Puts the little-endian bytes together one at a time, so alignment and host byte order don't
// matter. The top byte is widened first, as shifting 128 or more by 24 would overflow an int.
// Nothing checks off against the size.
uint32_t at32(const QByteArray& b, int off) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + off);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t at16(const QByteArray& b, int off) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + off);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// fileSize is 54 + stride * height. Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits
// take 9 bytes, stored as 12, so two rows add 24.
struct HeaderCase {
    const char* name;
    int width, height, bits;
    int stride;
    uint32_t fileSize;
};

class BmpHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BmpHeader, FieldsFollowTheLayout) {
    const HeaderCase& c = GetParam();
    QImage img(c.width, c.height, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const QByteArray b = bmp::fileImage(img, c.bits);
    // Stops here on a wrong size, since the reads below go up to byte 53 unchecked.
    ASSERT_EQ(b.size(), static_cast<qsizetype>(c.fileSize));
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(at32(b, 2), c.fileSize);
    EXPECT_EQ(at32(b, 6), 0u);  // both reserved words
    EXPECT_EQ(at32(b, 10), 54u);
    EXPECT_EQ(at32(b, 14), 40u);
    EXPECT_EQ(at32(b, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(at32(b, 22), static_cast<uint32_t>(c.height));  // positive: bottom-up
    EXPECT_EQ(at16(b, 26), 1);
    EXPECT_EQ(at16(b, 28), c.bits);
    // Compression, image size, both resolutions and both palette counts; zero compression means
    // plain rows.
    for (int off = 30; off < 54; off += 4) EXPECT_EQ(at32(b, off), 0u) << "offset " << off;
    EXPECT_EQ(bmp::stride(c.width, c.bits), c.stride);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpHeader,
    ::testing::Values(HeaderCase{"Canvas32", 400, 400, 32, 1600, 640054},
                      HeaderCase{"Canvas24", 400, 400, 24, 1200, 480054},
                      HeaderCase{"OddWidth24PadsRows", 3, 2, 24, 12, 54 + 24},
                      HeaderCase{"Scaled32", 200, 100, 32, 800, 54 + 80000}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return i.param.name; });

TEST(BmpImage, RowsAreStoredBottomFirstAndReadBackByAnotherDecoder) {
    QImage img(5, 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(255, 0, 0));  // top-left
    img.setPixel(4, 2, qRgb(0, 0, 255));  // bottom-right
    for (int bits : {24, 32}) {
        const QByteArray b = bmp::fileImage(img, bits);
        const int stride = bmp::stride(5, bits);
        // The first stored row is the picture's bottom row: blue at its end.
        const auto* firstRow = reinterpret_cast<const uint8_t*>(b.constData() + 54);
        // Pixel 4 starts at byte 12 with 24 bits and at byte 16 with 32; its bytes run blue,
        // green, red.
        EXPECT_EQ(firstRow[4 * bits / 8 + 0], 255) << bits;  // B
        EXPECT_EQ(firstRow[4 * bits / 8 + 2], 0) << bits;    // R
        const auto* lastRow = firstRow + 2 * stride;
        EXPECT_EQ(lastRow[2], 255) << bits;  // R of the top-left pixel
        EXPECT_EQ(lastRow[0], 0) << bits;

        const QImage back = decodePicture(b);
        ASSERT_EQ(back.size(), img.size()) << bits;
        // The mask drops alpha, so only the colour is compared.
        EXPECT_EQ(back.pixel(0, 0) & 0xffffff, 0xff0000u) << bits;
        EXPECT_EQ(back.pixel(4, 2) & 0xffffff, 0x0000ffu) << bits;
        EXPECT_EQ(back.pixel(2, 1) & 0xffffff, 0xffffffu) << bits;
    }
}

TEST(BmpImage, RowViewRefusesWhatItCannotReadInPlace) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray good = bmp::fileImage(img, 32);
    bmp::RowView view;
    ASSERT_TRUE(bmp::viewRows(good, view));
    EXPECT_EQ(view.width, 4);
    // The top row is stored last, three rows of 16 bytes past the header. Equal pointers prove
    // that the view reads good's own bytes, so good must outlive it.
    EXPECT_EQ(view.row(0), reinterpret_cast<const uint8_t*>(good.constData()) + 54 + 3 * 16);

    QByteArray truncated = good.left(good.size() - 1);
    QByteArray compressed = good;
    // Writing through [] detaches this copy, so good keeps its bytes.
    compressed[30] = 3;
    QByteArray eightBit = good;
    eightBit[28] = 8;
    // The last two are shorter than a header, so the size has to be checked before any field is
    // read.
    for (const QByteArray& bad : {truncated, compressed, eightBit, QByteArray("BM"), QByteArray()})
        EXPECT_FALSE(bmp::viewRows(bad, view));
}

}  // namespace
