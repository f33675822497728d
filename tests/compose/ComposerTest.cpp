// The composer library called in-process, as a web service calls it: JSON
// scenes in, encoded pictures or typed errors out, from several threads.
#include "Composer.h"
#include "composition/MemoryBudget.h"
#include "SceneRoundTrip.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Adds the outer braces and the PNG format to a scene's members. The format follows a comma, so
// inner must not be empty. PNG keeps pixels exact, which the colour and whole-picture comparisons
// in these tests need.
QByteArray pngScene(const QString& inner) { return ("{" + inner + R"(, "format": "png"})").toUtf8(); }

// Each scene is checked on its way in to survive the scene JSON's round trip.
ComposedScene compose(const Composer& composer, const QByteArray& json, const PictureSource& pictures) {
    expectRoundTrip(json);
    return composer.compose(json, pictures);
}

QImage made(const ComposedScene& s) {
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message.toStdString());
    return s.ok() ? decodePicture(s->bytes) : QImage();
}

TEST(Composer, MakesAPictureFromJsonAndPicturesInMemory) {
    MemoryPictures pictures;
    pictures.add("face", testutil::makePng(40, 40, Qt::red));
    const Composer composer;
    const QImage picture = made(compose(composer,
        pngScene(R"("faces": [{"file": "face", "x": 100, "y": 50, "zoom": 1}], "top": {"text": "田", "box": [300, 300, 90, 90], "color": "#0000ff"})"),
        pictures));
    ASSERT_EQ(picture.size(), QSize(400, 400));
    EXPECT_EQ(picture.pixelColor(120, 70), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(20, 20), QColor(Qt::white));
    // The caption is there, in its colour.
    bool blue = false;
    for (int y = 300; y < 390 && !blue; ++y)
        for (int x = 300; x < 390 && !blue; ++x) blue = picture.pixelColor(x, y).blue() > 200 && picture.pixelColor(x, y).red() < 60;
    EXPECT_TRUE(blue);
    // JPEG when the output's name says so and no format is given.
    const ComposedScene jpeg = compose(composer, QByteArray(R"({"faces": [{"file": "face"}], "output": "a.jpg"})"), pictures);
    ASSERT_TRUE(jpeg.ok());
    EXPECT_EQ(jpeg->format, OutputFormat::Jpeg);
    EXPECT_TRUE(jpeg->bytes.startsWith("\xff\xd8"));
}

TEST(Composer, EachFailureHasItsKind) {
    testutil::SandboxDir box;
    box.write("notes.txt", "no picture here");
    box.write("face.png", testutil::makePng(10, 10, Qt::red));
    const FolderPictures folder(box.path());
    MemoryPictures memory;
    memory.add("junk", "GIF89a but not really");
    struct Case {
        const char* name;
        QByteArray scene;
        const PictureSource* source;
        ComposeErrorKind kind;
        const char* says;
    };
    const Case cases[] = {
        {"malformed JSON", "{\"faces\": [", &folder, ComposeErrorKind::BadScene, "malformed JSON"},
        {"bad value", R"({"faces": [{"file": "face.png", "zoom": -1}]})", &folder, ComposeErrorKind::BadScene, "zoom"},
        {"missing file", R"({"body": {"file": "gone.png"}})", &folder, ComposeErrorKind::MissingPicture, "gone.png"},
        {"a folder", R"({"body": {"file": "."}})", &folder, ComposeErrorKind::MissingPicture, "not a file"},
        {"not given", R"({"body": {"file": "face"}})", &memory, ComposeErrorKind::MissingPicture, "face"},
        {"text file", R"({"body": {"file": "notes.txt"}})", &folder, ComposeErrorKind::NotAPicture, "notes.txt"},
        {"junk bytes", R"({"faces": [{"file": "junk"}]})", &memory, ComposeErrorKind::NotAPicture, "junk"},
    };
    const Composer composer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposedScene s = compose(composer, c.scene, *c.source);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().kind, c.kind);
        EXPECT_TRUE(s.error().message.contains(QLatin1String(c.says))) << s.error().message.toStdString();
    }
}

TEST(Composer, APictureIsTakenAsItIsNowNotAsItWasDecodedBefore) {
    // Kept decodings are named by what the picture is: a file that changed,
    // or other bytes under the same name, are decoded anew.
    testutil::SandboxDir box;
    const Composer composer;
    const QByteArray scene = pngScene(R"("faces": [{"file": "face.png", "x": 0, "y": 0}])");
    box.write("face.png", testutil::makePng(50, 50, Qt::red));
    EXPECT_EQ(made(compose(composer, scene, FolderPictures(box.path()))).pixelColor(10, 10), QColor(Qt::red));
    box.write("face.png", testutil::makePng(50, 51, Qt::blue));
    EXPECT_EQ(made(compose(composer, scene, FolderPictures(box.path()))).pixelColor(10, 10), QColor(Qt::blue));

    for (const QColor colour : {QColor(Qt::green), QColor(Qt::yellow)}) {
        MemoryPictures memory;
        memory.add("face.png", testutil::makePng(50, 50, colour));
        EXPECT_EQ(made(compose(composer, scene, memory)).pixelColor(10, 10), colour);
    }
}

TEST(Composer, ConcurrentCallsMakeWhatEachWouldMakeAlone) {
    // The caches are shared by every call: threads asking for the same
    // pictures at other places, zooms, angles and captions must each get
    // their own scene.
    MemoryPictures pictures;
    pictures.add("body", testutil::makePng(300, 200, Qt::darkGreen, true));
    pictures.add("face", testutil::makePng(120, 120, Qt::red, true));
    std::vector<QByteArray> scenes;
    for (int i = 0; i < 12; ++i) {
        scenes.push_back(pngScene(QStringLiteral(R"("body": {"file": "body"}, "faces": [{"file": "face", "x": %1, "y": %2,
            "zoom": %3, "angle": %4}], "top": {"text": "第%5张 😂", "outline": {"width": %6}}, "width": %7, "height": 300)")
                                      .arg(10 * (i % 4))
                                      .arg(20 * (i % 3))
                                      .arg(0.5 + 0.25 * (i % 2))
                                      .arg(15 * (i % 3))
                                      .arg(i)
                                      .arg(i % 3)
                                      .arg(i % 5 == 0 ? 400 : 300)));
    }
    std::vector<QImage> alone;
    for (const QByteArray& s : scenes) alone.push_back(made(compose(Composer(), s, pictures)));

    const Composer shared;
    std::vector<std::future<std::vector<QImage>>> threads;
    const int nThreads = 4;
    for (int t = 0; t < nThreads; ++t) {
        threads.push_back(std::async(std::launch::async, [&, t] {
            std::vector<QImage> got;
            for (size_t i = 0; i < scenes.size(); ++i) got.push_back(made(shared.compose(scenes[(i + size_t(t) * 5) % scenes.size()], pictures)));
            return got;
        }));
    }
    for (int t = 0; t < nThreads; ++t) {
        const std::vector<QImage> got = threads[size_t(t)].get();
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "thread " << t << " scene " << (i + size_t(t) * 5) % scenes.size());
            EXPECT_EQ(got[i], alone[(i + size_t(t) * 5) % scenes.size()]);
        }
    }
}

TEST(Composer, ScenesBeyondTheLimitsAreRefusedNamingTheLimit) {
    MemoryPictures pictures;
    pictures.add("face", testutil::makePng(100, 100, Qt::red));
    pictures.add("big", testutil::makePng(1000, 1000, Qt::blue));
    const auto faces = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i) list << R"({"file": "face", "x": 0, "y": 0})";
        return "[" + list.join(',') + "]";
    };
    const QString a1000 = QString(1000, 'a');
    struct Case {
        const char* name;
        QString scene;
        const char* says;  // null: made
    };
    const Case cases[] = {
        {"caption of 1001 characters", R"("top": {"text": ")" + a1000 + R"(a"})", "top.text: holds 1001 characters; a caption may hold at most 1000"},
        {"caption as a text", R"("bottom": ")" + a1000 + R"(a")", "bottom: holds 1001 characters"},
        {"1000 characters, an emoji one of them", R"("top": {"text": ")" + a1000.left(999) + R"(😂", "fit": true})", nullptr},
        {"65 pictures", R"("body": {"file": "face"}, "faces": )" + faces(64), "65 pictures; a scene may hold at most 64"},
        {"64 pictures", R"("body": {"file": "face"}, "faces": )" + faces(63), nullptr},
        {"zoom beyond the drawn area", R"("faces": [{"file": "face"}, {"file": "big", "zoom": 4.2}])",
         "faces[1]: its zoom makes it 4200 x 4200 pixels; a picture may be drawn at most 16777216 pixels large"},
        {"zoom on one axis", R"("body": {"file": "big", "zoomX": 20, "zoomY": 1})", "body: its zoom makes it 20000 x 1000"},
        {"zoom just within", R"("body": {"file": "big", "zoom": 4.096})", nullptr},
    };
    const Composer composer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposedScene made = compose(composer, pngScene(c.scene), pictures);
        if (!c.says) {
            EXPECT_TRUE(made.ok()) << made.error().message.toStdString();
            continue;
        }
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().kind, ComposeErrorKind::BadScene);
        EXPECT_TRUE(made.error().message.contains(QString::fromUtf8(c.says))) << made.error().message.toStdString();
    }
}

TEST(Composer, ACaptionLiesAtItsBoxsLeftOrInItsMiddle) {
    const MemoryPictures pictures;
    const Composer composer;
    struct Case {
        const char* name;
        const char* looks;  // the caption's keys beside its text and box
        bool centred;
    };
    const Case cases[] = {
        {"left when not said", R"("color": "#000000")", false},
        {"left", R"("color": "#000000", "align": "left")", false},
        {"left with an edge", R"("color": "#000000", "outline": {"color": "#ff0000", "width": 1})", false},
        {"centred", R"("color": "#000000", "align": "center")", true},
        {"centred with an edge", R"("color": "#000000", "outline": {"color": "#ff0000", "width": 1}, "align": "center")", true},
        {"centred and fitted", R"("color": "#000000", "fit": true, "size": 40, "align": "center")", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two lines of different widths: each is placed on its own.
        const QImage picture = made(compose(composer,
            pngScene(QStringLiteral(R"("top": {"text": "田\n田田田", "box": [50, 100, 300, 120], %1})").arg(c.looks)), pictures));
        ASSERT_FALSE(picture.isNull());
        // Each run of rows with letters is a line: its letters' left and right.
        std::vector<std::pair<int, int>> lines;
        bool inLine = false;
        for (int y = 100; y < 220; ++y) {
            int left = 400, right = -1;
            for (int x = 0; x < 400; ++x)
                if (qGray(picture.pixel(x, y)) < 128) left = std::min(left, x), right = std::max(right, x);
            if (right < 0) {
                inLine = false;
                continue;
            }
            if (!inLine) lines.emplace_back(left, right);
            inLine = true;
            lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_GT(lines[1].second - lines[1].first, 2 * (lines[0].second - lines[0].first));
        for (const auto& [left, right] : lines) {
            if (c.centred) EXPECT_NEAR((left + right) / 2.0, 200, 4) << left << ".." << right;
            else EXPECT_LE(left, 58);
        }
    }
    const ComposedScene bad = compose(composer, pngScene(R"("top": {"text": "田", "align": "right"})"), pictures);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "scene.top.align: must be \"left\" or \"center\"");
}

TEST(Composer, LeftOutPlacesAndZoomsAreThoseOfAClickInTheProgram) {
    // A body click places the body at (20, 20) of the box at 650 per-mille,
    // a face click the face there at 300: the canvas's (19, 19).
    MemoryPictures pictures;
    pictures.add("body", testutil::makePng(400, 500, Qt::green));
    pictures.add("face", testutil::makePng(100, 100, Qt::red));
    const Composer composer;
    const QImage leftOut = made(compose(composer, pngScene(R"("body": {"file": "body"}, "faces": [{"file": "face"}])"), pictures));
    const QImage given = made(compose(composer,
        pngScene(R"("body": {"file": "body", "x": 19, "y": 19, "zoom": 0.65}, "faces": [{"file": "face", "x": 19, "y": 19, "zoom": 0.3}])"),
        pictures));
    EXPECT_EQ(leftOut, given);
    // The whole body (260 x 325) shows, the face over its corner.
    EXPECT_EQ(leftOut.pixelColor(25, 25), QColor(Qt::red));
    EXPECT_EQ(leftOut.pixelColor(45, 45), QColor(Qt::red));
    EXPECT_EQ(leftOut.pixelColor(60, 60), QColor(Qt::green));
    EXPECT_EQ(leftOut.pixelColor(270, 335), QColor(Qt::green));
    EXPECT_EQ(leftOut.pixelColor(290, 355), QColor(Qt::white));
    // A zoom given for one axis keeps the other's default.
    const QImage oneAxis = made(compose(composer, pngScene(R"("faces": [{"file": "face", "zoomX": 1}])"), pictures));
    EXPECT_EQ(oneAxis.pixelColor(110, 40), QColor(Qt::red));
    EXPECT_EQ(oneAxis.pixelColor(40, 60), QColor(Qt::white));
}

// An emoji shown far bigger than the emoji font's own pictures (at the
// largest sizes of a big caption) is drawn from a smaller picture of it,
// stretched: the same emoji in the same place as at the canvas's size.
TEST(Composer, AnEmojiShownHugeIsWhereAndAsItIsAtTheCanvasSize) {
    MemoryPictures pictures;
    const Composer composer;
    // The colourful pixels of a picture shrunk to the canvas's size: how
    // many, and their centre.
    const auto colourful = [](const QImage& picture) {
        const QImage img = picture.scaled(400, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int n = 0;
        QPointF sum;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80) {
                    ++n;
                    sum += QPointF(x, y);
                }
            }
        return std::pair(n, n ? sum / n : QPointF());
    };
    const auto scene = [](int side) {
        return QStringLiteral(R"({"top": {"text": "😂", "size": 250, "box": [60, 40, 300, 330]},
            "width": %1, "height": %1, "format": "jpeg"})").arg(side).toUtf8();
    };
    const auto [atCanvas, centre] = colourful(made(compose(composer, scene(400), pictures)));
    const auto [huge, hugeCentre] = colourful(made(compose(composer, scene(5000), pictures)));
    ASSERT_GT(atCanvas, 10000);
    EXPECT_NEAR(huge, atCanvas, atCanvas / 20);
    EXPECT_LT(std::hypot(hugeCentre.x() - centre.x(), hugeCentre.y() - centre.y()), 3)
        << hugeCentre.x() << "," << hugeCentre.y() << " vs " << centre.x() << "," << centre.y();
}

}  // namespace

TEST(Composer, AScenePartOfACircleWaitingForMemoryIsMadeAgain) {
    // 32 MB of 64 for scenes. Another scene holds 14 MB and, once this one
    // holds the 15 MB its 2000 x 2000 picture decodes to, waits for 16 MB
    // more; this one then waits for the 16 MB its 2048 canvas takes. Each
    // waits for the other: this one gives its memory up so that the other
    // goes on, and is made again once that one is done, not refused.
    using namespace std::chrono_literals;
    const std::int64_t budget = memory::budget();
    memory::setBudget(std::int64_t(64) << 20);
    constexpr std::int64_t kMb = std::int64_t(1) << 20;
    MemoryPictures pictures;
    pictures.add("big", testutil::makePng(2000, 2000, Qt::red));
    std::promise<void> holding;
    memory::Verdict other = memory::Verdict::Busy;
    std::thread t([&] {
        const memory::SceneScope scene;
        ASSERT_EQ(memory::reserve(14 * kMb), memory::Verdict::Fits);
        holding.set_value();
        // Its 14 MB and the picture's 15.3 (4 x 2000 x 2000 bytes); given
        // up after a while, so that a composer that never reserves fails
        // the test rather than hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (memory::heldByScenes() < 29 * kMb && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        other = memory::reserve(16 * kMb, 10s, [] { return false; });
        std::this_thread::sleep_for(100ms);
    });
    holding.get_future().wait();
    const Composer composer;
    const ComposedScene scene =
        compose(composer, QByteArray(R"({"body": {"file": "big", "zoom": 0.2}, "width": 2048, "height": 2048})"), pictures);
    t.join();
    EXPECT_EQ(other, memory::Verdict::Fits);
    EXPECT_EQ(made(scene).size(), QSize(2048, 2048));
    EXPECT_EQ(memory::heldByScenes(), 0);
    memory::setBudget(budget);
}
