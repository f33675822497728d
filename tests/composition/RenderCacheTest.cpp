// The renderer keeps the still part of the picture stack flattened between
// frames. A frame must never show what was there before a change, nor
// differ by a single pixel from the same composition painted afresh.
#include "composition/Composition.h"
#include "composition/MemoryBudget.h"
#include "composition/Renderer.h"

#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

// Half-transparent shading, so that any difference in how pictures are
// blended over one another shows in the pixels.
QImage shaded(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, colour);
    colour.setAlpha(60);
    g.setColorAt(1, colour);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, w - 4, h - 4));
    return img;
}

// The device a view paints on: its pixel format and its resolution, which
// the captions' letters are sized by.
struct Device {
    QImage::Format format;
    int dpi;
};

// A frame as a view paints it, through the cache it keeps.
QImage frame(const Composition& c, Device d, const PictureMarks* marks, RenderCache* cache) {
    QImage img(400, 400, d.format);
    img.setDotsPerMeterX(qRound(d.dpi / 0.0254));
    img.setDotsPerMeterY(qRound(d.dpi / 0.0254));
    QPainter p(&img);
    paintComposition(p, c, img.rect(), marks, cache);
    return img;
}

// A new picture set up to show what `p` shows; it shares nothing made from
// the pixels (no turned or zoomed copy) with `p`.
PlacedPicture rebuilt(const PlacedPicture& p) {
    PlacedPicture n;
    n.setSource(p.source().copy());
    n.setZoom(p.zoomX(), p.zoomY());
    n.setFlip(p.flip());
    n.setRotateFollow(p.rotateFollow());
    n.setAngle(p.angle());
    n.moveTo(p.left(), p.top());
    n.setLayer(p.layer(), p.order());
    n.setVisible(p.visible());
    n.setOpacity(p.opacity());
    return n;
}

// The same pictures and captions, made anew and painted without a cache on
// a thread of their own, whose kept zoomed copies and caption layouts are
// its own: nothing kept from the frames under test can show in it.
QImage fresh(const Composition& c, Device d, const PictureMarks* marks) {
    QImage img;
    std::thread([&] {
        Composition copy;
        for (const auto& [id, p] : c.pictures()) copy.putPicture(id, rebuilt(*p));
        for (int i = 0; i < Composition::kCaptionCount; ++i) copy.setCaption(i, c.caption(i));
        PictureMarks newMarks;
        std::vector<PlacedPicture> markCopies;
        if (marks) {
            markCopies.reserve(marks->size());
            for (const PlacedPicture* m : *marks) newMarks.push_back(&markCopies.emplace_back(rebuilt(*m)));
        }
        img = frame(copy, d, marks ? &newMarks : nullptr, nullptr);
    }).join();
    return img;
}

struct Scene {
    Composition c;
    std::vector<int> ids;
    PlacedPicture mark;
    std::map<int, PlacedPicture> kept;  // as an undo step keeps them

    Scene() {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::magenta, Qt::darkYellow, Qt::cyan};
        for (int i = 0; i < 6; ++i)
            ids.push_back(c.addPicture(shaded(120 + 20 * i, 90 + 10 * i, colours[i]), {20 + 45 * i, 30 + 40 * i},
                                       700 + 100 * i, 900, 25 * i, static_cast<Flip>(i % 4)));
        mark.setSource(shaded(30, 30, Qt::black));
        mark.moveTo(150, 150);
        for (const auto& [id, p] : c.pictures()) kept.emplace(id, *p);
        QFont font("WenQuanYi Micro Hei");
        font.setPointSize(16);
        c.setCaption(0, {QString::fromUtf8("上面一行字 over the pictures"), font, Qt::black, QRect(20, 100, 300, 80)});
    }
};

TEST(RenderCache, FramesAfterEachChangeEqualAFreshPainting) {
    struct Case {
        const char* name;
        std::function<void(Scene&, int step)> change;
    };
    const Case cases[] = {
        {"MoveLowest", [](Scene& s, int k) { s.c.movePicture(s.ids[0], 30 + 9 * k, 40 + 5 * k); }},
        {"TurnMiddle", [](Scene& s, int k) { s.c.setAngle(s.ids[2], 10 + 35 * k); }},
        {"ZoomTop", [](Scene& s, int k) { s.c.setZoom(s.ids[5], 500 + 200 * k, 800); }},
        {"Flip", [](Scene& s, int k) { s.c.setFlip(s.ids[3], static_cast<Flip>((k + 1) % 4)); }},
        {"Hide", [](Scene& s, int k) { s.c.setVisible(s.ids[1], k % 2 != 0); }},
        {"RaiseToTop", [](Scene& s, int k) { s.c.setLayer(s.ids[k % 6], 1); }},
        {"NewPicture", [](Scene& s, int k) { s.c.setPictureSource(s.ids[2], shaded(80 + 30 * k, 60, Qt::black)); }},
        {"Remove", [](Scene& s, int k) { s.c.removePicture(s.ids[static_cast<size_t>(k)]); }},
        {"PutBackAsKept",
         [](Scene& s, int k) {
             s.c.movePicture(s.ids[1], 200, 10 * k);
             if (k % 2) s.c.putPicture(s.ids[1], s.kept.at(s.ids[1]));
         }},
        {"MarkMoves", [](Scene& s, int k) { s.mark.moveTo(100 + 30 * k, 120); }},
        {"CaptionColour",
         [](Scene& s, int k) {
             Caption c = s.c.caption(0);
             c.color = QColor(60 * k, 200, 0);
             s.c.setCaption(0, c);
         }},
        {"CaptionText",
         [](Scene& s, int k) {
             Caption c = s.c.caption(0);
             c.text += QString::number(k);
             s.c.setCaption(0, c);
         }},
    };
    const Device devices[] = {{QImage::Format_RGB32, 96}, {QImage::Format_ARGB32_Premultiplied, 96}, {QImage::Format_RGB32, 144}};
    for (const Device& d : devices) {
        for (const bool withMark : {false, true}) {
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(k.name) + (withMark ? " with a mark" : "") + " format " +
                             std::to_string(d.format) + " at " + std::to_string(d.dpi) + " dpi");
                Scene s;
                RenderCache cache;
                s.mark.setLayer(0, s.c.newOrder() - 3);  // among the pictures, with three above it
                const PictureMarks marks{&s.mark};
                const PictureMarks* m = withMark ? &marks : nullptr;
                for (int i = 0; i < 3; ++i) (void)frame(s.c, d, m, &cache);
                // A change in each of several frames in a row (as a drag
                // does), then still frames.
                for (int step = 0; step < 6; ++step) {
                    const QImage before = frame(s.c, d, m, &cache);
                    if (step < 4) k.change(s, step);
                    const QImage expected = fresh(s.c, d, m);
                    for (int again = 0; again < 3; ++again) {
                        const QImage after = frame(s.c, d, m, &cache);
                        if (again == 0 && step < 4 && (withMark || std::string(k.name) != "MarkMoves")) {
                            EXPECT_TRUE(after != before) << "step " << step;
                        }
                        ASSERT_TRUE(after == expected) << "step " << step << " frame " << again;
                    }
                }
            }
        }
    }
}

// A part of the canvas, as a view repaints after a change, shows the same
// pixels there as the whole canvas does.
TEST(RenderCache, APartPaintedAloneMatchesTheWhole) {
    Scene s;
    RenderCache cache;
    for (int i = 0; i < 3; ++i) (void)frame(s.c, {QImage::Format_RGB32, 96}, nullptr, &cache);
    s.c.movePicture(s.ids[3], 90, 90);
    const QRect part(70, 60, 150, 120);
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int i = 0; i < 3; ++i) {
        QPainter p(&img);
        paintComposition(p, s.c, part, nullptr, &cache);
    }
    const QImage whole = fresh(s.c, {QImage::Format_RGB32, 96}, nullptr);
    EXPECT_TRUE(img.copy(part) == whole.copy(part));
    EXPECT_EQ(img.pixel(10, 10), QColor(Qt::black).rgb());  // nothing painted outside the part
}

// Captions are laid out once and drawn from the kept layout: the letters
// land exactly where QPainter::drawText puts them, wrapped, broken at new
// lines and cut at the box as it cuts them.
TEST(RenderCache, CaptionsDrawAsDrawTextDraws) {
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(17);
    font.setBold(true);
    const Caption cases[] = {
        {QString::fromUtf8("本软件为免费软件，所有功能素材都是免费使用\n如果觉得喜欢，可以进入设置"), font, Qt::black,
         QRect(56, 32, 304, 104)},
        {"Latin words that wrap in a narrow box and run out of it at the bottom", font, Qt::red, QRect(10, 10, 150, 50)},
        {QString::fromUtf8("😀 表情\n\nafter a blank line\tand a tab"), font, QColor(0, 90, 0, 160), QRect(20, 200, 300, 150)},
        {"Shrunk to fit the box", font, Qt::blue, QRect(30, 300, 120, 40), true, Qt::black, 0, true},
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const Caption& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            QImage expected(400, 400, format);
            expected.fill(Qt::yellow);
            {
                QPainter p(&expected);
                p.setFont(captionPaintFont(c, p.device()));
                p.setPen(c.color);
                p.drawText(c.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextForceLeftToRight, c.text);
            }
            for (int frameNo = 0; frameNo < 2; ++frameNo) {
                QImage img(400, 400, format);
                img.fill(Qt::yellow);
                QPainter p(&img);
                paintCaption(p, c);
                p.end();
                EXPECT_TRUE(img == expected) << "frame " << frameNo;
            }
        }
    }
}

// A caption changed after a frame shows the change in the next ones, as a
// painting with nothing kept (a composition that never painted, in another
// thread, which keeps no layouts of this one's) shows it.
TEST(RenderCache, CaptionChangesShowInTheNextFrame) {
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(20);
    Composition c;
    c.addPicture(shaded(300, 300, Qt::blue), {40, 40});
    Caption first{QString::fromUtf8("上面一行字 outlined"), font, Qt::white, QRect(20, 20, 300, 90)};
    first.outlineWidth = 2;
    c.setCaption(0, first);
    c.setCaption(1, {QString::fromUtf8("下面的一行字"), font, Qt::black, QRect(30, 300, 330, 80)});
    struct Case {
        const char* name;
        std::function<void(Caption&)> change;
    };
    const Case cases[] = {
        {"Colour", [](Caption& k) { k.color = Qt::red; }},
        {"OutlineColour", [](Caption& k) { k.outlineColor = Qt::green; }},
        {"OutlineWidth", [](Caption& k) { k.outlineWidth = 4; }},
        {"Text", [](Caption& k) { k.text = QString::fromUtf8("换了的字"); }},
        {"FontSize", [](Caption& k) { k.font.setPointSize(26); }},
        {"BoxMoves", [](Caption& k) { k.box.translate(15, 40); }},
        {"BoxNarrows", [](Caption& k) { k.box.setWidth(120); }},
        {"Fit", [](Caption& k) {
             k.box.setHeight(30);
             k.fit = true;
         }},
    };
    RenderCache cache;
    const auto view = [&] { return renderComposition(c, {400, 400}, nullptr, &cache); };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < 2; ++i) (void)view();
        const QImage before = view();
        Caption changed = c.caption(0);
        k.change(changed);
        c.setCaption(0, changed);
        const QImage after = view();
        EXPECT_TRUE(after != before);
        const QImage elsewhere = fresh(c, {QImage::Format_RGB32, 96}, nullptr);
        for (int again = 0; again < 3; ++again) EXPECT_TRUE(view() == elsewhere) << "frame " << again;
        c.setCaption(0, first);
    }
}

}  // namespace

TEST(RenderCache, KeptCaptionsStayWithinTheirShareOfMemory) {
    // 64 MB in all: a megabyte for laid-out captions, fewer than two of
    // these (each a fitted box outlined wide at 1024, its outline's coverage
    // kept with it). Kept by number alone, sixteen would be held.
    const std::int64_t budget = memory::budget();
    memory::setBudget(std::int64_t(64) << 20);
    const std::int64_t limit = keptCaptionByteLimit();
    ASSERT_EQ(limit, std::int64_t(1) << 20);
    QImage picture(1024, 1024, QImage::Format_RGB32);
    const auto draw = [&](int i) {
        Caption c{QStringLiteral("a kept caption, number %1").arg(i), QFont(QStringLiteral("DejaVu Sans")), Qt::white,
                  QRect(0, 0, 400, 200)};
        c.outlineWidth = 10;
        c.fit = true;
        QPainter p(&picture);
        p.scale(1024 / 400.0, 1024 / 400.0);
        paintCaption(p, c);
    };
    const std::int64_t before = keptCaptionBytes();
    std::int64_t most = 0;
    for (int i = 0; i < 20; ++i) {
        draw(i);
        most = std::max(most, keptCaptionBytes());
    }
    EXPECT_GT(most, before);
    EXPECT_LE(most, limit);
    // Another thread's kept captions go with it.
    std::thread other([&] { draw(99); });
    other.join();
    EXPECT_LE(keptCaptionBytes(), most);
    memory::setBudget(budget);
    draw(100);
    EXPECT_GT(keptCaptionBytes(), most) << "with room, it keeps more";
}
