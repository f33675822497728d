#include "FacePhotos.h"
#include "faces/FaceFinding.h"
#include "faces/Photo.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using facephotos::bytes;

QByteArray encode(const QImage& image, const char* format, int quality = 95) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// Four quadrants of clearly different colours: any turn or mirror shows.
QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // The image starts with undefined pixels, so the four rectangles must cover it all; w - w / 2
    // takes in the odd column that w / 2 would leave out.
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 40));
    return img;
}

// The JPEG with an EXIF block holding only the orientation, right after
// its start marker; big-endian (Motorola) or little-endian (Intel) TIFF.
QByteArray withOrientation(const QByteArray& jpeg, int orientation, bool bigEndian) {
    // The lengths are given because the literals contain zero bytes, at which a plain C string
    // would end. The header is the byte order, the number 42 and the offset 8 of the first
    // directory.
    QByteArray tiff = bigEndian ? QByteArray("MM\0\x2a\0\0\0\x08", 8) : QByteArray("II\x2a\0\x08\0\0\0", 8);
    const auto u16 = [bigEndian](int v) {
        QByteArray two(2, '\0');
        two[bigEndian ? 0 : 1] = char(v >> 8);
        two[bigEndian ? 1 : 0] = char(v & 0xFF);
        return two;
    };
    tiff += u16(1);                                           // one entry
    // Tag 0x0112 is the orientation, type 3 a 16-bit number, and the count of one takes four
    // bytes.
    tiff += u16(0x0112) + u16(3) + (bigEndian ? QByteArray("\0\0\0\x01", 4) : QByteArray("\x01\0\0\0", 4));
    tiff += u16(orientation) + u16(0);                        // the value, padded to four bytes
    tiff += QByteArray(4, '\0');                              // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 26 bytes of TIFF and 6 of "Exif"
    // make 32, so 34 is written. It is big-endian whatever order the TIFF part uses.
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A JPEG whose frame header claims another size (its data then is short).
QByteArray claimingSize(QByteArray jpeg, int width, int height) {
    const int sof = jpeg.indexOf("\xFF\xC0");
    EXPECT_GT(sof, 0);
    // The frame header is a two-byte marker, a two-byte length and one byte of precision, so the
    // height starts at offset 5 and the width at 7, high byte first.
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

TEST(Photo, BadInputGivesItsProblem) {
    const QByteArray small = encode(quadrants(64, 48), "JPEG");
    const QByteArray portrait = bytes("grace_hopper_512x512.jpg");
    QByteArray huge = small;
    huge.resize(kMaxPictureFileBytes + 1);
    const struct {
        const char* name;
        QByteArray bytes;
        PhotoProblem problem;
    } cases[] = {
        {"NoBytes", QByteArray(), PhotoProblem::NotAPicture},
        {"Text", QByteArray("just some words, not a picture"), PhotoProblem::NotAPicture},
        {"TruncatedJpeg", portrait.left(portrait.size() / 2), PhotoProblem::Truncated},
        {"HeaderOnlyPng", encode(quadrants(64, 48), "PNG").left(40), PhotoProblem::Truncated},
        {"Over50Megapixels", claimingSize(small, 10000, 5001), PhotoProblem::TooManyPixels},
        {"Under50MegapixelsButShort", claimingSize(small, 10000, 4999), PhotoProblem::Damaged},
        {"PngOver50Megapixels", testutil::makeLargePlainPng(10001, 5000), PhotoProblem::TooManyPixels},
        {"PngSideTooLong", testutil::makeLargePlainPng(kMaxPictureSide + 1, 10), PhotoProblem::SideTooLong},
        {"OverTheFileLimit", huge, PhotoProblem::TooManyBytes},
    };
    for (const auto& c : cases) {
        const PhotoLoad load = loadPhoto(c.bytes);
        EXPECT_EQ(load.problem, c.problem) << c.name;
        EXPECT_TRUE(load.photo.isNull()) << c.name;
        EXPECT_FALSE(photoProblemText(c.problem).isEmpty());
        EXPECT_FALSE(photoProblemTextZh(c.problem).isEmpty());
        // The same answer from the finder, with no faces.
        const FoundFaces found = findFacesInPhoto(c.bytes);
        EXPECT_EQ(found.problem, c.problem) << c.name;
        EXPECT_TRUE(found.faces.empty()) << c.name;
    }
}

// Whatever the photo check lets through, the decoder decodes: a valid 45 MP
// PNG and a long thin one open (they were "damaged" when the two disagreed).
TEST(Photo, PhotosWithinTheLimitsOpen) {
    for (const QSize size : {QSize(9000, 5000), QSize(20000, 100)}) {
        const PhotoLoad load = loadPhoto(testutil::makeLargePlainPng(size.width(), size.height()));
        EXPECT_EQ(load.problem, PhotoProblem::None) << size.width() << " x " << size.height();
        EXPECT_EQ(load.photo.size, size);
        ASSERT_FALSE(load.photo.isNull());
        const QPoint first = load.photo.toImage(QRectF(0, 0, 1, 1)).topLeft().toPoint();
        EXPECT_EQ(load.photo.image.pixelColor(first), QColor(Qt::white));
    }
    // The message names the limit it was refused for.
    EXPECT_TRUE(photoProblemTextZh(PhotoProblem::TooManyPixels).contains(QStringLiteral("5000 万像素")));
    EXPECT_TRUE(photoProblemText(PhotoProblem::SideTooLong).contains(QString::number(kMaxPictureSide)));
}

TEST(Photo, AFileAboveTheLimitIsNotRead) {
    testutil::SandboxDir dir;
    const auto path = dir / "big.jpg";
    {
        std::ofstream f(path, std::ios::binary);
        f << "\xFF\xD8\xFF";
    }
    std::filesystem::resize_file(path, kMaxPictureFileBytes + 1);  // sparse: nothing is written
    const PhotoFile file = readPhotoFile(path);
    EXPECT_EQ(file.problem, PhotoProblem::TooManyBytes);
    EXPECT_TRUE(file.bytes.isEmpty());
    EXPECT_EQ(readPhotoFile(dir / "missing.jpg").problem, PhotoProblem::Unreadable);
    const auto empty = dir.write("empty.jpg", QByteArray());
    EXPECT_EQ(readPhotoFile(empty).problem, PhotoProblem::NotAPicture);
}

TEST(Photo, KindsThatDecode) {
    QImage withAlpha(40, 30, QImage::Format_ARGB32);
    withAlpha.fill(QColor(10, 200, 10, 100));
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(90);

    const PhotoLoad alpha = loadPhoto(encode(withAlpha, "PNG"));
    ASSERT_EQ(alpha.problem, PhotoProblem::None);
    EXPECT_EQ(qAlpha(alpha.photo.image.pixel(5, 5)), 100);

    const PhotoLoad tiny = loadPhoto(encode(quadrants(10, 10), "PNG"));
    ASSERT_EQ(tiny.problem, PhotoProblem::None);
    EXPECT_EQ(tiny.photo.size, QSize(10, 10));
    // A picture this small gives an empty list rather than a failure.
    EXPECT_TRUE(findFaces(tiny.photo).empty());

    const PhotoLoad greyJpeg = loadPhoto(encode(grey, "JPEG"));
    ASSERT_EQ(greyJpeg.problem, PhotoProblem::None);
    const QRgb g = greyJpeg.photo.image.pixel(20, 15);
    EXPECT_NEAR(qRed(g), 90, 2);
    EXPECT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g));

    // Made by another program with Adobe's inverted inks: red stays red.
    const PhotoLoad cmyk = loadPhoto(bytes("cmyk.jpg"));
    ASSERT_EQ(cmyk.problem, PhotoProblem::None);
    EXPECT_EQ(cmyk.photo.size, QSize(48, 32));
    const QRgb red = cmyk.photo.image.pixel(24, 16);
    EXPECT_GT(qRed(red), 220);
    EXPECT_LT(qGreen(red), 40);
    EXPECT_LT(qBlue(red), 40);
}

// Qt's own JPEG reader turns pictures by their EXIF orientation too: every
// orientation, in either byte order, shows what it shows.
TEST(Photo, ExifOrientationShowsThePictureUpright) {
    // The sides differ so that a quarter turn shows in the size too, and quality 100 keeps the
    // JPEG's own losses small.
    const QByteArray plain = encode(quadrants(64, 32), "JPEG", 100);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool bigEndian : {true, false}) {
            const QByteArray tagged = withOrientation(plain, orientation, bigEndian);
            QBuffer buffer;
            buffer.setData(tagged);
            QImageReader reader(&buffer, "jpeg");
            // The reader ignores the orientation unless told to apply it.
            reader.setAutoTransform(true);
            const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_FALSE(expected.isNull());

            const PhotoLoad load = loadPhoto(tagged);
            ASSERT_EQ(load.problem, PhotoProblem::None) << orientation;
            // Orientations 5 to 8 include a quarter turn, which swaps width and height.
            EXPECT_EQ(load.photo.size, orientation >= 5 ? QSize(32, 64) : QSize(64, 32)) << orientation;
            EXPECT_EQ(expected.size(), load.photo.size) << orientation;
            std::string why;
            EXPECT_TRUE(testutil::fuzzyImageEqual(load.photo.image, expected, 8, &why))
                << "orientation " << orientation << (bigEndian ? " MM: " : " II: ") << why;
        }
    }
}

// Faces are found in the picture as it is shown: in a group photo whose
// EXIF says "mirrored", each face is where the mirror puts it.
TEST(Photo, FacesAreFoundInTheUprightPicture) {
    for (const auto& photo : facephotos::annotated()) {
        if (photo.file != "2008_001322.jpg") continue;
        const FoundFaces found = findFacesInPhoto(withOrientation(bytes(photo.file), 2, false));
        ASSERT_EQ(found.problem, PhotoProblem::None);
        std::vector<QRect> mirrored;
        // The mirrored left edge is the old right edge measured from the other side: in a photo
        // 500 wide, a box at x = 100 with width 50 moves to 350.
        for (const QRect& r : photo.faces)
            mirrored.emplace_back(found.photoSize.width() - r.x() - r.width(), r.y(), r.width(), r.height());
        EXPECT_EQ(facephotos::matched(mirrored, found.faces), 3);
        // Shows that the boxes really moved; otherwise faces placed symmetrically could match both
        // ways.
        EXPECT_LT(facephotos::matched(photo.faces, found.faces), 3);
    }
}

// A big JPEG is decoded only as big as needed; places stay in its pixels.
TEST(Photo, BigJpegsDecodeScaledWithPlacesInTheirOwnPixels) {
    const QByteArray jpeg = encode(quadrants(1600, 1200), "JPEG", 80);
    const PhotoLoad forFinding = loadPhoto(jpeg, PhotoScale{400'000, kMaxPicturePixels});
    ASSERT_EQ(forFinding.problem, PhotoProblem::None);
    EXPECT_EQ(forFinding.photo.image.size(), QSize(800, 600));
    EXPECT_EQ(forFinding.photo.size, QSize(1600, 1200));
    EXPECT_EQ(forFinding.photo.toImage(QRectF(100, 200, 300, 400)), QRectF(50, 100, 150, 200));

    const PhotoLoad capped = loadPhoto(jpeg, PhotoScale{kMaxPicturePixels, 500'000});
    EXPECT_EQ(capped.photo.image.size(), QSize(800, 600));
    const PhotoLoad whole = loadPhoto(jpeg);
    EXPECT_EQ(whole.photo.image.size(), QSize(1600, 1200));

    // The portrait decoded at half its size: the face in the photo's pixels.
    const QByteArray portrait = bytes("grace_hopper_512x512.jpg");
    const PhotoLoad half = loadPhoto(portrait, PhotoScale{kMaxPicturePixels, 70'000});
    ASSERT_EQ(half.photo.image.size(), QSize(256, 256));
    const auto fromHalf = findFaces(half.photo);
    const auto fromWhole = findFacesInPhoto(portrait).faces;
    ASSERT_EQ(fromHalf.size(), 1u);
    ASSERT_EQ(fromWhole.size(), 1u);
    EXPECT_GT(facephotos::iou(fromHalf.front(), fromWhole.front()), 0.8);
}

}  // namespace
