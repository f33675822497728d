// Faces from photos with mugsmith-compose: --find-faces, --make-face and a
// scene's face cut out of a photo, as a bot runs them.
#include "ComposeProcess.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Outcome = ComposeOutcome;

// Runs mugsmith-compose on files in a sandbox folder and judges the exit code, the printed text
// and the pictures written. The fixture lays down photos, flat pictures and a text file before a
// test starts; run() hands the folder to runCompose, and the arguments name the inputs by bare
// file name. Results are looked for in the out folder that outDir() passes on. As gtest builds a
// new fixture for each test, that folder starts empty, which the table of failures relies on.
struct ComposeFaces : ::testing::Test {
    testutil::SandboxDir box;
    fs::path out;

    ComposeFaces() {
        out = box.mkdir("out");
        const fs::path photos = fs::path(MUGSMITH_SOURCE_DIR) / "tests/faces/photos";
        box.write("portrait.jpg", testutil::readFile(photos / "grace_hopper_512x512.jpg"));
        box.write("group.jpg", testutil::readFile(photos / "2008_001322.jpg"));
        box.write("body.png", testutil::makePng(300, 300, QColor(0, 200, 0)));
        // One flat colour, so the face finder has nothing to find; tests use it for the answer
        // without faces and for boxes given by hand.
        box.write("plain.png", testutil::makePng(300, 200, QColor(90, 140, 200)));
        box.write("notes.txt", "no picture here");
    }

    // The input matters to scenes given as "-"; the other calls leave it empty.
    Outcome run(const QStringList& args, const QByteArray& input = {}) const {
        return runCompose(box.path(), args, input);
    }
    QStringList outDir() const { return {"--out-dir", QString::fromStdString(out.string())}; }
};

TEST_F(ComposeFaces, FindFacesPrintsTheBoxesBiggestFirst) {
    Outcome r = run({"--find-faces", "group.jpg"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray faces = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(faces.size(), 3) << r.out.toStdString();
    // 1 << 30 is far above the area of a box in this photo, so the first face passes the
    // comparison.
    int previous = 1 << 30;
    for (const QJsonValue& f : faces) {
        const QJsonObject o = f.toObject();
        // QJsonObject returns its keys sorted, so this holds in whatever order they were printed,
        // and an extra or missing key fails it.
        EXPECT_EQ(o.keys(), (QStringList{"height", "width", "x", "y"}));
        const int area = o["width"].toInt() * o["height"].toInt();
        // Equal areas are allowed; a box larger than the one before it is not.
        EXPECT_LE(area, previous);
        previous = area;
    }
    // Finding no face is a success here: exit code 0 and an empty list. The same photo given to
    // --make-face without a box ends with 2.
    r = run({"--find-faces", "plain.png"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.trimmed(), "[]");
}

TEST_F(ComposeFaces, MakeFaceWritesAPngWithTransparencyInTheStyleAskedFor) {
    const Outcome r = run(QStringList{"--make-face", "portrait.jpg", "-o", "face.png", "--style", "ink", "--feather",
                                      "20", "--margin", "50"} + outDir());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage face = decodePicture(testutil::readFile(out / "face.png"));
    ASSERT_FALSE(face.isNull());
    // The corner lies outside the cut face, so it must be fully transparent, while the centre must
    // be fully opaque.
    EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
    const QRgb centre = face.pixel(face.width() / 2, face.height() / 2);
    EXPECT_EQ(qAlpha(centre), 255);
    // Ink leaves pure black or pure white; which of them falls on the centre does not matter.
    EXPECT_TRUE(qRed(centre) == 0 || qRed(centre) == 255);

    // A box of one's own, on a photo without faces.
    const Outcome boxed = run(QStringList{"--make-face", "plain.png", "-o", "boxed.png", "--face-box", "50,40,100,100"} +
                              outDir());
    // The box spans x 50 to 150 and y 40 to 140, inside the 300 x 200 photo, so it can be cut
    // without a face being found.
    EXPECT_EQ(boxed.exitCode, 0) << boxed.err.toStdString();
    EXPECT_TRUE(fs::exists(out / "boxed.png"));
}

TEST_F(ComposeFaces, WhatCannotBeMadeEndsWithExitCode2AndNothingWritten) {
    const struct {
        const char* name;
        QStringList args;
        // A piece of the error text, not the whole message, so the wording around it may change.
        const char* says;
    } cases[] = {
        {"NoFaceNoBox", {"--make-face", "plain.png", "-o", "x.png"}, "no face found"},
        {"IndexBeyondFaces", {"--make-face", "portrait.jpg", "-o", "x.png", "--face-index", "1"}, "1 face(s)"},
        {"BoxOutside", {"--make-face", "plain.png", "-o", "x.png", "--face-box", "900,900,10,10"}, "outside the photo"},
        {"NotAPicture", {"--make-face", "notes.txt", "-o", "x.png"}, "not a picture"},
        {"MissingPhoto", {"--find-faces", "gone.jpg"}, "cannot be read"},
        {"BadLevels", {"--make-face", "portrait.jpg", "-o", "x.png", "--levels", "9"}, "levels must be"},
        {"BadStyle", {"--make-face", "portrait.jpg", "-o", "x.png", "--style", "sepia"}, "style must be"},
        {"OptionWithoutMakeFace", {"--body", "body.png", "-o", "x.jpg", "--style", "ink"}, "go with --make-face"},
        {"NoOutput", {"--make-face", "portrait.jpg"}, "needs -o"},
        {"PhotoFaceWithoutFace", {"-", "-o", "x.jpg"}, "no face found"},
        {"PhotoFaceBadKey", {"-", "-o", "x.jpg"}, "faces[0]: unknown key \"file\""},
        {"PhotoFaceBadNumber", {"-", "-o", "x.jpg"}, "faces[0].threshold"},
    };
    // Rows whose first argument is "-" take these in turn, so their order must follow the order of
    // those rows in the table.
    const QByteArray scenes[] = {
        R"({"faces": [{"photo": "plain.png"}]})",
        R"({"faces": [{"photo": "portrait.jpg", "file": "body.png"}]})",
        R"({"faces": [{"photo": "portrait.jpg", "threshold": 300}]})",
    };
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index moves on only for a row that reads a scene, so rows with other arguments may
        // stand anywhere between.
        const QByteArray input = c.args.first() == "-" ? scenes[scene++] : QByteArray();
        const Outcome r = run(c.args + outDir(), input);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // The rows share one folder, so a file left by any of them shows up here.
    EXPECT_TRUE(fs::is_empty(out));
}

// One scene puts a photographed face, in ink, on a body.
TEST_F(ComposeFaces, ASceneCutsItsFaceOutOfAPhoto) {
    // Replaces the fixture's 300 x 300 body with one as large as the expected picture, so green
    // lies behind the face and around it.
    box.write("body.png", testutil::makePng(400, 400, QColor(0, 200, 0)));
    const QByteArray scene = R"({"body": {"file": "body.png", "x": 0, "y": 0, "zoom": 1},
        "faces": [{"photo": "portrait.jpg", "style": "ink", "margin": 30, "x": 50, "y": 30, "zoom": 1}]})";
    const Outcome r = run(QStringList{"-", "-o", "made.png"} + outDir(), scene);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage made = decodePicture(testutil::readFile(out / "made.png"));
    ASSERT_EQ(made.size(), QSize(400, 400));
    // Inside the face: black and white; outside it, the green body.
    int inked = 0, all = 0;
    // The square from 170 to 229 in both directions gives 60 x 60 = 3600 samples. The output is a
    // PNG, which loses nothing, so exact colours can be compared.
    for (int y = 170; y < 230; ++y)
        for (int x = 170; x < 230; ++x, ++all) {
            const QRgb p = made.pixel(x, y);
            inked += p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255);
        }
    // More than 3240 of the 3600 pixels must be pure black or white; the rest leaves room for
    // other shades.
    EXPECT_GT(inked, all * 9 / 10);
    // This point lies left of and above the face's position of 50, 30, so the body must show
    // through unchanged.
    EXPECT_EQ(made.pixelColor(10, 10), QColor(0, 200, 0));
}

}  // namespace
