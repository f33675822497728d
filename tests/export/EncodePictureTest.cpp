/*
 * Encodes known pictures and reads the result back through decodePicture, through the marker
 * readers in jpegfacts, or through an external command. quarters() supplies the flat picture
 * shared by nearly all cases, and EncodePicture receives it wrapped as the bytes of a BMP file.
 * The last case covers the contract around the call: what happens to the output argument, to the
 * optional target file and to input that is refused.
 */
#include "export/BmpImage.h"
#include "export/JpegEncoder.h"
#include "export/PictureEncoder.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"
#include "export/JpegFacts.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using testutil::fuzzyImageEqual;

// Four flat quarters: red, green, blue, white. Flat areas survive JPEG and
// the 252-colour GIF palette closely.
QImage quarters(int w = 64, int h = 48) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    // The second half is w - w / 2 wide, not w / 2, so an odd size leaves no unpainted column in
    // an image that starts uninitialised.
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    return img;
}

struct FormatCase {
    const char* name;
    PictureFormat format;
    int tolerance;  // per channel, after decoding back
};

class EncodeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodeFormats, DecodesBackToTheSourceFromBmpAndPng) {
    const FormatCase& c = GetParam();
    const QImage src = quarters();
    for (const QByteArray& source : {bmp::fileImage(src, 32), bmp::fileImage(src, 24), testutil::makePng(8, 8, Qt::red)}) {
        QByteArray out;
        ASSERT_TRUE(EncodePicture(source, c.format, QString(), out));
        const QImage back = decodePicture(out);
        // Compared with the decoded source instead of src, because the third source is a different
        // picture of 8 x 8.
        const QImage expected = decodePicture(source);
        ASSERT_EQ(back.size(), expected.size());
        if (c.tolerance == 0) {
            std::string why;
            EXPECT_TRUE(fuzzyImageEqual(back, expected, 0, &why)) << why;
        }
        // The middle of each quarter, away from the blurred edges of JPEG.
        for (int fx : {1, 3})
            for (int fy : {1, 3}) {
                // For 64 x 48 the four points are (16, 12), (16, 36), (48, 12) and (48, 36), one
                // in each colour.
                const QPoint at(expected.width() * fx / 4, expected.height() * fy / 4);
                const QImage a = back.copy(QRect(at, QSize(1, 1))), b = expected.copy(QRect(at, QSize(1, 1)));
                std::string why;
                EXPECT_TRUE(fuzzyImageEqual(a, b, c.tolerance, &why)) << at.x() << "," << at.y() << ": " << why;
            }
    }
}

// GIF can ask for tolerance 0 because the four colours use nothing but the channel values 0 and
// 255.
INSTANTIATE_TEST_SUITE_P(Cases, EncodeFormats,
                         ::testing::Values(FormatCase{"Bmp", PictureFormat::Bmp, 0}, FormatCase{"Jpeg", PictureFormat::Jpeg, 12},
                                           FormatCase{"Gif", PictureFormat::Gif, 0}, FormatCase{"Png", PictureFormat::Png, 0}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return i.param.name; });

TEST(EncodePicture, GifKeepsNoisyPicturesThroughManyCodeTableResets) {
    // Random colours from the palette fill the LZW table many times over.
    QImage img(300, 200, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // Taken from the high half, since the low bits of such a generator repeat after short
            // periods.
            const int i = static_cast<int>((seed >> 16) % 252);
            // Splits i into 6 reds, 7 greens and 6 blues, 252 colours in all. For i = 100 the
            // steps are 2, 2 and 4, which gives (102, 85, 204). Tolerance 0 below holds the GIF
            // palette to exactly these levels.
            img.setPixel(x, y, qRgb(i / 42 * 255 / 5, (i / 6) % 7 * 255 / 6, i % 6 * 255 / 5));
        }
    const QByteArray gif = encoders::gif(img);
    std::string why;
    EXPECT_TRUE(fuzzyImageEqual(decodePicture(gif), img, 0, &why)) << why;
}

TEST(EncodePicture, TiffIsReadByAnotherProgram) {
    const QString identify = QStandardPaths::findExecutable("identify");
    if (identify.isEmpty()) GTEST_SKIP() << "ImageMagick's identify is not installed";
    testutil::SandboxDir dir;
    QByteArray out;
    const auto target = dir / "q.tif";
    ASSERT_TRUE(EncodePicture(bmp::fileImage(quarters(), 32), PictureFormat::Tiff, QString::fromStdString(target.string()), out));
    QProcess p;
    // Pixel (1, 1) lies in the red quarter, and (63, 47) is the last pixel of the white one, so a
    // shifted or cut picture would show.
    p.start(identify, {"-format", "%m %w %h %[pixel:p{1,1}] %[pixel:p{63,47}]", QString::fromStdString(target.string())});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(said.startsWith("TIFF 64 48 ")) << said.toStdString();
    // The tool may print a colour as a name or as numbers, so either form passes.
    EXPECT_TRUE(said.contains("red") || said.contains("255,0,0")) << said.toStdString();
    EXPECT_TRUE(said.contains("white") || said.contains("255,255,255")) << said.toStdString();
}

TEST(EncodePicture, JpegUsesTheLibraryDefaultsAndTheScaledSettingsDiffer) {
    QByteArray plain;
    ASSERT_TRUE(EncodePicture(bmp::fileImage(quarters(), 32), PictureFormat::Jpeg, QString(), plain));
    EXPECT_EQ(jpegfacts::firstQuantValue(plain), 8);  // quality 75
    EXPECT_EQ(jpegfacts::firstHuffmanCounts(plain), jpegfacts::standardDcCounts());
    EXPECT_TRUE(jpegfacts::isBaseline(plain));

    // Calls the JPEG encoder directly, without EncodePicture, to get the settings that differ from
    // the defaults.
    const QByteArray best = jpeg::encode(quarters(), {100, true, 0});
    EXPECT_EQ(jpegfacts::firstQuantValue(best), 1);  // quality 100
    EXPECT_NE(jpegfacts::firstHuffmanCounts(best), jpegfacts::standardDcCounts());  // optimised tables
    EXPECT_TRUE(jpegfacts::isBaseline(best));
}

TEST(EncodePicture, WritesTheTargetOnlyWhenNamedAndRefusesNonPictures) {
    testutil::SandboxDir dir;
    const QByteArray source = bmp::fileImage(quarters(), 32);

    QByteArray out("untouched");
    const auto target = dir / "a.jpg";
    dir.write("a.jpg", "old picture");
    // The blanks around the path are not part of the file name: the bytes are looked for in plain
    // a.jpg.
    ASSERT_TRUE(EncodePicture(source, PictureFormat::Jpeg, "  " + QString::fromStdString(target.string()) + " ", out));
    EXPECT_EQ(testutil::readFile(target), out);  // replaced whole

    // A target of blanks alone counts as no target. The bytes still come out, and the folder keeps
    // its single entry.
    QByteArray blankTarget;
    ASSERT_TRUE(EncodePicture(source, PictureFormat::Jpeg, "   ", blankTarget));
    EXPECT_EQ(blankTarget, out);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no stray files

    // One buffer goes through all three refusals, so the check at the end covers them together.
    QByteArray kept("kept");
    // Has the two signature bytes of a BMP and nothing after them.
    EXPECT_FALSE(EncodePicture("BM", PictureFormat::Jpeg, QString::fromStdString((dir / "b.jpg").string()), kept));
    EXPECT_FALSE(EncodePicture("not a picture at all", PictureFormat::Jpeg, QString(), kept));
    EXPECT_FALSE(EncodePicture(source, static_cast<PictureFormat>(6), QString(), kept));
    EXPECT_EQ(kept, QByteArray("kept"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.jpg"));

    std::string writeError;
    QByteArray encoded;
    // a.jpg is a regular file, so nothing can be created beneath it. The call still returns true
    // and delivers the bytes; the failed write shows in writeError alone, so a caller that needs
    // the file must look there.
    EXPECT_TRUE(EncodePicture(source, PictureFormat::Jpeg, QString::fromStdString((dir / "a.jpg" / "c.jpg").string()), encoded,
                              &writeError));
    EXPECT_FALSE(encoded.isEmpty());
    EXPECT_FALSE(writeError.empty());
}

}  // namespace
