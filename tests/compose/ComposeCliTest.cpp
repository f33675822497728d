// mugsmith-compose run as a bot runs it: a real process, real files.
#include "platform/GifDecoder.h"
#include "ComposeProcess.h"
#include "composition/FaceSlots.h"
#include "platform/PictureDecoder.h"
#include "support/GifFixture.h"
#include "support/TestUtils.h"
#include "support/WebpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Outcome = ComposeOutcome;

// Each test gets its own sandbox with the same small pictures and an empty output folder, so no
// test sees another's files. Relative names in arguments resolve against the sandbox, since run
// hands its path to the process. The body is plain green and the face plain red, so a single pixel
// tells which of them was painted there.
struct Compose : ::testing::Test {
    testutil::SandboxDir box;
    fs::path out;

    Compose() {
        out = box.mkdir("out");
        box.write("body.png", testutil::makePng(200, 300, Qt::green, true));
        box.write("face.png", testutil::makePng(240, 240, Qt::red, true));
        box.write("notes.txt", "no picture here");
        box.write("huge.bmp", testutil::lyingBmp());
    }

    Outcome run(const QStringList& args, const QByteArray& input = {}) const {
        return runCompose(box.path(), args, input);
    }
    // Kept apart from run so that a test can leave it out; a relative name given with -o then
    // lands in the sandbox itself.
    QStringList outDir() const { return {"--out-dir", QString::fromStdString(out.string())}; }
};

TEST_F(Compose, FlagsMakeAJpegOfTheCanvas) {
    const Outcome r = run(QStringList{"--body", "body.png", "--face", "face.png", "--face", "face.png", "--top",
                                  QString::fromUtf8("上面"), "--bottom", QString::fromUtf8("下面"), "-o", "a.jpg"} +
                      outDir());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");  // nothing to say of a picture made
    // JPEG is lossy, so the colours below are tested by ranges; tests that compare pictures
    // exactly write PNG.
    const QImage img = decodePicture(testutil::readFile(out / "a.jpg"));
    ASSERT_EQ(img.size(), QSize(400, 400));
    // 240 / 3 = 80, so the face covers 20 to 100 both ways and (60, 60) is its middle.
    const QColor face = img.pixelColor(60, 60);  // the first face, a third of its size at (20, 20)
    EXPECT_TRUE(face.red() > 200 && face.green() < 60) << face.name().toStdString();
    // 200x300 at 0.65 is 130x195, so the body reaches from (19, 19) to about (149, 214). The point
    // (100, 150) is inside it and below the first face.
    const QColor body = img.pixelColor(100, 150);  // the body at 0.65 from (19, 19), as a click places it
    EXPECT_TRUE(body.green() > 200 && body.red() < 60) << body.name().toStdString();
}

TEST_F(Compose, SceneFromStandardInputAsPngOfAnySize) {
    const QByteArray scene = R"({"width": 200, "height": 100, "faces": [{"file": "face.png", "x": 0, "y": 0,
        "zoom": 0.5, "angle": 45, "flipX": true}], "top": {"text": "hi", "color": "#0000ff", "size": 30}})";
    const Outcome r = run(QStringList{"-", "-o", "b.png"} + outDir(), scene);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray bytes = testutil::readFile(out / "b.png");
    // The signature is checked as well as the size, because decodePicture reads JPEG too and would
    // not show a wrong format.
    ASSERT_TRUE(bytes.startsWith("\x89PNG"));
    EXPECT_EQ(decodePicture(bytes).size(), QSize(200, 100));
}

TEST_F(Compose, OutlinedCaptionIsEdgedInItsOutlineColour) {
    const QByteArray scene = R"({"top": {"text": "田田田", "size": 40, "color": "#000000",
        "outline": {"color": "#ff0000", "width": 4}, "box": [20, 20, 360, 120]}})";
    const Outcome r = run(QStringList{"-", "-o", "o.png"} + outDir(), scene);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage img = decodePicture(testutil::readFile(out / "o.png"));
    ASSERT_EQ(img.size(), QSize(400, 400));
    // Counts pixels over exactly the caption's box, x 20 to 379 and y 20 to 139. A blend of edge
    // and background or of edge and letter mostly falls between the limits and adds to neither
    // count, and the white canvas fails both tests.
    int red = 0, black = 0;
    for (int y = 20; y < 140; ++y) {
        for (int x = 20; x < 380; ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            black += c.red() < 60 && c.green() < 60 && c.blue() < 60;
        }
    }
    // The edge around the letters, and the letters still in their own colour.
    EXPECT_GT(red, 200);
    EXPECT_GT(black, 200);
}

TEST_F(Compose, EmojiKeepTheirColoursWhateverCaptionHasAnOutline) {
    // Each caption starts with an emoji; colourful pixels there show it.
    const auto colourful = [](const QImage& img, QRect area) {
        // Counts pixels whose strongest and weakest channels differ by more than 80. White, black
        // and grey text has no such spread: (120, 120, 120) gives 0, while a yellow of (255, 200,
        // 40) gives 215.
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
            }
        }
        return n;
    };
    const QByteArray outline = R"(, "color": "#ffffff", "outline": {"color": "#000000", "width": 2})";
    const struct {
        const char* name;
        bool top, bottom;
    } cases[] = {{"NoOutline", false, false}, {"OutlineOnTop", true, false}, {"OutlineOnBottom", false, true}};
    for (const auto& c : cases) {
        // The outline text starts with a comma, so it can follow the box inside either caption's
        // object or be left out without breaking the JSON.
        const QByteArray scene = R"({"top": {"text": "😂测试", "size": 24, "box": [20, 20, 360, 80])" +
                                 (c.top ? outline : QByteArray()) +
                                 R"(}, "bottom": {"text": "🎉收到", "size": 24, "box": [20, 250, 360, 80])" +
                                 (c.bottom ? outline : QByteArray()) + "}}";
        const Outcome r = run(QStringList{"-", "-o", "e.png"} + outDir(), scene);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        const QImage img = decodePicture(testutil::readFile(out / "e.png"));
        ASSERT_EQ(img.size(), QSize(400, 400)) << c.name;
        // The area is the top left corner of the caption's box, 45 x 45 = 2025 pixels, where the
        // first character stands.
        EXPECT_GT(colourful(img, QRect(20, 20, 45, 45)), 100) << c.name << ": the top caption's emoji";
        EXPECT_GT(colourful(img, QRect(20, 250, 45, 45)), 100) << c.name << ": the bottom caption's emoji";
    }
}

TEST_F(Compose, BadInputIsRefusedWithExitCode2AndAClearMessage) {
    box.mkdir("elsewhere");
    // Two ways out of the output folder through links: one to a folder, one to a file that does
    // not exist. Following the second on writing would create victim.jpg, which the check for an
    // empty folder after the loop would catch.
    fs::create_directory_symlink(box / "elsewhere", out / "link");
    fs::create_symlink(box / "elsewhere/victim.jpg", out / "trap.jpg");
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        const char* says;
    };
    const Case cases[] = {
        {"MalformedJson", {"-", "-o", "x.jpg"}, "{\"faces\": [", "malformed JSON"},
        {"NotAnObject", {"-", "-o", "x.jpg"}, "[1, 2]", "must be a JSON object"},
        {"UnknownKey", {"-", "-o", "x.jpg"}, R"({"bodyy": {"file": "body.png"}})", "unknown key \"bodyy\""},
        {"UnknownPictureKey", {"-", "-o", "x.jpg"}, R"({"faces": [{"file": "face.png", "scale": 2}]})",
         "faces[0]: unknown key \"scale\""},
        {"WrongType", {"-", "-o", "x.jpg"}, R"({"body": {"file": "body.png", "angle": "30"}})", "body.angle: must be a number"},
        {"MissingPicture", {"-", "-o", "x.jpg"}, R"({"body": {"file": "gone.png"}})", "\"gone.png\" is missing"},
        {"NoPicture", {"-", "-o", "x.jpg"}, R"({"body": {"file": "notes.txt"}})", "\"notes.txt\": not a picture"},
        {"HostilePicture", {"-", "-o", "x.jpg"}, R"({"body": {"file": "huge.bmp"}})", "longer than 65535 pixels"},
        {"WidthZero", {"-", "-o", "x.jpg"}, R"({"width": 0})", "scene.width: must be from 1 to 8192"},
        {"HeightTooLarge", {"-", "-o", "x.jpg"}, R"({"height": 8193})", "scene.height: must be from 1 to 8192"},
        {"FractionalSize", {"-", "-o", "x.jpg"}, R"({"width": 10.5})", "whole number"},
        {"BadColour", {"-", "-o", "x.jpg"}, R"({"top": {"text": "a", "color": "reddish"}})", "#rrggbb"},
        {"OutlineNotObject", {"-", "-o", "x.jpg"}, R"({"top": {"text": "a", "outline": 3}})", "top.outline: must be an object"},
        {"OutlineUnknownKey", {"-", "-o", "x.jpg"}, R"({"top": {"text": "a", "outline": {"colour": "#ffffff"}}})",
         "top.outline: unknown key \"colour\""},
        {"OutlineTooWide", {"-", "-o", "x.jpg"}, R"({"bottom": {"text": "a", "outline": {"width": 51}}})",
         "bottom.outline.width: must be from 0 to 50"},
        {"OutlineBadColour", {"-", "-o", "x.jpg"}, R"({"top": {"text": "a", "outline": {"color": "red"}}})",
         "top.outline.color: must be #rrggbb"},
        {"FitNotBoolean", {"-", "-o", "x.jpg"}, R"({"top": {"text": "a", "fit": 1}})", "top.fit: must be true or false"},
        // Names that come from the scene stay inside the output folder.
        {"ParentEscape", {"-"}, R"({"body": {"file": "body.png"}, "output": "../x.jpg"})", "leaves the output folder"},
        {"AbsoluteEscape", {"-"}, R"({"body": {"file": "body.png"}, "output": "/tmp/mugsmith-compose-x.jpg"})", "is absolute"},
        {"SymlinkFolderEscape", {"-"}, R"({"body": {"file": "body.png"}, "output": "link/x.jpg"})", "symbolic link"},
        {"SymlinkFile", {"-"}, R"({"body": {"file": "body.png"}, "output": "trap.jpg"})", "symbolic link"},
        {"NulInName", {"-"}, R"({"body": {"file": "body.png"}, "output": "x.jpg\u0000.png"})", "holds a NUL character"},
        {"CaptionTooLong", {"-", "-o", "x.jpg"}, "{\"top\": \"" + QByteArray(1001, 'a') + "\"}", "at most 1000"},
        {"PictureTooLarge", {"-", "-o", "x.jpg"}, R"({"body": {"file": "body.png", "zoom": 20}})", "at most 16777216 pixels"},
        {"NoOutput", {"--body", "body.png"}, {}, "no output file"},
        {"UnknownFlag", {"--bogus"}, {}, "unknown argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args + outDir(), c.input);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // The exit code alone does not show that nothing was written. These are the places the
    // escaping names lead to: behind both links, the absolute path, and the sandbox root for
    // "../x.jpg". The last check covers the plain name the other rows use.
    EXPECT_TRUE(fs::is_empty(box / "elsewhere"));
    EXPECT_FALSE(fs::exists("/tmp/mugsmith-compose-x.jpg"));
    EXPECT_FALSE(fs::exists(box / "x.jpg"));
    EXPECT_FALSE(fs::exists(out / "x.jpg"));
}

// The one line a bot sends: a template by its words, a photo's face in
// its head through every frame of the moving body.
TEST_F(Compose, TemplateAndPhotoInOneLine) {
    const QString photo = QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg");
    const Outcome made = run({"--template", "熊猫人 拍桌", "--face-photo", photo, "--top", "拍桌子了", "-o", "out.gif"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // From here on `out` is the decoded GIF and hides the fixture's folder of that name. The file
    // is read from the sandbox root, as the run had no --out-dir.
    const gif::Decoded out = gif::decode(testutil::readFile(box / "out.gif"));
    const gif::Decoded body =
        gif::decode(testutil::readFile(fs::path(MUGSMITH_SOURCE_DIR) / "starter/cache/body/熊猫人/no face/7.gif"));
    // The head is looked up in the template's own body, so the expected place follows the
    // animation frame by frame. Exactly one track is required because the loop reads only
    // tracks[0].
    const std::vector<SlotTrack> tracks = findSlotTracks(body.frames);
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(out.frames.size(), body.frames.size());
    for (size_t f = 0; f < out.frames.size(); ++f) {
        // The head's box on the canvas (the body at the click's place and
        // zoom): the ink face darkens much of it, the empty head none.
        const FaceSlot& s = tracks[0].at(int(f));
        // Takes the middle half of the slot each way, centred on (s.x, s.y), and maps it to the
        // canvas by 0.65 and an offset of 19. With s.x 100 and s.width 80 the left edge is 19 + 80
        // * 0.65 = 71 and the width 40 * 0.65 = 26.
        const QRect head(int(19 + (s.x - s.width / 4) * 0.65), int(19 + (s.y - s.height / 4) * 0.65), int(s.width / 2 * 0.65),
                         int(s.height / 2 * 0.65));
        int dark = 0;
        for (int y = head.top(); y <= head.bottom(); ++y)
            for (int x = head.left(); x <= head.right(); ++x) dark += qGray(out.frames[f].pixel(x, y)) < 80;
        // At least an eighth of the box must be dark in every frame, so a face that is missing or
        // left behind in one frame fails with that frame's number.
        EXPECT_GT(dark, head.width() * head.height() / 8) << "frame " << f;
    }

    struct Bad {
        const char* name;
        QStringList args;
        const char* says;
    };
    // These flags depend on each other: a photo needs a template to go into, and a template brings
    // its own body. The last row passes the plain red square as the photo, in which no face can be
    // found.
    for (const Bad& b : {Bad{"NoSuchTemplate", {"--template", "没有这个", "-o", "x.jpg"}, "no template matches"},
                         Bad{"PhotoWithoutTemplate", {"--face-photo", photo, "-o", "x.jpg"}, "--face-photo goes with --template"},
                         Bad{"TemplateAndBody", {"--template", "熊猫人", "--body", "body.png", "-o", "x.jpg"}, "give no --body"},
                         Bad{"PhotoWithoutAFace", {"--template", "熊猫人", "--face-photo", "face.png", "-o", "x.jpg"}, "face"}}) {
        const Outcome o = run(b.args);
        EXPECT_EQ(o.exitCode, 2) << b.name;
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(b.says))) << b.name << ": " << o.err.toStdString();
        EXPECT_FALSE(fs::exists(box / "x.jpg")) << b.name;
    }
}

TEST_F(Compose, OutputTypedOnTheCommandLineGoesWhereItSays) {
    box.mkdir("elsewhere");
    const QString absolute = QString::fromStdString((box / "elsewhere/abs.jpg").string());
    struct Case {
        const char* name;
        QStringList args;
        fs::path written;
    };
    // A name typed with -o may be absolute or climb with "..", both of which are refused when the
    // name comes from a scene. The folders new/deep and newer are not made by the test, so the
    // program has to create them.
    const Case cases[] = {
        {"absolute", {"--body", "body.png", "-o", absolute}, box / "elsewhere/abs.jpg"},
        {"up from the current folder", {"--body", "body.png", "-o", "elsewhere/../up.jpg"}, box / "up.jpg"},
        {"below an output folder made for it", {"--body", "body.png", "-o", "x.jpg", "--out-dir", "new/deep"}, box / "new/deep/x.jpg"},
        {"a scene's name below a new output folder", {"-", "--out-dir", "newer"}, box / "newer/s.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows are sent the same scene, but only the last has "-" and takes its output name
        // from it; the others get their picture and name from flags.
        const Outcome r = run(c.args, R"({"body": {"file": "body.png"}, "output": "s.png"})");
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(decodePicture(testutil::readFile(c.written)).isNull());
    }
}

TEST_F(Compose, PicturesDirConfinesAScenesPictures) {
    // Whatever lies outside, and whether it exists, it gets one answer.
    box.mkdir("pics/sub");
    box.write("pics/face.png", testutil::makePng(50, 50, Qt::red));
    // The link itself lies in the pictures folder and only its target is outside, so comparing
    // names alone would let it through.
    fs::create_symlink(box / "body.png", box / "pics/link.png");
    const QString outside = QStringLiteral("is not inside the pictures folder");
    struct Case {
        const char* name;
        QString file;
        QString says;  // empty: made
    };
    // sub/../face.png leads to a picture that is really there, yet it is refused for the way it is
    // written. ../body.png exists and ../none.png does not, and both must get the same words; only
    // a plain name inside the folder is told that its file is missing.
    const Case cases[] = {
        {"inside", "face.png", {}},
        {"inside, by a way inside", "sub/../face.png", outside},
        {"up and out", "../body.png", outside},
        {"up to nothing", "../none.png", outside},
        {"absolute", QString::fromStdString((box / "body.png").string()), outside},
        {"linked out", "link.png", outside},
        {"missing inside", "gone.png", "is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray scene = R"({"body": {"file": ")" + c.file.toUtf8() + R"("}, "output": "p.png"})";
        const Outcome r = run(QStringList{"-", "--pictures-dir", "pics"} + outDir(), scene);
        if (c.says.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

TEST_F(Compose, AScenesAssetsComeFromTheAssetFolderAndItsDataFromItself) {
    box.mkdir("assets/face/开心");
    box.write("assets/face/开心/1.png", testutil::makePng(50, 50, Qt::red));
    // Base64 is plain ASCII without quotes or backslashes, so it can go into the JSON string as it
    // is.
    const QString data = QString::fromLatin1(testutil::makePng(50, 50, Qt::blue).toBase64());
    const QStringList assets{"--assets", "assets"};
    struct Case {
        const char* name;
        QString picture;
        QStringList flags;
        QString says;  // empty: made
    };
    // The hidden folder and the .bmp file do not exist either, but they are answered as no picture
    // of the asset folder instead of missing: the kind of name is decided before existence. An
    // asset without --assets fails even though the file is in the sandbox, and a form's part
    // cannot be supplied by a command line at all.
    const Case cases[] = {
        {"asset", R"("asset": "face/开心/1.png")", assets, {}},
        {"data", R"("data": ")" + data + "\"", {}, {}},
        {"asset without a folder", R"("asset": "face/开心/1.png")", {}, "scene.faces[0]: asset \"face/开心/1.png\" cannot be had"},
        {"asset up and out", R"("asset": "../body.png")", assets, "scene.faces[0]: asset \"../body.png\" is not inside the asset folder"},
        {"missing asset", R"("asset": "face/开心/2.png")", assets, "asset \"face/开心/2.png\" is missing"},
        {"hidden asset", R"("asset": "face/.开心/1.png")", assets, "asset \"face/.开心/1.png\" is no picture of the asset folder"},
        {"asset of no picture kind", R"("asset": "face/开心/1.bmp")", assets, "asset \"face/开心/1.bmp\" is no picture of the asset folder"},
        {"a form's part", R"("part": "me")", {}, "scene.faces[0]: the form's part \"me\" was not sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray scene = "{\"faces\": [{" + c.picture.toUtf8() + R"(, "x": 0, "y": 0, "zoom": 1}], "output": "a.png"})";
        const Outcome r = run(QStringList{"-"} + c.flags + outDir(), scene);
        if (c.says.isEmpty()) {
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            // The asset is red and the data blue, so the colour proves which source was used. At
            // zoom 1 from (0, 0) the 50x50 picture has its middle at (25, 25).
            EXPECT_EQ(decodePicture(testutil::readFile(out / "a.png")).pixelColor(25, 25),
                      c.picture.contains("asset") ? QColor(Qt::red) : QColor(Qt::blue));
            continue;
        }
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

TEST_F(Compose, BatchAnswersOneLinePerSceneAndGoesOnAfterAnError) {
    // Seven scenes and one blank line, which gets no answer. The failures are spread between good
    // scenes, so an early stop would show: the second and seventh name a picture that is gone, the
    // fourth has no output and the fifth is too large at zoom 20. The sixth writes into folders
    // that do not exist yet.
    const QByteArray lines = R"({"body": {"file": "body.png"}, "output": "1.jpg"}
{"body": {"file": "gone.png"}, "output": "2.jpg"}

{"faces": [{"file": "face.png"}], "output": "3.png"}
{"body": {"file": "body.png"}}
{"body": {"file": "body.png", "zoom": 20}, "output": "5.jpg"}
{"body": {"file": "body.png"}, "output": "2027/01/6.jpg"}
{"body": {"file": "gone.png"}, "output": "never/7.jpg"}
)";
    const Outcome r = run(QStringList{"--batch"} + outDir(), lines);
    const QStringList answers = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(answers.size(), 7) << r.out.toStdString();
    EXPECT_EQ(answers[0], "done 1.jpg");
    EXPECT_TRUE(answers[1].startsWith("error ") && answers[1].contains("gone.png")) << answers[1].toStdString();
    EXPECT_EQ(answers[2], "done 3.png");
    EXPECT_TRUE(answers[3].contains("output is missing")) << answers[3].toStdString();
    EXPECT_TRUE(answers[4].startsWith("error scene.body: its zoom") && answers[4].contains("at most")) << answers[4].toStdString();
    EXPECT_EQ(answers[5], "done 2027/01/6.jpg");
    EXPECT_EQ(r.err, "");  // the answers say it all
    EXPECT_TRUE(answers[6].startsWith("error ")) << answers[6].toStdString();
    // One failed scene is enough for exit code 2, although the good scenes around it were written.
    EXPECT_EQ(r.exitCode, 2);  // some scene failed
    EXPECT_EQ(decodePicture(testutil::readFile(out / "1.jpg")).size(), QSize(400, 400));
    EXPECT_EQ(decodePicture(testutil::readFile(out / "2027/01/6.jpg")).size(), QSize(400, 400));
    // A failed scene must not leave the folder of its output name behind, whereas the sixth
    // scene's folders were made.
    EXPECT_FALSE(fs::exists(out / "never"));
    EXPECT_TRUE(testutil::readFile(out / "3.png").startsWith("\x89PNG"));
    EXPECT_FALSE(fs::exists(out / "2.jpg"));
}

TEST_F(Compose, BatchReusesAPictureLaidOutBeforeAtEachScenesOwnPlace) {
    // The same turned face at two places: the second is laid out from what
    // the first made and must equal the same scene composed on its own.
    const QByteArray face = R"("faces": [{"file": "face.png", "x": %1, "y": %2, "zoom": 0.5, "angle": 30, "flipX": true}])";
    // Builds one scene line; only the place and the output name vary, so the turned and flipped
    // picture is the same each time.
    auto scene = [&](int x, int y, const char* output) {
        return "{" + QString::fromUtf8(face).arg(x).arg(y).toUtf8() + R"(, "output": ")" + output + "\"}";
    };
    const Outcome batch = run(QStringList{"--batch"} + outDir(), scene(0, 0, "1.png") + "\n" + scene(201, 187, "2.png") + "\n");
    ASSERT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    const Outcome alone = run(QStringList{"-", "-o", "alone.png"} + outDir(), scene(201, 187, "alone.png"));
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    const QImage first = decodePicture(testutil::readFile(out / "1.png"));
    const QImage second = decodePicture(testutil::readFile(out / "2.png"));
    // PNG keeps every pixel, so whole images can be compared: the reused picture may not differ
    // even at its smoothed edges.
    EXPECT_EQ(second, decodePicture(testutil::readFile(out / "alone.png")));
    EXPECT_NE(first, second);
    // 240 * 0.5 = 120, so the face's middle lies 60 from its place both ways: at (60, 60) in the
    // first scene and at (201 + 60, 187 + 60) = (261, 247) in the second. Turning and flipping
    // leave the middle where it is.
    EXPECT_EQ(first.pixelColor(60, 60).red(), 255);
    EXPECT_EQ(second.pixelColor(261, 247).red(), 255);
    // White here shows that the first scene's face did not stay on the second scene's canvas.
    EXPECT_EQ(second.pixelColor(60, 60), QColor(Qt::white));
}

TEST_F(Compose, LaterBatchSceneNamingTheSameFileWins) {
    // The big picture takes far longer to encode than the tiny one after it;
    // the file must still end as the later scene made it.
    const QByteArray lines = R"({"body": {"file": "body.png"}, "width": 2000, "height": 2000, "output": "same.jpg"}
{"body": {"file": "body.png"}, "width": 1, "height": 1, "output": "same.jpg"}
)";
    const Outcome r = run(QStringList{"--batch"} + outDir(), lines);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Both scenes are answered, in the order they came, even though the second replaces the first
    // one's file.
    EXPECT_EQ(r.out, "done same.jpg\ndone same.jpg\n");
    EXPECT_EQ(decodePicture(testutil::readFile(out / "same.jpg")).size(), QSize(1, 1));
}

TEST_F(Compose, OneSceneAndBatchPaintAlike) {
    // One scene paints its pictures and its captions on two threads, a batch
    // on one; stretched to another size, the two must still agree.
    const QByteArray scene = R"({"body": {"file": "body.png", "angle": 10}, "faces": [{"file": "face.png", "zoom": 0.4}],
        "top": {"text": "上面 top", "color": "#ffffff", "outline": {"color": "#000000", "width": 3}},
        "bottom": {"text": "下面一行字，长得要缩小才放得下的一行字", "size": 40, "fit": true},
        "width": 300, "height": 450, "output": "%1"})";
    const Outcome alone = run(QStringList{"-"} + outDir(), QString::fromUtf8(scene).arg("alone.png").toUtf8());
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    // A batch takes one scene per line, so the line breaks of the raw string become spaces. They
    // stand between JSON tokens, where either is mere white space.
    const QString line = QString::fromUtf8(scene).arg("batch.png").replace('\n', ' ');
    const Outcome batch = run(QStringList{"--batch"} + outDir(), line.toUtf8() + "\n");
    ASSERT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    const QImage a = decodePicture(testutil::readFile(out / "alone.png"));
    // The default canvas is 400x400, so this size scales by 0.75 across and 1.125 down.
    ASSERT_EQ(a.size(), QSize(300, 450));
    EXPECT_EQ(a, decodePicture(testutil::readFile(out / "batch.png")));
}

TEST_F(Compose, BatchSceneOnTheSamePicturesShowsOnlyItsOwnCaptions) {
    // The second scene starts from the canvas the first painted its pictures
    // on; the first one's caption must not come with it.
    const QByteArray pictures = R"("body": {"file": "body.png"}, "faces": [{"file": "face.png", "x": 10, "y": 10, "zoom": 0.5}])";
    // Both lines carry the same picture text, so the second scene can start from the first one's
    // painted canvas. Only the captions differ, one at the top and one at the bottom.
    const QByteArray lines = "{" + pictures + R"(, "top": {"text": "田田田田", "size": 60}, "output": "1.png"})" + "\n{" + pictures +
                             R"(, "bottom": "下", "output": "2.png"})" + "\n";
    const Outcome batch = run(QStringList{"--batch"} + outDir(), lines);
    ASSERT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    const Outcome alone = run(QStringList{"-", "-o", "alone.png"} + outDir(), "{" + pictures + R"(, "bottom": "下"})");
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    const QImage second = decodePicture(testutil::readFile(out / "2.png"));
    // Equality with the scene composed alone rules out a trace of the first caption. The second
    // check makes sure the captions change the picture at all, without which the first would prove
    // little.
    EXPECT_EQ(second, decodePicture(testutil::readFile(out / "alone.png")));
    EXPECT_NE(second, decodePicture(testutil::readFile(out / "1.png")));
}

}  // namespace

namespace {

// A moving face (red, then blue, 100 ms each) in a scene: a GIF output
// plays it; the output name, the scene's format or --format asks for GIF,
// and a scene of stills gives a one-frame GIF.
TEST_F(Compose, GifOutputPlaysMovingPicturesInOneRunAndInBatch) {
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    // The second argument is a palette index: 0 is red, 1 is blue.
    auto red = testutil::GifFrame::filled(QRect(0, 0, 240, 240), 0);
    auto blue = testutil::GifFrame::filled(QRect(0, 0, 240, 240), 1);
    box.write("moving.gif", testutil::writeGif(240, 240, palette, {red, blue}));
    // The closing brace is left off so that each use can add its own keys, such as format or
    // output, before closing the object.
    const QString moving = QStringLiteral(R"({"body": {"file": "body.png"}, "faces": [{"file": "moving.gif", "x": 20, "y": 20, "zoom": 0.5}], "top": "MOVE")");

    struct Case {
        const char* name;
        QStringList args;
        QByteArray scene;
        const char* file;
        size_t frames;
    };
    // The extensions .out and .img name no format, so those two rows work only because the scene
    // or the flag says gif. The last row sends no scene and has nothing that moves, so it must
    // give a single frame.
    const std::vector<Case> cases = {
        {"OutputName", {"-", "-o", "a.gif"}, (moving + "}").toUtf8(), "a.gif", 2},
        {"SceneFormat", {"-", "-o", "b.out"}, (moving + R"(, "format": "gif"})").toUtf8(), "b.out", 2},
        {"FormatFlag", {"-", "-o", "c.img", "--format", "gif"}, (moving + "}").toUtf8(), "c.img", 2},
        {"StillsOnly", {"--body", "body.png", "--face", "face.png", "-o", "d.gif"}, {}, "d.gif", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args + outDir(), c.scene);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const gif::Decoded d = gif::decode(testutil::readFile(out / c.file));
        ASSERT_EQ(d.frames.size(), c.frames) << d.error.toStdString();
        EXPECT_EQ(d.frames[0].size(), QSize(400, 400));
        if (c.frames == 2) {
            EXPECT_EQ(d.delaysMs, (std::vector<int>{100, 100}));
            // The face is 120 wide from (20, 20), so (30, 30) lies inside it in both frames. Only
            // the moving face changes colour there, from red to blue.
            const QRgb first = d.frames[0].pixel(30, 30), second = d.frames[1].pixel(30, 30);
            EXPECT_TRUE(qRed(first) > 200 && qBlue(first) < 60) << std::hex << first;
            EXPECT_TRUE(qBlue(second) > 200 && qRed(second) < 60) << std::hex << second;
        }
    }
    // A JPEG of the same scene shows the first frame.
    ASSERT_EQ(run(QStringList{"-", "-o", "e.jpg"} + outDir(), (moving + "}").toUtf8()).exitCode, 0);
    EXPECT_GT(qRed(decodePicture(testutil::readFile(out / "e.jpg")).pixel(30, 30)), 200);

    // One GIF and one JPEG from the same moving scene, to show that the format is chosen for each
    // scene of a batch.
    const QByteArray batch = (moving + R"(, "output": "f.gif"})").toUtf8() + "\n" +
                             (moving + R"(, "output": "g.jpg"})").toUtf8() + "\n";
    const Outcome b = run(QStringList{"--batch"} + outDir(), batch);
    ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
    EXPECT_EQ(gif::decode(testutil::readFile(out / "f.gif")).frames.size(), 2u);
    EXPECT_FALSE(decodePicture(testutil::readFile(out / "g.jpg")).isNull());

    // The name h.gif would do on its own, but a bad --format is still refused and not passed over
    // in favour of the name.
    const Outcome bad = run(QStringList{"-", "-o", "h.gif", "--format", "bmp"} + outDir(), (moving + "}").toUtf8());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--format must be jpeg, png, gif or webp")) << bad.err.toStdString();
}

// The output's name chooses among the formats: a .webp name writes WebP
// (moving when the scene moves), and a name whose extension names no format
// is refused with the list of formats, writing nothing, in one run and in
// batch alike.
TEST_F(Compose, TheOutputNameChoosesTheFormatAndAnUnknownOneIsRefused) {
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    box.write("moving.gif", testutil::writeGif(240, 240, palette,
                                               {testutil::GifFrame::filled(QRect(0, 0, 240, 240), 0),
                                                testutil::GifFrame::filled(QRect(0, 0, 240, 240), 1)}));
    const QByteArray moving = R"({"faces": [{"file": "moving.gif", "x": 20, "y": 20, "zoom": 0.5}]})";
    ASSERT_EQ(run(QStringList{"-", "-o", "m.webp"} + outDir(), moving).exitCode, 0);
    const testutil::WebpRead m = testutil::readWebp(testutil::readFile(out / "m.webp"));
    EXPECT_EQ(m.size, QSize(400, 400));
    EXPECT_EQ(m.frames, 2);
    EXPECT_EQ(m.delaysMs, (std::vector<int>{100, 100}));

    // The upper-case extension must choose WebP as well.
    const Outcome still = run(QStringList{"--body", "body.png", "-o", "s.WEBP"} + outDir());
    ASSERT_EQ(still.exitCode, 0) << still.err.toStdString();
    const QByteArray stillBytes = testutil::readFile(out / "s.WEBP");
    // A WebP file is a RIFF container: "RIFF", four bytes of size, then "WEBP" at byte 8.
    EXPECT_TRUE(stillBytes.startsWith("RIFF") && stillBytes.mid(8, 4) == "WEBP");
    EXPECT_EQ(testutil::readWebp(stillBytes).frames, 1);

    const char* const list = "jpeg (.jpg, .jpeg), png (.png), gif (.gif), webp (.webp)";
    const Outcome bmp = run(QStringList{"--body", "body.png", "-o", "x.bmp"} + outDir());
    EXPECT_EQ(bmp.exitCode, 2);
    EXPECT_TRUE(bmp.err.contains(".bmp names no picture format") && bmp.err.contains(list)) << bmp.err.toStdString();
    EXPECT_FALSE(fs::exists(out / "x.bmp"));

    // The adjacent literals join into two scene lines, a refused one followed by a good one that
    // must still be written.
    const Outcome batch = run(QStringList{"--batch"} + outDir(),
                              R"({"body": {"file": "body.png"}, "output": "y.bmp"})" "\n"
                              R"({"body": {"file": "body.png"}, "output": "z.webp"})" "\n");
    EXPECT_EQ(batch.exitCode, 2);
    // In a batch the error is the scene's answer on standard output and names scene.output, while
    // a single run reports on standard error.
    EXPECT_TRUE(batch.out.contains("scene.output") && batch.out.contains(list)) << batch.out.toStdString();
    EXPECT_FALSE(fs::exists(out / "y.bmp"));
    EXPECT_EQ(testutil::readWebp(testutil::readFile(out / "z.webp")).size, QSize(400, 400));
}

}  // namespace
