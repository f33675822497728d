// The same scene gives the same pixels whatever was drawn before it and on
// whichever thread: a picture's bytes (and a service's ETag) depend on the
// scene alone.
#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Scene {
    QString text;
    int pixelSize;
    int outline;
    bool fit;
    QRect box;
};

QImage draw(const Scene& k) {
    const QString& text = k.text;
    const int pixelSize = k.pixelSize, outline = k.outline;
    const bool fit = k.fit;
    const QRect& box = k.box;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    Composition c;
    QImage ground(300, 300, QImage::Format_ARGB32_Premultiplied);
    ground.fill(QColor(90, 140, 200));
    c.addPicture(ground, {50, 50});
    Caption top{text, font, Qt::white, box};
    top.outlineWidth = outline;
    top.outlineColor = Qt::black;
    top.fit = fit;
    c.setCaption(0, top);
    Caption bottom{text.left(9), font, Qt::black, QRect(30, 320, 340, 70)};
    bottom.fit = true;
    bottom.outlineWidth = outline / 2;
    bottom.outlineColor = Qt::yellow;
    c.setCaption(1, bottom);
    return renderComposition(c);
}

}  // namespace

TEST(CaptionDeterminism, ScenesDrawnInAnyOrderOnAnyThreadGiveTheSamePixels) {
    const QString texts[] = {QStringLiteral("WHEN THE BUILD PASSES"), QStringLiteral("me, waiting for the tests"),
                             QStringLiteral("Quick brown fox jumps, AVAWAY!")};
    const int sizes[] = {22, 31, 48};
    // Thin edges are kept glyph by glyph, wide ones drawn from the distance
    // to the letters.
    const int outlines[] = {0, 2, 5, 14};
    const QRect boxes[] = {QRect(20, 10, 360, 110), QRect(45, 30, 170, 60)};
    std::vector<Scene> scenes;
    for (const QString& t : texts)
        for (int s : sizes)
            for (int o : outlines)
                for (const QRect& b : boxes) scenes.push_back({t, s, o, s != 31, b});

    // Each of four threads draws every scene twice, each in its own order.
    constexpr int kThreads = 4;
    std::vector<std::vector<QImage>> drawn(kThreads, std::vector<QImage>(scenes.size() * 2));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<size_t> order;
            for (size_t i = 0; i < scenes.size() * 2; ++i) order.push_back(i);
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t + 1)));
            for (size_t i : order) drawn[t][i] = draw(scenes[i % scenes.size()]);
        });
    }
    for (std::thread& th : threads) th.join();
    int differing = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const QImage& first = drawn[0][i];
        ASSERT_FALSE(first.isNull());
        for (int t = 0; t < kThreads; ++t)
            for (size_t again : {i, i + scenes.size()}) differing += drawn[t][again] != first;
    }
    EXPECT_EQ(differing, 0) << "of " << scenes.size() * 2 * kThreads << " pictures";
    // The outline shows: an outlined scene differs from its plain one.
    EXPECT_NE(drawn[0][0], drawn[0][2]);
}
