#include "platform/Cancellation.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// A small picture with distinct colours per quadrant and a soft alpha edge,
// so a wrong channel order, row order or premultiplication shows.
QImage pattern(int w, int h, bool withAlpha) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = x < w / 2 ? 230 : 20;
            const int g = y < h / 2 ? 200 : 40;
            const int b = (x + y) % 2 ? 180 : 60;
            const int a = withAlpha && x == 0 ? 128 : 255;
            img.setPixel(x, y, qRgba(r, g, b, a));
        }
    return img;
}

QByteArray encode(const QImage& img, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return bytes;
}

void put32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The BMP layout with a 54-byte header and no colour table.
QByteArray makeBmp(const QImage& src, int bits, bool topDown, unsigned char fourthByte = 0) {
    const int w = src.width(), h = src.height();
    const int stride = ((w * bits + 31) / 32) * 4;
    QByteArray b(54 + stride * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(topDown ? -h : h));
    b[26] = 1;
    b[28] = static_cast<char>(bits);
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        char* dst = b.data() + 54 + row * stride;
        for (int x = 0; x < w; ++x) {
            const QRgb c = src.pixel(x, y);
            *dst++ = static_cast<char>(qBlue(c));
            *dst++ = static_cast<char>(qGreen(c));
            *dst++ = static_cast<char>(qRed(c));
            if (bits == 32) *dst++ = static_cast<char>(fourthByte);
        }
    }
    return b;
}

std::uint32_t crc32(const char* data, int n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        c ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBe32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A PNG whose header claims another size than its data holds.
QByteArray pngClaiming(std::uint32_t w, std::uint32_t h) {
    QByteArray b = encode(pattern(4, 4, false), "PNG");
    // IHDR follows the 8-byte signature: length(4) "IHDR"(4) width height ...
    putBe32(b, 16, w);
    putBe32(b, 20, h);
    putBe32(b, 29, crc32(b.constData() + 12, 17));
    return b;
}

// A JPEG whose frame header claims another size than its data holds.
QByteArray jpegClaiming(std::uint16_t w, std::uint16_t h) {
    QByteArray b = encode(pattern(16, 16, false), "JPG", 90);
    const int sof = b.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    b[sof + 5] = static_cast<char>(h >> 8);
    b[sof + 6] = static_cast<char>(h & 0xFF);
    b[sof + 7] = static_cast<char>(w >> 8);
    b[sof + 8] = static_cast<char>(w & 0xFF);
    return b;
}

struct GoodCase {
    std::string name;
    QByteArray bytes;
    QImage expected;
    int tolerance;
};

TEST(PictureDecoder, DecodesEachFormatByContentToPremultipliedPixels) {
    const QImage alpha = pattern(9, 7, true);
    const QImage solid = pattern(9, 7, false);
    const QImage gray = solid.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    const QImage indexed = solid.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    // A 1 x 1 GIF whose only pixel is palette entry 0, red.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF"
                         "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                         36);
    QImage red(1, 1, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));

    const QByteArray jpeg = encode(solid, "JPG", 90);
    const QByteArray jpegGray = encode(gray.convertToFormat(QImage::Format_Grayscale8), "JPG", 90);
    ASSERT_FALSE(QImage::fromData(jpeg, "JPG").isNull());

    const std::vector<GoodCase> cases = {
        {"PngWithAlpha", encode(alpha, "PNG"), alpha, 0},
        {"PngGray", encode(gray.convertToFormat(QImage::Format_Grayscale8), "PNG"), gray, 0},
        {"PngPalette", encode(indexed, "PNG"), indexed.convertToFormat(QImage::Format_ARGB32), 0},
        // JPEG against Qt's own reader of the same bytes: the lossy part is
        // the encoder's, not ours.
        {"Jpeg", jpeg, QImage::fromData(jpeg, "JPG"), 2},
        {"JpegGray", jpegGray, QImage::fromData(jpegGray, "JPG"), 2},
        {"Bmp24BottomUpPaddedRows", makeBmp(solid, 24, false), solid, 0},
        {"Bmp24TopDown", makeBmp(solid, 24, true), solid, 0},
        {"Bmp32BottomUpExportLayout", makeBmp(solid, 32, false, 0), solid, 0},
        {"Bmp32TopDownFourthByteIgnored", makeBmp(solid, 32, true, 0x40), solid, 0},
        {"Gif", gif, red, 0},
        {"Ico", encode(alpha, "ICO"), alpha, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage got = decodePicture(c.bytes);
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
        std::string why;
        EXPECT_TRUE(testutil::fuzzyImageEqual(got, c.expected.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                              c.tolerance, &why))
            << why;
    }
}

TEST(PictureDecoder, BadBytesGiveNoPicture) {
    const QByteArray png = encode(pattern(40, 40, true), "PNG");
    const QByteArray jpeg = encode(pattern(64, 64, false), "JPG", 90);
    QByteArray corruptPng = png;
    corruptPng[png.size() / 2] = static_cast<char>(corruptPng[png.size() / 2] ^ 0x55);  // IDAT CRC no longer matches
    QByteArray bmpHuge = makeBmp(pattern(4, 4, false), 24, false);
    put32(bmpHuge, 18, 100000);
    put32(bmpHuge, 22, 100000);

    using P = PictureProblem;
    const struct {
        const char* name;
        QByteArray bytes;
        PictureProblem why;
    } cases[] = {
        {"Empty", QByteArray(), P::NotAPicture},
        {"Text", QByteArray("hello, this is no picture at all\n"), P::NotAPicture},
        {"XpmTextQtWouldGuess", QByteArray("/* XPM */\nstatic char* x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n"), P::NotAPicture},
        {"PngSignatureOnly", png.left(8), P::Truncated},
        {"TruncatedPng", png.left(png.size() / 2), P::Truncated},
        {"CorruptPng", corruptPng, P::Damaged},
        {"PngClaims100000x100000", pngClaiming(100000, 100000), P::SideTooLong},
        {"PngClaimsWithinSideLimitOverPixelCap", pngClaiming(16000, 16000), P::TooManyPixels},
        {"TruncatedJpeg", jpeg.left(jpeg.size() / 2), P::Truncated},
        {"JpegClaims65000x65000", jpegClaiming(65000, 65000), P::TooManyPixels},
        // Small enough to allocate: only a fatal premature-end warning stops
        // it from coming back as a grey 3000 x 3000 picture.
        {"JpegClaims3000x3000", jpegClaiming(3000, 3000), P::Damaged},
        {"BmpClaims100000x100000", bmpHuge, P::SideTooLong},
        {"BmpTruncatedRows", makeBmp(pattern(8, 8, false), 24, false).left(54 + 40), P::Truncated},
        {"BmpHeaderOnly", QByteArray("BM"), P::Damaged},
        {"GifTruncated", QByteArray("GIF89a\x01\x00", 8), P::Truncated},
        {"AboveTheFileLimit", QByteArray(kMaxPictureFileBytes + 1, '\0'), P::TooManyBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodePicture(c.bytes).isNull());
        const DecodedPicture d = decodePictureChecked(c.bytes);
        EXPECT_TRUE(d.image.isNull());
        EXPECT_EQ(int(d.problem), int(c.why)) << pictureProblemText(d.problem).toStdString();
        EXPECT_FALSE(pictureProblemText(d.problem).isEmpty());
    }
}

// What the limits let through decodes: a picture just within the pixels,
// and a long thin one far beyond 16384 pixels a side.
TEST(PictureDecoder, PicturesWithinTheLimitsDecode) {
    for (const QSize size : {QSize(10000, 5000), QSize(20000, 100), QSize(kMaxPictureSide, 3)}) {
        const DecodedPicture d = decodePictureChecked(testutil::makeLargePlainPng(size.width(), size.height()));
        EXPECT_EQ(int(d.problem), int(PictureProblem::None)) << size.width() << " x " << size.height();
        EXPECT_EQ(d.image.size(), size);
        EXPECT_EQ(d.image.pixelColor(0, size.height() - 1), QColor(Qt::white));
        EXPECT_EQ(d.image.pixelColor(1, 0), QColor(Qt::black));
    }
}

// Public test corpora (libpng's PngSuite, crashers and short-palette files,
// libjpeg-turbo's test pictures), copied with their licences.
const std::filesystem::path kCorpus = std::filesystem::path(MUGSMITH_SOURCE_DIR) / "tests/platform/corpus";

std::vector<std::filesystem::path> corpusFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(kCorpus / folder)) {
        const auto ext = e.path().extension();
        if (ext == ".png" || ext == ".jpg" || ext == ".bmp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

QImage premultiplied(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// Qt's own reader is the reference for every valid file of the corpora but
// the 16-bit RGB pictures with a colour key, where its pixels change from run
// to run; those must match their interlaced twin and be see-through where
// the key colour fills the corners.
TEST(PictureDecoder, CorpusValidFilesDecodeToTheReferencePixels) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"libpng/pngsuite", "libjpeg-turbo"})
        for (const auto& f : corpusFiles(folder)) files.push_back(f);
    files.push_back(kCorpus / "libpng/crashers/empty_ancillary_chunks.png");
    const std::set<std::string> refused = {"monkey12.jpg"};  // 12-bit samples: no 8-bit reader takes them
    const std::set<std::string> colourKey16 = {"ftbbn2c16.png", "ftbgn2c16.png", "iftbbn2c16.png", "iftbgn2c16.png"};
    ASSERT_GT(files.size(), 60u);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const QByteArray bytes = testutil::readFile(file);
        const QImage got = decodePicture(bytes);
        if (refused.count(name)) {
            EXPECT_TRUE(got.isNull());
            continue;
        }
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
        if (colourKey16.count(name)) {
            const auto twin = name[0] == 'i' ? file.parent_path() / name.substr(1) : file.parent_path() / ("i" + name);
            EXPECT_EQ(got, decodePicture(testutil::readFile(twin)));
            EXPECT_EQ(got.pixel(0, 0), 0u);
            EXPECT_EQ(got.pixel(got.width() - 1, got.height() - 1), 0u);
            EXPECT_EQ(qAlpha(got.pixel(got.width() / 2, got.height() / 2)), 255);
            continue;
        }
        const QImage qt = QImage::fromData(bytes);
        ASSERT_FALSE(qt.isNull());
        const QImage expected = premultiplied(qt);
        // Compared premultiplied, as the program uses them. 16-bit samples:
        // Qt rounds to 8 bits, libpng here cuts.
        QImage gotRaw = got.copy(), expectedRaw = expected.copy();
        gotRaw.reinterpretAsFormat(QImage::Format_ARGB32);
        expectedRaw.reinterpretAsFormat(QImage::Format_ARGB32);
        const int tolerance = file.extension() == ".jpg" ? 2 : 1;
        std::string why;
        EXPECT_TRUE(testutil::fuzzyImageEqual(gotRaw, expectedRaw, tolerance, &why)) << why;
    }
}

// A palette shorter than the pixel values: an index beyond it reads as opaque
// black; every other pixel is the palette's colour, as Qt reads it.
TEST(PictureDecoder, CorpusShortPalettesReadMissingEntriesAsOpaqueBlack) {
    for (const auto& file : corpusFiles("libpng/badpal")) {
        SCOPED_TRACE(file.filename().string());
        const QByteArray bytes = testutil::readFile(file);
        const QImage got = decodePicture(bytes);
        ASSERT_FALSE(got.isNull());
        const QImage qt = premultiplied(QImage::fromData(bytes));
        ASSERT_EQ(got.size(), qt.size());
        int black = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                if (got.pixel(x, y) == qt.pixel(x, y)) continue;
                ASSERT_EQ(got.pixel(x, y), qRgb(0, 0, 0)) << "at " << x << "," << y;
                ++black;
            }
        EXPECT_GT(black, 0);
    }
}

// Damaged files and chunks that declare gigabytes in a few dozen bytes are
// refused (the time they take is measured by bench_picture_decode); so is
// every valid PNG of the corpus cut in half.
TEST(PictureDecoder, CorpusCorruptFilesAreRefused) {
    for (const auto& file : corpusFiles("libpng/crashers")) {
        if (file.filename() == "empty_ancillary_chunks.png") continue;
        SCOPED_TRACE(file.filename().string());
        EXPECT_TRUE(decodePicture(testutil::readFile(file)).isNull());
    }
    for (const auto& file : corpusFiles("libpng/pngsuite")) {
        SCOPED_TRACE(file.filename().string() + " cut in half");
        const QByteArray bytes = testutil::readFile(file);
        EXPECT_TRUE(decodePicture(bytes.left(bytes.size() / 2)).isNull());
    }
}

TEST(PictureDecoder, APngGivenUpStopsAtItsNextRows) {
    // Read whole in one call, a large PNG held its worker long after its
    // request was answered. Plain and interlaced (every pass is read row by
    // row), and a large one whose rows would take a good while.
    const std::vector<QByteArray> pngs = {testutil::readFile(kCorpus / "libpng/pngsuite/basn2c08.png"),
                                          testutil::readFile(kCorpus / "libpng/pngsuite/ibasn2c08.png"),
                                          testutil::makeLargePlainPng(7000, 7000)};
    for (size_t i = 0; i < pngs.size(); ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> givenUp{true};
        {
            const cancellation::Scope scope(givenUp);
            const DecodedPicture stopped = decodePictureChecked(pngs[i]);
            EXPECT_TRUE(stopped.image.isNull());
            EXPECT_NE(int(stopped.problem), int(PictureProblem::None));
            givenUp = false;
            // The same thread decodes the next one whole.
            EXPECT_FALSE(decodePictureChecked(pngs[i]).image.isNull());
        }
    }
}

}  // namespace
