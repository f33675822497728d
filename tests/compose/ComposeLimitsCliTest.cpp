// The command line and the batch within their memory and output caps: a
// scene whose pictures would take more than a scene may hold is refused
// before they are all decoded, and a GIF cut to fit its cap says so.
#include "ComposeProcess.h"
#include "support/TestUtils.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// About 70 bytes that decode to 6300 x 6300 pixels (159 MB); `comment`
// makes each one another picture.
QByteArray bigGif(const QByteArray& comment) {
    QByteArray g("GIF89a\x9c\x18\x9c\x18\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xfe", 21);
    g += char(comment.size()) + comment + '\0';
    g += QByteArray(",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 16);
    return g;
}

TEST(ComposeLimits, AScenesDecodingIsBoundedBeforeItHappens) {
    // 16 such pictures took 2.4 GB on the command line.
    const testutil::SandboxDir box;
    QStringList faces;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "big" + std::to_string(i) + ".gif";
        box.write(name, bigGif(QByteArray::number(i)));
        faces << QStringLiteral(R"({"file": "%1", "zoom": 0.05})").arg(QString::fromStdString(name));
    }
    const QByteArray many = ("{\"faces\": [" + faces.join(", ") + "], \"output\": \"many.png\"}").toUtf8();
    const QByteArray one = R"({"faces": [{"file": "big0.gif", "zoom": 0.05}], "output": "one.png"})";
    const ComposeOutcome refused = runCompose(box.path(), {"-", "--memory-mb", "512"}, many);
    EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("more than 256 MB")) << refused.err.toStdString();
    const ComposeOutcome drawn = runCompose(box.path(), {"-", "--memory-mb", "512"}, one);
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
}

TEST(ComposeLimits, AGifCutToItsCapSaysSo) {
    const testutil::SandboxDir box;
    // 33 frames of fire over the whole picture: several megabytes at 2048.
    box.write("fire.gif", testutil::readFile(MUGSMITH_SOURCE_DIR "/tests/platform/corpus/giflib/fire.gif"));
    const QByteArray scene = R"({"body": {"file": "fire.gif", "zoom": 4}, "width": 2048, "height": 2048, "output": "%1"})";
    const ComposeOutcome one =
        runCompose(box.path(), {"-", "--max-gif-mb", "1"}, QString::fromUtf8(scene).arg("one.gif").toUtf8());
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(one.err.contains("note: the GIF was cut to fit 1 MB")) << one.err.toStdString();
    EXPECT_LE(testutil::readFile(box / "one.gif").size(), 1 << 20);
    const ComposeOutcome batch = runCompose(
        box.path(), {"--batch", "--max-gif-mb", "1"},
        QString::fromUtf8(scene).arg("a.gif").toUtf8() + "\n" +
            R"({"body": {"file": "fire.gif"}, "width": 100, "height": 100, "output": "b.gif"})" + "\n");
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    const QStringList lines = batch.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << batch.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("done a.gif note the GIF was cut to fit 1 MB")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "done b.gif");
}

}  // namespace

QImage solidRed() {
    QImage red(20, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    return red;
}

TEST(ComposeLimits, AnOverlongSceneIsRefusedAndTheBatchGoesOn) {
    // A line with no end used to be read whole, however long.
    const testutil::SandboxDir box;
    box.write("face.png", testutil::pngBytes(solidRed()));
    const QByteArray overlong(128 * 1024 * 1024 + 1, 'x');
    const QByteArray good = R"({"body": {"file": "face.png"}, "width": 40, "height": 40, "output": "good.png"})";
    const ComposeOutcome batch = runCompose(box.path(), {"--batch"}, overlong + "\n" + good + "\n");
    EXPECT_EQ(batch.exitCode, 2) << batch.err.toStdString();
    const QStringList lines = batch.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << batch.out.left(300).toStdString();
    EXPECT_EQ(lines[0], "error scene: the line is larger than 128 MB");
    EXPECT_EQ(lines[1], "done good.png");
    const ComposeOutcome single = runCompose(box.path(), {"-"}, overlong);
    EXPECT_EQ(single.exitCode, 2);
    EXPECT_TRUE(single.err.contains("scene: larger than 128 MB")) << single.err.left(300).toStdString();
}
