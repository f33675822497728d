// Draws the online windows' built-in pictures into a folder:
//   pay_wechat.png, pay_qq.png, pay_alipay.png  1070 x 1070 sample payment codes
//   statement.png                               400 x 400, SettingsWindow's start picture
//   notice_background.png                       1085 x 647, NoticeWindow
//   notice_frame_NN.png                         300 x 200 frames of NoticeWindow's animation
//   update_background.png                       731 x 469, UpdateWindow
// The codes only look like QR codes: they encode nothing and say so.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Turns the UTF-8 bytes of a literal into a QString. The Chinese captions go through here, so they
// come out right only while this source is kept and compiled as UTF-8.
QString u(const char* s) { return QString::fromUtf8(s); }

// Sizes are in pixels, not points, so text keeps its place in the fixed layouts whatever the
// screen's resolution. If the family is not installed, Qt picks another one and the text in the
// pictures changes.
QFont font(int pixelSize, bool bold = false) {
    QFont f(u("WenQuanYi Micro Hei"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// One sample code: the file it is saved as, the name in its header, the colour of header and
// badge, and the seed that picks its pattern. Two services with one seed would get the same
// modules. The pointers refer to string literals, so nothing is freed.
struct Service {
    const char* file;
    const char* name;
    QColor colour;
    uint32_t seed;
};

// A QR-like pattern: three finder squares and modules from a fixed
// pseudo-random sequence, so every run draws the same bytes.
void drawSampleCode(QPainter& p, QRect area, uint32_t seed, const QColor& ink) {
    // Modules per side. With the 750-pixel area used by paymentCode, a module is 750 / 25 = 30
    // pixels wide.
    constexpr int n = 25;
    const double m = area.width() / double(n);
    auto cell = [&](int x, int y) {
        // The extra half pixel makes neighbouring modules overlap; without it, antialiasing could
        // leave pale seams where a module edge falls between pixels.
        p.fillRect(QRectF(area.left() + x * m, area.top() + y * m, m + 0.5, m + 0.5), ink);
    };
    // Reserves 8 x 8 corners for finders that are 7 wide, which leaves one blank row and column
    // beside them. On the right that is x = 17 to 24: the finder takes 18 to 24 and 17 stays
    // empty.
    auto inFinder = [](int x, int y) {
        auto in = [](int v, int s) { return v >= s && v < s + 8; };
        return (in(x, 0) && in(y, 0)) || (in(x, n - 8) && in(y, 0)) || (in(x, 0) && in(y, n - 8));
    };
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on any
    // platform.
    uint32_t state = seed;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The state moves on for finder cells too, so a module's value depends only on the
            // seed and its position, not on which cells are skipped.
            state = state * 1664525u + 1013904223u;
            // Tests bit 28 rather than the lowest bit, because the low bits of such a generator
            // repeat after very few steps. About half of the cells get ink.
            if (!inFinder(x, y) && (state >> 28) % 2 == 0) cell(x, y);
        }
    }
    for (QPoint at : {QPoint(0, 0), QPoint(n - 7, 0), QPoint(0, n - 7)}) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // The outer ring and the 3 x 3 core are inked; the ring of cells between them, at
                // 1 and 5, stays blank.
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (ring || core) cell(at.x() + x, at.y() + y);
            }
        }
    }
}

// Paints from back to front: white page, coloured header, pattern, badge, captions. The pattern
// spans y = 175 to 925, between the 140-pixel header and the first caption at 940.
QImage paymentCode(const Service& s) {
    QImage img(1070, 1070, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1070, 140), s.colour);
    p.setPen(Qt::white);
    p.setFont(font(64, true));
    p.drawText(QRect(0, 0, 1070, 140), Qt::AlignCenter, u(s.name) + u(" 示例码"));

    const QRect code(160, 175, 750, 750);
    // Has to come before the badge, whose white fill hides the modules in the middle.
    drawSampleCode(p, code, s.seed, QColor(30, 30, 30));
    // The middle says what it is, the way real codes carry a logo there.
    const QRect badge(code.center().x() - 130, code.center().y() - 70, 260, 140);
    p.setPen(QPen(s.colour, 8));
    p.setBrush(Qt::white);
    p.drawRoundedRect(badge, 24, 24);
    p.setPen(s.colour);
    p.setFont(font(84, true));
    p.drawText(badge, Qt::AlignCenter, u("示例"));

    p.setPen(QColor(90, 90, 90));
    p.setFont(font(40));
    p.drawText(QRect(0, 940, 1070, 60), Qt::AlignCenter, u("SAMPLE · 演示用示例收款码，不能付款"));
    p.setFont(font(30));
    p.drawText(QRect(0, 1000, 1070, 50), Qt::AlignCenter, u("正式版本请换成作者自己的收款码"));
    return img;
}

QImage statement() {
    QImage img(400, 400, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 400);
    g.setColorAt(0, QColor(255, 248, 230));
    g.setColorAt(1, QColor(255, 232, 210));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(230, 150, 90), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 8, 384, 384), 18, 18);
    p.setPen(QColor(150, 70, 30));
    p.setFont(font(30, true));
    p.drawText(QRect(0, 28, 400, 50), Qt::AlignCenter, u("关于捐赠"));
    p.setFont(font(19));
    const char* lines[] = {"Mugsmith 永久免费使用", "如果它给你带来了快乐，", "可以点右边的“捐赠作者”",
                           "请作者喝一杯奶茶~", "", "捐不捐都没关系，", "开心斗图最重要！"};
    // Seven rows, 34 pixels apart: the last one starts at 100 + 6 * 34 = 304 and ends at 334,
    // clear of the footnote at 352. An eighth row would run into it.
    int y = 100;
    for (const char* line : lines) {
        p.drawText(QRect(0, y, 400, 30), Qt::AlignCenter, u(line));
        y += 34;
    }
    p.setFont(font(13));
    p.setPen(QColor(160, 120, 100));
    p.drawText(QRect(0, 352, 400, 24), Qt::AlignCenter, u("本版本内置的收款码均为示例"));
    return img;
}

// Everything scales with r. A blink of 0 is an open eye and 1 a closed one.
void drawFace(QPainter& p, QPointF centre, double r, double blink) {
    p.setPen(QPen(QColor(110, 70, 20), r * 0.08));
    p.setBrush(QColor(255, 214, 90));
    p.drawEllipse(centre, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 20));
    // The small second term keeps a closed eye visible as a slit. For r = 52 the height is 13 when
    // open and 1.56 when closed, giving vertical radii of 7.5 and 1.78.
    const double eyeH = r * 0.22 * (1.0 - blink) + r * 0.03;
    p.drawEllipse(QPointF(centre.x() - r * 0.35, centre.y() - r * 0.2), r * 0.1, eyeH / 2 + 1);
    p.drawEllipse(QPointF(centre.x() + r * 0.35, centre.y() - r * 0.2), r * 0.1, eyeH / 2 + 1);
    p.setPen(QPen(QColor(60, 40, 20), r * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so 200 to 340
    // degrees is the lower curve: a smile.
    p.drawArc(QRectF(centre.x() - r * 0.5, centre.y() - r * 0.25, r, r * 0.8), 200 * 16, 140 * 16);
}

QImage noticeFrame(int i, int count) {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(QColor(255, 250, 240));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The frames cover one full turn, and frame count would equal frame 0, so the animation loops
    // without a jump. count must be above zero.
    const double phase = 2 * M_PI * i / count;
    // The absolute value gives two hops per loop. With 12 frames the face is highest, 30 pixels
    // up, at frames 3 and 9, and back down at 0 and 6; the blink at frame 6 falls on a landing.
    const double hop = std::abs(std::sin(phase)) * 30;
    drawFace(p, QPointF(150, 110 - hop), 52, i == count / 2 ? 1.0 : 0.0);
    p.setPen(QColor(210, 90, 60));
    p.setFont(font(22, true));
    p.drawText(QRect(0, 168, 300, 30), Qt::AlignCenter, u("双击关闭哦~"));
    return img;
}

QImage noticeBackground(const QImage& wechat, const QImage& alipay) {
    QImage img(1085, 647, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The codes shrink from 1070 to 270 pixels; without smoothing, the module edges would turn
    // ragged.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient g(0, 0, 0, 647);
    g.setColorAt(0, QColor(74, 163, 255));
    g.setColorAt(1, QColor(40, 100, 190));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 160), 3));
    p.setBrush(Qt::NoBrush);
    // A 3-pixel pen is centred on its line, so an inset of 1.5 puts the whole border inside the
    // picture.
    p.drawRect(QRectF(1.5, 1.5, 1082, 644));

    p.setPen(Qt::white);
    p.setFont(font(34, true));
    p.drawText(QRect(40, 18, 600, 56), Qt::AlignVCenter | Qt::AlignLeft, u("欢迎使用 Mugsmith 斗图神器"));

    // Two payment codes with their names.
    const QRect codes[] = {QRect(48, 96, 270, 270), QRect(350, 96, 270, 270)};
    const QImage* pictures[] = {&wechat, &alipay};
    const char* names[] = {"微信扫一扫（示例码）", "支付宝扫一扫（示例码）"};
    for (int k = 0; k < 2; ++k) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The white card reaches 8 pixels beyond the code on each side, which keeps a light margin
        // against the blue.
        p.drawRoundedRect(codes[k].adjusted(-8, -8, 8, 8), 12, 12);
        p.drawImage(codes[k], *pictures[k]);
        p.setPen(Qt::white);
        p.setFont(font(20, true));
        // QRect::bottom() is top + height - 1, here 365, so the caption spans 379 to 409 and just
        // clears the notice text at 420.
        p.drawText(QRect(codes[k].left() - 10, codes[k].bottom() + 14, codes[k].width() + 20, 30), Qt::AlignCenter,
                   u(names[k]));
    }

    // The donor panel; the list box and the animation lie on it.
    const QRectF panel(656, 52, 356, 444);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(panel, 16, 16);
    p.setPen(QColor(40, 100, 190));
    p.setFont(font(26, true));
    p.drawText(QRect(656, 60, 356, 44), Qt::AlignCenter, u("捐赠名单"));
    p.setPen(QPen(QColor(74, 163, 255), 2));
    p.drawLine(QPointF(690, 104), QPointF(978, 104));
    p.setFont(font(15));
    p.setPen(QColor(90, 110, 140));
    p.drawText(QRect(666, 360, 126, 120), Qt::AlignCenter, u("感谢每一位\n支持者！"));

    // The notice text; its last line says how to close the window.
    p.setPen(Qt::white);
    p.setFont(font(19));
    const char* lines[] = {
        "1. 左边选身体，右边选脸型，点一下放到画板上。",
        "2. 写上文字，点“保存并复制”，就能粘贴去斗图啦。",
        "3. 保存的图片都在“个人图库”里，随时再用。",
        "4. 本软件完全免费；收款码只是示例，不能付款。",
    };
    // Four rows from 420 in steps of 34 end at 552, above the closing line at 570. Their 600-pixel
    // boxes end at x = 648, left of the panel at 656.
    int y = 420;
    for (const char* line : lines) {
        p.drawText(QRect(48, y, 600, 30), Qt::AlignVCenter | Qt::AlignLeft, u(line));
        y += 34;
    }
    p.setFont(font(22, true));
    p.setPen(QColor(255, 236, 120));
    p.drawText(QRect(48, 570, 980, 40), Qt::AlignVCenter | Qt::AlignLeft, u("（双击本窗口即可关闭此公告）"));
    return img;
}

// Leaves its own pen, brush and font set on the painter, so the caller must choose them again
// before drawing anything else.
void bigButtonFace(QPainter& p, QRect r, const QString& text, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(r, 10, 10);
    p.setPen(Qt::white);
    p.setFont(font(20, true));
    p.drawText(r, Qt::AlignCenter, text);
}

QImage updateBackground() {
    QImage img(731, 469, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), QColor(244, 247, 251));
    QLinearGradient g(0, 0, 0, 90);
    g.setColorAt(0, QColor(74, 163, 255));
    g.setColorAt(1, QColor(34, 108, 196));
    p.fillRect(QRect(0, 0, 731, 90), g);
    p.setPen(Qt::white);
    p.setFont(font(30, true));
    p.drawText(QRect(30, 0, 560, 90), Qt::AlignVCenter | Qt::AlignLeft, u("发现新版本啦！"));
    p.setFont(font(16));
    p.drawText(QRect(270, 0, 340, 90), Qt::AlignVCenter | Qt::AlignLeft, u("更多表情、更好用，快来更新吧~"));

    bigButtonFace(p, QRect(58, 199, 147, 48), u("立即更新"), QColor(255, 120, 60));
    bigButtonFace(p, QRect(58, 288, 147, 48), u("不！立即更新"), QColor(60, 170, 90));

    p.setPen(QPen(QColor(74, 163, 255), 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(269, 106, 403, 239), 8, 8);
    p.setPen(QColor(34, 108, 196));
    p.setFont(font(15, true));
    p.drawText(QRect(480, 352, 108, 48), Qt::AlignVCenter | Qt::AlignRight, u("更新内容："));
    p.setPen(QPen(QColor(34, 108, 196), 2));
    // The brush is still white from the box above; without this reset the border rectangle would
    // paint over the whole picture.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 729, 467));
    return img;
}

bool save(const QImage& img, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    // For PNG the quality number only sets the compression: a low one gives smaller files, with no
    // loss in the pixels. The folder must already exist, since saving does not create it.
    if (!img.save(path, "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Payment codes hold two colours plus the service colour: a palette keeps
// the committed files small.
QImage paletted(const QImage& img) { return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither); }

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any text is drawn, because Qt's fonts need it. It also removes Qt's own
    // options from argc and argv, so the argument count is checked afterwards.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const Service services[] = {
        {"pay_wechat.png", "微信", QColor(26, 173, 25), 0x5eed0001u},
        {"pay_qq.png", "QQ", QColor(18, 150, 219), 0x5eed0002u},
        {"pay_alipay.png", "支付宝", QColor(22, 119, 255), 0x5eed0003u},
    };
    // Kept in full colour after saving, because the notice background draws two of them again.
    QImage codes[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        codes[k] = paymentCode(services[k]);
        // save stands before ok on purpose: the other way round, && would skip the remaining
        // pictures after the first failure.
        ok = save(paletted(codes[k]), out, u(services[k].file)) && ok;
    }
    ok = save(statement(), out, u("statement.png")) && ok;
    // Indexes follow the order of services: 0 and 2 must stay the codes that noticeBackground's
    // two captions name.
    ok = save(noticeBackground(codes[0], codes[2]), out, u("notice_background.png")) && ok;
    ok = save(updateBackground(), out, u("update_background.png")) && ok;
    constexpr int frames = 12;
    for (int i = 0; i < frames; ++i) {
        // Pads the number to two digits, so the files run from notice_frame_00.png to
        // notice_frame_11.png and sort in playing order.
        ok = save(noticeFrame(i, frames), out, QString("notice_frame_%1.png").arg(i, 2, 10, QChar('0'))) && ok;
    }
    return ok ? 0 : 1;
}
