/*
 * Checks how a still composition is saved: which number the file gets, how the two size fields are
 * read, what the JPEG and the clipboard hold, and what a failure leaves behind. Tables of cases
 * drive the numbering and size tests, which call one function each. The remaining tests share
 * SaveFixture, whose save helper runs the whole path from size text to file, while its recorder
 * collects the messages shown. The files written are read back and judged by their markers, their
 * decoded pixels or their mode.
 */
#include "app/AppState.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/BmpImage.h"
#include "export/HeadlessCanvas.h"
#include "export/JpegFacts.h"
#include "export/PictureMeasures.h"
#include "export/PictureEncoder.h"
#include "export/SafeWrite.h"
#include "export/SavePicture.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testutil::SandboxDir;

// --- numbering -------------------------------------------------------------

struct NumberCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> files;
    // Made as directories, to show that a folder named like a picture is not counted.
    std::vector<std::string> folders;
    int next;
};

class Numbering : public ::testing::TestWithParam<NumberCase> {};

// The expected number is the count of .jpg files, in either case and numbered or not, plus one,
// moved on while that name is taken. With 1.jpg and 3.jpg the count gives 3, which exists, so the
// answer is 4; the gap at 2 is not filled.
TEST_P(Numbering, CountsJpegFilesAndSkipsTakenNumbers) {
    SandboxDir dir;
    for (const auto& f : GetParam().files) dir.write(f, "x");
    for (const auto& d : GetParam().folders) dir.mkdir(d);
    EXPECT_EQ(nextPictureNumber(dir.path()), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Numbering,
    ::testing::Values(NumberCase{"EmptyGallery", {}, {}, 1},
                      NumberCase{"OneToFive", {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}, {}, 6},
                      NumberCase{"UnnumberedAndUpperCaseCount", {"cat.jpg", "B.JPG", ".jpg"}, {}, 4},
                      NumberCase{"OtherFilesAndFoldersDoNot", {"a.png", "b.jpeg", "c.jpg.part"}, {"d.jpg"}, 1},
                      NumberCase{"TakenNumberIsSkipped", {"2.jpg", "3.jpg"}, {}, 4},
                      NumberCase{"GapAfterDeletion", {"1.jpg", "3.jpg"}, {}, 4},
                      NumberCase{"MissingFolder", {}, {}, 1}),
    [](const ::testing::TestParamInfo<NumberCase>& i) { return i.param.name; });

// Plays a number that was free when counted and taken by the time of writing: the call is handed 3
// while 3.jpg exists. It must move on to 4, report that through both number and written, and leave
// the older file's bytes alone.
TEST(Numbering, AFileThatAppearsAfterTheCountIsNotOverwritten) {
    SandboxDir dir;
    dir.write("3.jpg", "someone's picture");
    int number = 3;
    fs::path written;
    ASSERT_TRUE(safewrite::createNumberedJpeg(dir.path(), number, "new", &written));
    EXPECT_EQ(number, 4);
    EXPECT_EQ(written, dir / "4.jpg");
    EXPECT_EQ(testutil::readFile(dir / "3.jpg"), QByteArray("someone's picture"));
    EXPECT_EQ(testutil::readFile(dir / "4.jpg"), QByteArray("new"));
    // Exactly the two numbered files may remain in the folder, so a leftover of any name would be
    // noticed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

// --- size fields -------------------------------------------------------------

struct SizeCase {
    const char* name;
    const char* width;
    const char* height;
    // The outcome expected: Unscaled for no size given, Scaled for a usable pair, Refused for text
    // that is no valid size.
    OutputSize::Kind kind;
    // Compared for Scaled cases alone; the zeros in the other rows are fillers.
    int w, h;
};

class SizeFields : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeFields, Parse) {
    const SizeCase& c = GetParam();
    // The fields go in as typed text, so trimming, digit checks and limits are all the parser's
    // work.
    const OutputSize s = parseOutputSize(QString::fromUtf8(c.width), QString::fromUtf8(c.height));
    EXPECT_EQ(s.kind, c.kind);
    if (c.kind == OutputSize::Scaled) {
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
    }
}

// A field that is empty or holds just spaces makes the pair Unscaled, whatever the other holds, so
// px beside an empty field is not refused. When both are filled, each must be plain ASCII digits
// from 1 to 8192 with spaces allowed around them: 8192 passes, 8193 does not. Signs, fractions and
// full-width digits are refused, and 99999999999, which does not fit 32 bits, must not wrap round
// to a usable number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeFields,
    ::testing::Values(SizeCase{"BothEmpty", "", "", OutputSize::Unscaled, 0, 0},
                      SizeCase{"HeightEmpty", "200", "", OutputSize::Unscaled, 0, 0},
                      SizeCase{"WidthEmpty", "", "100", OutputSize::Unscaled, 0, 0},
                      SizeCase{"Both", "200", "100", OutputSize::Scaled, 200, 100},
                      SizeCase{"SpacesAround", " 200 ", "\t100", OutputSize::Scaled, 200, 100},
                      SizeCase{"Limits", "1", "8192", OutputSize::Scaled, 1, 8192},
                      SizeCase{"LeadingZeros", "0200", "00100", OutputSize::Scaled, 200, 100},
                      SizeCase{"Zero", "0", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"TooLarge", "8193", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"Huge", "200", "99999999999", OutputSize::Refused, 0, 0},
                      SizeCase{"Negative", "-5", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"Plus", "+5", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"Fraction", "1.5", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"Letters", "abc", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"InnerSpace", "1 0", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"OnlySpacesCountAsEmpty", "   ", "abc", OutputSize::Unscaled, 0, 0},
                      SizeCase{"WideDigits", "２００", "100", OutputSize::Refused, 0, 0},
                      SizeCase{"BadBesideEmpty", "px", "", OutputSize::Unscaled, 0, 0},
                      SizeCase{"EmptyBesideTooLarge", "", "9000", OutputSize::Unscaled, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& i) { return i.param.name; });

// --- the save itself -----------------------------------------------------------

// One red 100 x 100 body at (20, 20), a blue 60 x 60 face at (250, 230) and a
// caption over the bottom left.
struct SaveFixture : ::testing::Test {
    SandboxDir run;
    AppState state;
    Composition composition;
    // Each message shown, with its time in milliseconds, in the order they came.
    std::vector<std::pair<QString, int>> messages;

    SaveFixture() {
        // Points the saving code at the sandbox, so the tests write nothing into a real picture
        // folder.
        state.RunDirectory = run.path();
        // The gallery folder g is left out on purpose: a successful save has to make it, and the
        // failure test checks that it stays absent.
        run.mkdir("cache/My picture");
        composition.addPicture(decodePicture(testutil::makePng(100, 100, Qt::red)), {20, 20});
        composition.addPicture(decodePicture(testutil::makePng(60, 60, Qt::blue)), {250, 230});
        QFont font;
        font.setPixelSize(30);
        composition.setCaption(0, {"MUG", font, Qt::black, QRect(10, 340, 380, 50)});
    }
    // The callback holds a pointer to the fixture, so it must not outlive the test that asked for
    // it.
    auto recorder() {
        return [this](const QString& text, int ms) { messages.emplace_back(text, ms); };
    }
    fs::path gallery() const { return run / "cache/My picture/g"; }
    // Both sizes default to empty text, which means an unscaled save.
    SaveResult save(const QString& w = {}, const QString& h = {}) {
        return saveComposition(state, composition, "g", w, h, recorder());
    }
};

::testing::AssertionResult colourNear(const QImage& img, int x, int y, QColor want, int tolerance = 24) {
    // JPEG shifts colours a little, so each channel may differ by the tolerance. The result
    // carries the pixel's place and both colours, which a plain bool would not show on failure.
    const QColor got = img.pixelColor(x, y);
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << got.name().toStdString() << ", want "
                                         << want.name().toStdString();
}

// With no gallery at all the name is empty, and the picture goes straight
// into the picture folder, numbered as in a gallery.
TEST_F(SaveFixture, AnEmptyGalleryNameSavesIntoThePictureFolder) {
    // The second round shows that numbering goes on in the picture folder just as in a gallery.
    for (int n : {1, 2}) {
        const SaveResult r = saveComposition(state, composition, "", {}, {}, recorder());
        ASSERT_TRUE(r.saved) << r.message.toStdString();
        EXPECT_EQ(r.file, run / "cache/My picture" / (std::to_string(n) + ".jpg"));
        EXPECT_EQ(decodePicture(testutil::readFile(r.file)).size(), QSize(400, 400));
    }
}

TEST_F(SaveFixture, UnscaledSaveWritesTheCanvasAsJpegAndCopiesIt) {
    // Text on the clipboard first, so that the picture found there later must come from this save.
    QGuiApplication::clipboard()->setText("before");
    const SaveResult r = save();
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    EXPECT_EQ(r.file, gallery() / "1.jpg");
    EXPECT_EQ(r.number, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(QString::fromUtf8("亲~ 已经保存好啦~"), 500));

    const QByteArray file = testutil::readFile(gallery() / "1.jpg");
    // The result hands back the same bytes that went to disk.
    EXPECT_EQ(file, r.jpeg);
    EXPECT_EQ(jpegfacts::firstQuantValue(file), 8);  // the encoder's default quality
    // Encoded straight from the rendered picture, the file holds the very
    // bytes of the way round through a 32-bit BMP and the picture encoder.
    QByteArray viaBmp;
    ASSERT_TRUE(EncodePicture(bmp::fileImage(renderComposition(composition), 32), PictureFormat::Jpeg, {}, viaBmp));
    EXPECT_EQ(file, viaBmp);
    const QImage saved = decodePicture(file);
    ASSERT_EQ(saved.size(), QSize(400, 400));
    // The three points are the middle of the red square, the middle of the blue one and a spot
    // that no picture covers, which must be white.
    EXPECT_TRUE(colourNear(saved, 70, 70, Qt::red));
    EXPECT_TRUE(colourNear(saved, 280, 260, Qt::blue));
    EXPECT_TRUE(colourNear(saved, 200, 150, Qt::white));
    // The caption's dark strokes reach the picture.
    int dark = 0;
    // Counts dark pixels in the left part of the caption's box. A low bound is enough, as the
    // exact strokes depend on the font found on the machine.
    for (int y = 340; y < 390; ++y)
        for (int x = 10; x < 120; ++x) dark += qGray(saved.pixel(x, y)) < 96;
    EXPECT_GT(dark, 50);

    const QImage clip = QGuiApplication::clipboard()->image();
    std::string why;
    EXPECT_TRUE(testutil::fuzzyImageEqual(clip, saved, 0, &why)) << why;

    // The same composition again must make a new file, not replace the first.
    const SaveResult second = save();
    EXPECT_EQ(second.file, gallery() / "2.jpg");
    EXPECT_EQ(second.number, 2);
}

TEST_F(SaveFixture, ScaledSaveStretchesTheWholeCanvasAtQuality100) {
    // The stray spaces show that the fields are trimmed on the whole path, not just in the
    // parser's own test.
    const SaveResult r = save(" 200", "100 ");
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    const QByteArray file = testutil::readFile(gallery() / "1.jpg");
    // A table value of 1 marks quality 100, against 8 for the unscaled save.
    EXPECT_EQ(jpegfacts::firstQuantValue(file), 1);
    // Code counts that differ from the standard table show that the Huffman tables were fitted to
    // this picture.
    EXPECT_NE(jpegfacts::firstHuffmanCounts(file), jpegfacts::standardDcCounts());
    const QImage saved = decodePicture(file);
    ASSERT_EQ(saved.size(), QSize(200, 100));
    // x halves, y quarters: the red square now covers (10..60, 5..30).
    EXPECT_TRUE(colourNear(saved, 35, 17, Qt::red));
    // The blue square from (250, 230) to (310, 290) now covers about (125..155, 58..72), and this
    // is its middle.
    EXPECT_TRUE(colourNear(saved, 140, 65, Qt::blue));
    EXPECT_TRUE(colourNear(saved, 100, 40, Qt::white));
    EXPECT_TRUE(colourNear(saved, 199, 0, Qt::white));  // nothing cropped or left black
    // The clipboard gets the scaled picture, not the canvas.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(200, 100));
}

// A typed size is drawn at that size from the pictures and the caption,
// not stretched from the 400 x 400 canvas: its letters are as sharp as a
// render at 800 x 800.
TEST_F(SaveFixture, TypedSizeIsDrawnAtThatSizeAsSharpAsARenderThere) {
    const SaveResult r = save("800", "800");
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    const QImage saved = decodePicture(testutil::readFile(r.file));
    ASSERT_EQ(saved.size(), QSize(800, 800));
    // At twice the canvas size the caption's box starts at (20, 680) and is 100 high, so this area
    // cuts through its letters on the left.
    const QRect letters(0, 690, 400, 90);
    const QImage there = renderComposition(composition, {800, 800}).copy(letters);
    const QImage stretched =
        renderComposition(composition).scaled(800, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(letters);
    const QImage got = saved.copy(letters);
    // The saved letters must be at least three times nearer to a render at 800 x 800 than the
    // stretched canvas is. JPEG loss keeps the difference from being zero.
    EXPECT_LT(measures::meanError(got, there), measures::meanError(stretched, there) / 3)
        << measures::meanError(got, there) << " against " << measures::meanError(stretched, there);
    EXPECT_GT(measures::edgeEnergy(got), 0.9 * measures::edgeEnergy(there));
    // Makes sure that the stretched picture really is the blurrier one here; otherwise the checks
    // above could pass without meaning.
    EXPECT_GT(measures::edgeEnergy(there), 1.5 * measures::edgeEnergy(stretched));
}

// Runs each way of failing through the same checks: one message with the reason and the words that
// nothing was saved, no number given out, and the clipboard as it was.
TEST_F(SaveFixture, FailuresSayWhyWriteNothingAndLeaveTheClipboard) {
    struct Case {
        const char* name;
        // Run later inside the loop, so each case sees the clipboard and the message list just
        // after they were reset.
        std::function<SaveResult()> run;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"RefusedSize", [&] { return save("abc", "100"); }, "1 到 8192"},
        {"NoPicture", [&] {
             // Calls SavePicture directly with its own services, because an export that yields
             // nothing is easier to hand in than to provoke through a real composition.
             SaveServices s;
             s.galleryName = [] { return QString("g"); };
             s.exportPicture = [](const ExportRequest&) { return ExportedPicture{}; };
             s.showMessage = recorder();
             return SavePicture(state, s);
         }, "无法读取"},
        {"UnwritableGallery", [&] {
             // The gallery's parent is a regular file: no folder can be made
             // or written there, not even by root.
             run.write("cache/My picture/blocked", "a file");
             return saveComposition(state, composition, "blocked/g", {}, {}, recorder());
         }, "无法写入"},
        {"GalleryIsAFile", [&] {
             // Here the gallery's own path is a regular file, which earns a different reason from
             // a parent that cannot hold folders.
             run.write("cache/My picture/file", "a file");
             return saveComposition(state, composition, "file", {}, {}, recorder());
         }, "不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so a clipboard changed by one failure is not blamed on the next.
        QGuiApplication::clipboard()->setText("before");
        messages.clear();
        const SaveResult r = c.run();
        EXPECT_FALSE(r.saved);
        ASSERT_EQ(messages.size(), 1u);
        // The words may open or close the message, as its wording differs with the reason.
        EXPECT_TRUE(messages[0].first.startsWith(QString::fromUtf8("图片没有保存")) ||
                    messages[0].first.endsWith(QString::fromUtf8("图片没有保存")))
            << messages[0].first.toStdString();
        EXPECT_TRUE(messages[0].first.contains(QString::fromUtf8(c.says))) << messages[0].first.toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("before"));
        EXPECT_EQ(r.number, 0);
    }
    // The case without a picture names the gallery g as well, so it too must fail before any
    // folder is made.
    EXPECT_FALSE(fs::exists(gallery()));  // the refused size did not even make the folder
}

// Saved pictures, scaled or not, get the mode a new file of the user gets
// (0666 less the umask), not the temporary file's 0600.
TEST_F(SaveFixture, SavedPicturesGetTheUsualMode) {
    // The mask can be read just by setting it, so it is replaced for a moment and put back on the
    // next line.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // Covers the unscaled and the scaled save, since both have to end with the same mode.
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        const SaveResult r = scaled ? save("200", "100") : save();
        ASSERT_TRUE(r.saved);
        struct stat st {};
        ASSERT_EQ(::stat(r.file.c_str(), &st), 0);
        // The bits 07777 drop the file type from st_mode and keep the permissions. With a mask of
        // 022 the expected mode is 0644.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
}

}  // namespace
