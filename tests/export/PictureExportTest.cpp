/*
 * Exports moving and still compositions, decodes the bytes and holds frames, delays and sizes
 * against the composition drawn again. MovingScene builds the shared input and gifOf turns a
 * composition into GIF bytes. A test that compares a later frame with a render first moves the
 * composition's clock with showTime, since renderComposition draws the moment shown. The later
 * tests check the table of formats, the numbering that JPEG and GIF files share, and a whole save
 * with its file and clipboard. Bounds on meanError are above zero because a palette or a lossy
 * coder may alter colours.
 */
#include "app/AppState.h"
#include "composition/Composition.h"
#include "composition/MovingFrames.h"
#include "composition/Renderer.h"
#include "export/GifEncoder.h"
#include "export/HeadlessCanvas.h"
#include "export/PictureExport.h"
#include "export/PictureMeasures.h"
#include "export/SafeWrite.h"
#include "export/SavePicture.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"
#include "support/WebpReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;
using measures::edgeEnergy;
using measures::meanError;

// The size limit is a parameter so that a test can force the export to shrink its result; the
// others take the limit for saved moving pictures.
ExportedPicture gifOf(Composition& c, QSize size, std::int64_t maxBytes = kMaxSavedMovingBytes) {
    ExportRequest request;
    request.format = OutputFormat::Gif;
    request.size = size;
    request.maxMovingBytes = maxBytes;
    return exportComposition(c, request);
}

// A face-like frame: a disc whose colour and place change with k, on a
// transparent ground, so that frames differ in part only.
QImage faceFrame(int k, QColor colour) {
    QImage f(80, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and 0 in a premultiplied format is full transparency,
    // so this must come before any drawing.
    f.fill(0);
    QPainter p(&f);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // The disc moves 8 pixels right and the bar 5 down for each k. At k = 2, the highest used
    // here, the disc starts at x = 26 and is 40 wide, so it still fits the 80 x 80 frame.
    p.drawEllipse(QRect(10 + 8 * k, 10, 40, 50));
    p.setBrush(Qt::black);
    p.drawRect(20, 30 + 5 * k, 30, 6);
    return f;
}

// Makes one frame for each delay, so the two lists have equal length. The colour changes too:
// lighter(100) leaves it as it is at k = 0, and k = 2 asks for 130 percent.
std::shared_ptr<const MovingFrames> face(const std::vector<int>& delays, QColor colour) {
    std::vector<QImage> frames;
    for (size_t k = 0; k < delays.size(); ++k)
        frames.push_back(faceFrame(static_cast<int>(k), colour.lighter(100 + 15 * static_cast<int>(k))));
    return std::make_shared<const MovingFrames>(std::move(frames), delays, 0);
}

// A smooth body: a gradient that a palette must dither.
QImage body() {
    QImage b(300, 300, QImage::Format_ARGB32_Premultiplied);
    // Red rises from 0 to 255 across, green from 120 to 179 and blue falls from 255 to 0 down the
    // picture. That is far more colours than the 256 of a GIF palette.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) b.setPixel(x, y, qRgb(x * 255 / 299, 120 + y / 5, 255 - y * 255 / 299));
    return b;
}

// Two moving faces with different delays over a still body, and a caption.
struct MovingScene : ::testing::Test {
    Composition c;
    MovingScene() {
        c.addPicture(body(), {50, 50});
        // The picture is added empty and gets its frames through the value addPicture returns.
        // Three delays of 100 ms and, for the next face, two of 150 ms both make a loop of 300 ms,
        // so the whole scene repeats after 300 ms.
        c.setPictureFrames(c.addPicture(QImage(), {60, 60}), face({100, 100, 100}, QColor(220, 60, 40)));
        c.setPictureFrames(c.addPicture(QImage(), {220, 200}), face({150, 150}, QColor(40, 90, 220)));
        QFont font;
        font.setPixelSize(28);
        c.setCaption(0, {"MUG", font, Qt::black, QRect(10, 340, 380, 50)});
    }
};

TEST_F(MovingScene, RoundTripGivesTheTimelinesFramesAndDelays) {
    // 170 lies inside a frame and is not 0, so an export that moved the clock and left it at a
    // frame's start would fail the check of shownTime below.
    c.showTime(170);
    const ExportedPicture g = gifOf(c, {400, 400});
    ASSERT_FALSE(g.bytes.isEmpty());
    EXPECT_TRUE(g.note.isEmpty()) << g.note.toStdString();
    EXPECT_EQ(c.shownTime(), 170);  // the canvas shows what it showed

    // 300 ms loops both: boundaries 0, 100, 150, 200.
    const gif::Decoded d = gif::decode(g.bytes);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.frames.size(), 4u);
    // One face changes at 100 and 200, the other at 150. Together with the start and the loop's
    // end at 300, the gaps are 100, 50, 50 and 100.
    EXPECT_EQ(d.delaysMs, (std::vector<int>{100, 50, 50, 100}));
    EXPECT_EQ(d.plays, 0);
    const std::int64_t times[] = {0, 100, 150, 200};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Each decoded frame is compared with a render at the moment its delay begins, which also
        // proves that the frames are in order.
        c.showTime(times[k]);
        const QImage drawn = renderComposition(c);
        EXPECT_LT(meanError(d.frames[k], drawn), 4.0);
    }
    EXPECT_EQ(g.firstFrame.size(), QSize(400, 400));
}

// Parts that do not change keep their exact pixels from frame to frame: no
// dithering noise crawls over the still body.
TEST_F(MovingScene, StillPartsKeepTheirPixelsAndFramesStoreOnlyChanges) {
    const ExportedPicture g = gifOf(c, {400, 400});
    const gif::Decoded d = gif::decode(g.bytes);
    ASSERT_EQ(d.frames.size(), 4u);
    const QRect still(150, 60, 60, 120);  // body alone, away from both faces
    // The comparison is exact, unlike those with a render: dithering may put a pixel off its true
    // colour, but it must do so alike in every frame. The body spans 50 to 349 both ways, the
    // faces x 60 to 139 and 220 to 299, so this strip between them stays still.
    for (size_t k = 1; k < d.frames.size(); ++k) EXPECT_EQ(d.frames[k].copy(still), d.frames[0].copy(still)) << k;
    // The frames after the first are small: only the faces' rectangles.
    const QByteArray first = gifout::encode({d.frames[0]}, {100}, 0);
    // Four full frames would take about four times the first one's bytes; staying under twice
    // shows that the later three add little.
    EXPECT_LT(g.bytes.size(), first.size() * 2);
}

TEST_F(MovingScene, TypedSizeScalesEveryFrame) {
    // The two sides shrink by different factors, 2 across and 4 down, so a result that kept the
    // square shape would fail.
    const ExportedPicture g = gifOf(c, {200, 100});
    const gif::Decoded d = gif::decode(g.bytes);
    ASSERT_EQ(d.frames.size(), 4u);
    for (const QImage& f : d.frames) EXPECT_EQ(f.size(), QSize(200, 100));
    // Frame 1 begins at 100 ms, where the first face changes.
    c.showTime(100);
    EXPECT_LT(meanError(d.frames[1], renderComposition(c, {200, 100})), 5.0);
}

TEST_F(MovingScene, AFileOverTheCapDropsFramesThenShrinksAndSaysSo) {
    const ExportedPicture whole = gifOf(c, {400, 400});
    // The limit is a third of the size just measured, not a fixed number, so it stays tight if the
    // encoder's output grows or shrinks.
    const ExportedPicture capped = gifOf(c, {400, 400}, whole.bytes.size() / 3);
    ASSERT_FALSE(capped.bytes.isEmpty());
    EXPECT_LE(capped.bytes.size(), whole.bytes.size() / 3);
    EXPECT_TRUE(capped.note.contains(QStringLiteral(" MB"))) << capped.note.toStdString();
    const gif::Decoded d = gif::decode(capped.bytes);
    // Frames 0 and 2 remain, and each takes over the delay of the one dropped after it: 100 + 50
    // and 50 + 100. The width below 400 shows that the picture was made smaller as well.
    ASSERT_EQ(d.frames.size(), 2u);  // every second frame went
    EXPECT_EQ(d.delaysMs, (std::vector<int>{150, 150}));  // the loop keeps its length
    EXPECT_LT(d.frames[0].width(), 400);
}

TEST(PictureExport, AStillCompositionAsGifIsOneFrame) {
    Composition c;
    c.addPicture(body(), {50, 50});
    const gif::Decoded d = gif::decode(gifOf(c, {400, 400}).bytes);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_LT(meanError(d.frames[0], renderComposition(c)), 4.0);
}

// --- drawn at the size made ----------------------------------------------------

// The caption's letters at 1200 x 1200: where drawing at 400 and stretching
// blurs most.
const QRect kSharpArea(0, 1055, 720, 120);

// Judges the saved letters against two references: a render made at 1200 x 1200 and the 400 x 400
// canvas stretched threefold. The caption's box, (10, 340, 380, 50) on the canvas, becomes (30,
// 1020, 1140, 150) at this size, so the compared area lies over its left part.
TEST_F(MovingScene, ABigGifIsDrawnAtItsSizeAsSharpAsARenderThere) {
    const ExportedPicture g = gifOf(c, {1200, 1200});
    ASSERT_FALSE(g.bytes.isEmpty());
    EXPECT_EQ(g.size, QSize(1200, 1200));
    const gif::Decoded d = gif::decode(g.bytes);
    ASSERT_EQ(d.frames.size(), 4u);
    c.showTime(0);
    const QImage there = renderComposition(c, {1200, 1200}).copy(kSharpArea);
    const QImage stretched =
        renderComposition(c).scaled(1200, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(kSharpArea);
    const QImage saved = d.frames[0].copy(kSharpArea);
    EXPECT_LT(meanError(saved, there), meanError(stretched, there) / 3)
        << meanError(saved, there) << " against " << meanError(stretched, there);
    EXPECT_GT(edgeEnergy(saved), 0.9 * edgeEnergy(there)) << edgeEnergy(saved) << " against " << edgeEnergy(there);
    // Checks the references themselves: if stretching did not blur this area clearly, the two
    // comparisons above would prove nothing.
    EXPECT_GT(edgeEnergy(there), 1.5 * edgeEnergy(stretched)) << edgeEnergy(there) << " against " << edgeEnergy(stretched);
}

TEST_F(MovingScene, WebpMovesAsTheTimelineAndAStillIsOnePicture) {
    ExportRequest request;
    request.format = OutputFormat::Webp;
    c.showTime(170);
    // The request names no size here, and the result is expected at the canvas's own 400 x 400.
    const ExportedPicture moving = exportComposition(c, request);
    ASSERT_FALSE(moving.bytes.isEmpty());
    EXPECT_EQ(c.shownTime(), 170);
    const testutil::WebpRead m = testutil::readWebp(moving.bytes);
    EXPECT_EQ(m.size, QSize(400, 400));
    EXPECT_EQ(m.frames, 4);
    EXPECT_EQ(m.delaysMs, (std::vector<int>{100, 50, 50, 100}));
    EXPECT_EQ(m.loops, 0);
    c.showTime(0);
    EXPECT_LT(meanError(m.first, renderComposition(c)), 5.0);

    // Without the faces nothing moves, so the same request must now give a plain picture.
    c.clearPictures();
    c.addPicture(body(), {50, 50});
    request.size = QSize(640, 320);
    const ExportedPicture still = exportComposition(c, request);
    ASSERT_FALSE(still.bytes.isEmpty());
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const uint8_t*>(still.bytes.constData()),
                              static_cast<size_t>(still.bytes.size()), &features),
              VP8_STATUS_OK);
    // The flag is checked beside the frame count because an animated WebP may also hold a single
    // frame.
    EXPECT_FALSE(features.has_animation);
    EXPECT_EQ(QSize(features.width, features.height), QSize(640, 320));
    const testutil::WebpRead s = testutil::readWebp(still.bytes);
    EXPECT_EQ(s.frames, 1);
    EXPECT_LT(meanError(s.first, renderComposition(c, {640, 320})), 5.0);
}

// The table: every format by its name and its extensions, and a name whose
// extension names none refused with the list.
TEST(OutputFormats, NamesExtensionsAndRefusals) {
    // The mixed case of some names checks that the lookup ignores case, and JPG that one format
    // answers to two names.
    const struct {
        const char* name;
        OutputFormat format;
    } named[] = {{"jpeg", OutputFormat::Jpeg}, {"JPG", OutputFormat::Jpeg}, {"png", OutputFormat::Png},
                 {"gif", OutputFormat::Gif},   {"WebP", OutputFormat::Webp}};
    for (const auto& n : named) {
        ASSERT_NE(encoderNamed(QString::fromLatin1(n.name)), nullptr) << n.name;
        EXPECT_EQ(encoderNamed(QString::fromLatin1(n.name))->format, n.format) << n.name;
    }
    EXPECT_EQ(encoderNamed(QStringLiteral("bmp")), nullptr);
    QString error;
    EXPECT_EQ(outputFormatFor(std::nullopt, QStringLiteral("out/a.webp"), error), OutputFormat::Webp);
    EXPECT_EQ(outputFormatFor(std::nullopt, QStringLiteral("plain"), error), OutputFormat::Jpeg);
    // A format given outright wins over the extension, even over one that is not in the table.
    EXPECT_EQ(outputFormatFor(OutputFormat::Png, QStringLiteral("a.bmp"), error), OutputFormat::Png);
    // The same string went through the three calls above, so this shows that an accepted name
    // leaves it untouched.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(outputFormatFor(std::nullopt, QStringLiteral("a.bmp"), error), std::nullopt);
    for (const OutputEncoder& e : outputEncoders()) EXPECT_TRUE(error.contains(e.name)) << error.toStdString();
    // Each entry encodes a still that its own kind's decoder reads back.
    QImage picture(30, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 30, 30));
    for (const OutputEncoder& e : outputEncoders()) {
        const QByteArray bytes = e.still(picture, {});
        // WebP goes through its own reader, the other formats through the picture decoder.
        const QImage back = e.format == OutputFormat::Webp ? testutil::readWebp(bytes).first : decodePicture(bytes);
        EXPECT_EQ(back.size(), picture.size()) << e.name.toStdString();
        EXPECT_LT(meanError(back, picture), 6.0) << e.name.toStdString();
    }
}

// --- saving ------------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::vector<std::string> files;
    // The number expected for the next picture saved beside these files.
    int next;
};

// The next number is the count of JPEG and GIF files plus one, moved on while either kind holds
// it. With 1.jpg and 3.gif the count gives 3, which is taken, so the answer is 4.
TEST(MovingSave, NumbersCountOverStillsAndMovingPictures) {
    const std::vector<NumberCase> cases = {
        {"GifsCount", {"1.jpg", "2.gif", "x.GIF"}, 4},
        {"ANumberTakenByEitherKindIsSkipped", {"1.jpg", "3.gif"}, 4},
        {"OtherKindsDoNot", {"1.png", "2.gifv"}, 1},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::SandboxDir dir;
        for (const auto& f : c.files) dir.write(f, "x");
        EXPECT_EQ(nextPictureNumber(dir.path()), c.next);
    }
    // A number that the other kind took meanwhile is not used again.
    testutil::SandboxDir dir;
    dir.write("3.gif", "moving");
    // The number goes in as a wish and comes back as the one used: 3.gif blocks 3, so the still
    // becomes 4.jpg. The second half does the same with the kinds swapped.
    int number = 3;
    ASSERT_TRUE(safewrite::createNumberedJpeg(dir.path(), number, "still"));
    EXPECT_EQ(number, 4);
    dir.write("5.jpg", "still");
    number = 5;
    ASSERT_TRUE(safewrite::createNumberedPicture(dir.path(), number, "gif", "moving"));
    EXPECT_EQ(number, 6);
    EXPECT_EQ(testutil::readFile(dir / "5.jpg"), QByteArray("still"));
}

TEST_F(MovingScene, SaveWritesTheNextNumberAsGifAndOffersItThreeWays) {
    testutil::SandboxDir run;
    AppState state;
    state.RunDirectory = run.path();
    run.mkdir("cache/My picture/g");
    // One still is there already, so the moving picture must become 2.gif and not start a count of
    // its own.
    run.write("cache/My picture/g/1.jpg", "a still");
    std::vector<QString> messages;
    const SaveResult r =
        saveComposition(state, c, "g", {}, {}, [&](const QString& text, int) { messages.push_back(text); });
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    EXPECT_EQ(r.file, run / "cache/My picture/g/2.gif");
    EXPECT_EQ(testutil::readFile(r.file), r.gif);
    EXPECT_EQ(gif::decode(r.gif).frames.size(), 4u);
    EXPECT_EQ(messages, std::vector<QString>{QString::fromUtf8(kSavedMessage)});

    // The clipboard owns this data and may drop it when its contents change, so all reads come
    // before the next save.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("image/gif"), r.gif);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QString::fromStdString(r.file.string())));
    const QImage first = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(first.size(), QSize(400, 400));
    // A still composition saves a JPEG as before, on the next number.
    c.clearPictures();
    // 1.jpg and 2.gif count as two, so the still takes 3.
    EXPECT_EQ(saveComposition(state, c, "g").file, run / "cache/My picture/g/3.jpg");
}

}  // namespace
