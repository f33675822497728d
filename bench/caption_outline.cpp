// What an outline adds to a caption: 200 varied scenes (each its own text,
// size, box and fit), their two white captions drawn over a photo at
// 400 x 400 plain and with a 2 px black outline. A warm-up set of other
// scenes is drawn first, as a running composer has drawn others before.
//   caption_plain_ms       one scene's captions without outlines (median of
//                          5 runs)
//   caption_outlined_ms    the same captions outlined
//   scene_outlined_ms      one whole outlined scene (pictures and captions)
//   outline_over_plain     the two over each other (goal <= 1.3)
//   outline_cache_kb       what the kept glyph outlines and letters take
//                          after the runs
// And the costliest captions within the limits: both of 1,000 CJK
// characters fitted into their default boxes with the widest outline, on one
// thread, each size drawn anew (nothing kept from the one before):
//   worst_caption_<side>_ms  the two captions' picture at <side> x <side>
//                            (goal < 2000 at 2048)
#include "composition/Composition.h"
#include "composition/Defaults.h"
#include "composition/GlyphOutlines.h"
#include "composition/Renderer.h"
#include "platform/Limits.h"
#include "support/Timing.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <random>
#include <vector>

namespace {

const char* const kWords[] = {"when", "the", "build", "passes", "on", "friday", "me", "waiting", "for", "tests",
                              "nobody", "asked", "but", "here", "we", "are", "again", "deploy", "coffee", "bugs",
                              "LGTM", "merge", "conflict", "fixed", "it", "works", "locally", "seriously", "why", "OK"};

struct Scene {
    QString top, bottom;
    int size;
    QRect topBox, bottomBox;
    bool fit;
    bool cjk;
};

std::vector<Scene> scenes(unsigned seed, int count) {
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto words = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) s += QString::fromLatin1(kWords[pick(0, 29)]) + (i + 1 < n ? " " : "");
        return pick(0, 1) ? s.toUpper() : s;
    };
    std::vector<Scene> out;
    for (int i = 0; i < count; ++i) {
        Scene s;
        s.cjk = pick(0, 4) == 0;
        s.top = s.cjk ? QString::fromUtf8("我就静静地看着你").left(pick(3, 8)) : words(pick(2, 6));
        s.bottom = words(pick(1, 4));
        s.size = pick(18, 40);
        s.topBox = QRect(pick(5, 60), pick(5, 40), pick(240, 340), pick(60, 120));
        s.bottomBox = QRect(pick(5, 60), pick(290, 320), pick(240, 340), pick(60, 80));
        s.fit = pick(0, 1);
        out.push_back(s);
    }
    return out;
}

std::pair<Caption, Caption> captions(const Scene& s, int outline) {
    QFont font(s.cjk ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(s.size);
    font.setBold(true);
    Caption top{s.top, font, Qt::white, s.topBox};
    top.outlineWidth = outline;
    top.outlineColor = Qt::black;
    top.fit = s.fit;
    Caption bottom{s.bottom, font, Qt::white, s.bottomBox};
    bottom.outlineWidth = outline;
    bottom.outlineColor = Qt::black;
    bottom.fit = true;
    return {top, bottom};
}

QImage draw(const Scene& s, const QImage& photo, int outline) {
    Composition c;
    c.addPicture(photo, {0, 0});
    const auto [top, bottom] = captions(s, outline);
    c.setCaption(0, top);
    c.setCaption(1, bottom);
    return renderComposition(c);
}

// Milliseconds per scene of drawing its captions onto `canvas`.
double captionsMs(const std::vector<Scene>& set, QImage& canvas, int outline) {
    QElapsedTimer t;
    t.start();
    for (const Scene& s : set) {
        const auto [top, bottom] = captions(s, outline);
        QPainter p(&canvas);
        paintCaption(p, top);
        paintCaption(p, bottom);
    }
    return t.nsecsElapsed() / 1e6 / set.size();
}

double scenesMs(const std::vector<Scene>& set, const QImage& photo, int outline) {
    QElapsedTimer t;
    t.start();
    for (const Scene& s : set) (void)draw(s, photo, outline);
    return t.nsecsElapsed() / 1e6 / set.size();
}

// Milliseconds to draw the worst captions at `side`, its characters
// turned by `seed` so that no earlier drawing left anything of it kept.
double worstCaptionMs(int side, int seed) {
    QString text;
    for (int i = 0; i < kMaxCaptionCharacters; ++i)
        text += QChar(0x4E00 + (i * 7919 + seed * 104729) % (0x9FA5 - 0x4E00 + 1));
    Composition c;
    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        Caption caption = defaultCaption(i);
        caption.text = text;
        caption.color = Qt::white;
        caption.fit = true;
        caption.outlineWidth = kMaxOutlineWidth;
        c.setCaption(i, caption);
    }
    QElapsedTimer t;
    t.start();
    const QImage picture = renderComposition(c, QSize(side, side));
    const double ms = t.nsecsElapsed() / 1e6;
    return picture.isNull() ? -1 : ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage photo = QImage(QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/astronaut.png"))
                             .scaled(400, 400)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (photo.isNull()) return 1;
    const std::vector<Scene> warm = scenes(7, 200), timed = scenes(11, 200);
    QImage canvas = photo.convertToFormat(QImage::Format_RGB32);
    captionsMs(warm, canvas, 0);
    captionsMs(warm, canvas, 2);
    // Many short passes, plain and outlined in turn, and their medians: a
    // pass takes about 10 ms, and a shared machine's hiccups would otherwise
    // swing the ratio by a fifth from run to run.
    std::vector<double> plain, outlined, whole;
    for (int i = 0; i < 25; ++i) {
        plain.push_back(captionsMs(timed, canvas, 0));
        outlined.push_back(captionsMs(timed, canvas, 2));
        if (i % 5 == 0) whole.push_back(scenesMs(timed, photo, 2));
    }
    const double p = median(plain), o = median(outlined);
    std::printf("caption_plain_ms: %.4f\n", p);
    std::printf("caption_outlined_ms: %.4f\n", o);
    std::printf("scene_outlined_ms: %.3f\n", median(whole));
    std::printf("outline_over_plain: %.2f (goal <= 1.3)\n", o / p);
    std::printf("outline_cache_kb: %lld\n", static_cast<long long>(glyphoutlines::bytesKept() / 1024));
    std::fflush(stdout);
    int seed = 1;
    for (const int side : {400, 1024, 2048}) {
        const double ms = worstCaptionMs(side, seed++);
        if (side == 2048) std::printf("worst_caption_%d_ms: %.1f (goal < 2000)\n", side, ms);
        else std::printf("worst_caption_%d_ms: %.1f\n", side, ms);
        std::fflush(stdout);
    }
    return 0;
}
