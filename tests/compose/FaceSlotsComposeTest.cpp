// Faces a scene leaves without a place go into the body's heads: found in
// the picture, named by "slot", given by a template file, followed through
// a moving body's frames in the GIF.
#include "Composer.h"
#include "SceneRoundTrip.h"
#include "composition/DrawnBodies.h"
#include "export/GifEncoder.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A face: a disc of one colour in a transparent margin.
QByteArray disc(QColor colour) {
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(20, 20, 160, 160));
    p.end();
    return testutil::pngBytes(img);
}

// A head of a body laid at 1:1 with its top-left corner at the canvas's
// (0, 0), on the canvas.
QPoint at(const drawn::Head& h) { return QPoint(int(std::lround(h.x)), int(std::lround(h.y))); }

// Each scene, its slots too, is checked to survive the scene JSON's round trip.
ComposedScene compose(const Composer& composer, const PictureSource& source, const QString& faces, const char* format = "png") {
    const QByteArray json =
        QStringLiteral(R"({"body": {"file": "body.png", "x": 0, "y": 0, "zoom": 1}, "faces": [%1], "format": "%2"})")
            .arg(faces, QLatin1String(format))
            .toUtf8();
    expectRoundTrip(json);
    return composer.compose(json, source);
}

QImage picture(const ComposedScene& s) {
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message.toStdString());
    return s.ok() ? decodePicture(s->bytes) : QImage();
}

TEST(FaceSlotsInScenes, FacesWithoutAPlaceGoIntoTheHeads) {
    const drawn::Head left{110, 100, 90, 84}, right{290, 110, 120, 110};
    MemoryPictures pictures;
    pictures.add("body.png", testutil::pngBytes(drawn::draw({400, 400, {left, right}})));
    pictures.add("red.png", disc(Qt::red));
    pictures.add("green.png", disc(Qt::green));
    const Composer composer;

    // In order of size: the larger head first.
    QImage made = picture(compose(composer, pictures, R"({"file": "red.png"}, {"file": "green.png"})"));
    EXPECT_EQ(made.pixelColor(at(right)), QColor(Qt::red));
    EXPECT_EQ(made.pixelColor(at(left)), QColor(Qt::green));
    // The face covers the head to its outline.
    EXPECT_EQ(made.pixelColor(at(right) + QPoint(int(right.width / 2) - 6, 0)), QColor(Qt::red));
    EXPECT_EQ(made.pixelColor(at(right) - QPoint(0, int(right.height / 2) - 6)), QColor(Qt::red));

    // A named slot; a place given by hand wins over it.
    made = picture(compose(composer, pictures, R"({"file": "red.png", "slot": 1}, {"file": "green.png"})"));
    EXPECT_EQ(made.pixelColor(at(left)), QColor(Qt::red));
    EXPECT_EQ(made.pixelColor(at(right)), QColor(Qt::green));
    made = picture(compose(composer, pictures, R"({"file": "red.png", "slot": 1, "x": 300, "y": 300, "zoom": 0.2})"));
    EXPECT_NE(made.pixelColor(at(left)), QColor(Qt::red));
    EXPECT_EQ(made.pixelColor(320, 320), QColor(Qt::red));

    // A third face finds every slot taken: the place a click gives.
    made = picture(compose(composer, pictures, R"({"file": "red.png"}, {"file": "red.png"}, {"file": "green.png", "zoom": 0.3})"));
    EXPECT_EQ(made.pixelColor(19 + 30, 19 + 30), QColor(Qt::green));

    const ComposedScene bad = compose(composer, pictures, R"({"file": "red.png", "slot": 2})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ComposeErrorKind::BadScene);
    EXPECT_TRUE(bad.error().message.contains("faces[0].slot: the body has 2 face slots")) << bad.error().message.toStdString();
}

TEST(FaceSlotsInScenes, ATemplateBesideTheBodyGivesItsSlotsAndLayer) {
    testutil::SandboxDir dir;
    const drawn::Head head{200, 120, 130, 120};
    dir.write("body.png", testutil::pngBytes(drawn::draw({400, 400, {head}})));
    dir.write("red.png", disc(Qt::red));
    // The template puts the face under the body: it shows
    // through the see-through head and the outline lies over it.
    dir.write("body.json", R"({"name": "试", "slots": [{"x": 200, "y": 120, "width": 150, "height": 140, "under": true}]})");
    const FolderPictures folder(dir.path());
    const Composer composer;
    const QImage made = picture(compose(composer, folder, R"({"file": "red.png"})"));
    EXPECT_EQ(made.pixelColor(at(head)), QColor(Qt::red));
    const QColor outline = made.pixelColor(at(head) + QPoint(int(head.width / 2), 0));
    EXPECT_LT(outline.red(), 90) << "the body's outline over the face";

    // A template that is refused leaves the slots found in the body.
    dir.write("body.json", R"({"slots": "everywhere"})");
    const QImage found = picture(Composer().compose(
        QByteArray(R"({"body": {"file": "body.png", "x": 0, "y": 0, "zoom": 1}, "faces": [{"file": "red.png"}], "format": "png"})"),
        folder));
    EXPECT_EQ(found.pixelColor(at(head)), QColor(Qt::red));
    EXPECT_EQ(found.pixelColor(at(head) + QPoint(int(head.width / 2) - 6, 0)), QColor(Qt::red));
}

TEST(FaceSlotsInScenes, AFaceRidesAMovingBodyInTheGif) {
    std::vector<drawn::Head> heads;
    std::vector<QImage> frames;
    for (int f = 0; f < 6; ++f) {
        heads.push_back({120.0 + 30 * f, 110.0 + (f % 2) * 16, 110, 100});
        frames.push_back(drawn::draw({400, 400, {heads.back()}}));
    }
    gifout::Animation a;
    a.width = 400;
    a.height = 400;
    a.frame = [&frames](int k) { return frames[size_t(k)]; };
    a.delaysMs = std::vector<int>(6, 100);
    a.keepTransparency = true;
    MemoryPictures pictures;
    pictures.add("body.png", gifout::encode(a));
    pictures.add("red.png", disc(Qt::red));
    const ComposedScene made = compose(Composer(), pictures, R"({"file": "red.png"})", "gif");
    ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
    const gif::Decoded out = gif::decode(made->bytes);
    ASSERT_EQ(out.frames.size(), 6u);
    for (size_t f = 0; f < 6; ++f) {
        const QColor c = out.frames[f].pixelColor(at(heads[f]));
        EXPECT_TRUE(c.red() > 200 && c.green() < 60) << "frame " << f << " " << c.name().toStdString();
        // Where the head was a frame before, the face is gone with it.
        if (f > 0) {
            const QColor was = out.frames[f].pixelColor(at(heads[f - 1]) - QPoint(int(heads[f].width / 2) - 4, 0));
            EXPECT_FALSE(was.red() > 200 && was.green() < 60) << "frame " << f;
        }
    }
}

}  // namespace
