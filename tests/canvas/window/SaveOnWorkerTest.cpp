#include "CanvasFixture.h"

#include "captions/CaptionBar.h"
#include "composition/Composition.h"
#include "export/SaveAndCopy.h"
#include "export/SavePicture.h"
#include "platform/GifDecoder.h"
#include "platform/skin/SkinButton.h"
#include "support/GifFixture.h"

#include <QElapsedTimer>

#include <set>

namespace {

namespace fs = std::filesystem;

// A big moving save from the real window: 200 frames at a typed 800 x 800.
class SaveOnWorker : public CanvasTest {
protected:
    void SetUp() override {
        fs::create_directories(gallery());
        CanvasTest::SetUp();
        // 200 frames of 100 ms over the whole canvas, each of them another
        // pattern of 256 colours: every frame is new to the encoder.
        std::vector<QRgb> palette;
        for (int i = 0; i < 256; ++i) palette.push_back(qRgb(i, (i * 7) & 255, 255 - i));
        std::vector<testutil::GifFrame> frames;
        for (int k = 0; k < 200; ++k) {
            testutil::GifFrame f = testutil::GifFrame::filled(QRect(0, 0, 200, 200), 0);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 200; ++x) f.pixels[size_t(y) * 200 + size_t(x)] = std::uint8_t(((x / 8 + y / 8 + k) & 15) * 16);
            frames.push_back(std::move(f));
        }
        const int id = c->PlaceOwnMovingPicture(testutil::writeGif(200, 200, palette, frames));
        ASSERT_NE(id, 0);
        box->setZoom(id, 2000, 2000);
        CaptionBar* bar = mw->controls().captionBar;
        bar->widthEdit()->setText("800");
        bar->heightEdit()->setText("800");
    }
    fs::path gallery() const { return sandbox.path() / "cache" / "My picture" / "默认图库"; }
    std::vector<fs::path> saved() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(gallery()))
            if (e.path().extension() == ".gif") files.push_back(e.path());
        return files;
    }
};

TEST_F(SaveOnWorker, TheWindowKeepsPlayingAndShowsProgressWhileAMovingPictureIsMade) {
    Composition& shown = mw->controls().canvasWindow->composition();
    SkinButton* button = mw->controls().captionBar->saveButton();
    const QString buttonText = button->text();
    // The longest the window's thread went without running its timers, the
    // times the canvas showed and the texts the button showed, during the save.
    qint64 longestGapMs = 0;
    std::set<std::int64_t> timesShown;
    QStringList buttonTexts;
    QElapsedTimer sinceTick;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        timesShown.insert(shown.shownTime());
        if (!buttonTexts.contains(button->text())) buttonTexts << button->text();
    });
    QElapsedTimer took;
    took.start();
    sinceTick.start();
    tick.start(10);
    QStringList said;
    said = messagesDuring([&] {
        button->click();
        ASSERT_TRUE(testutil::waitUntil([&] { return !saved().empty() && button->isEnabled(); },
                                        std::chrono::seconds(60)));
        QTest::qWait(50);
    });
    tick.stop();
    const qint64 tookMs = took.elapsed();

    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0].filename(), "1.gif");
    // Beyond what is worth encoding, as before: every second frame goes,
    // then the size shrinks, and the message says why.
    const gif::Decoded d = gif::decode(testutil::readFile(saved()[0]));
    EXPECT_EQ(d.frames.size(), 100u);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QString::fromUtf8(kSavedMessage))) << said.join('|').toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("去掉了一半的帧"))) << said[0].toStdString();
    // For the reason it had: the pixels of all its frames, not the file's size.
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("超过 4000 万像素"))) << said[0].toStdString();

    // The save took its time, the window went on meanwhile: the canvas
    // played on and no event waited for the encoder.
    EXPECT_GT(tookMs, 4 * longestGapMs) << tookMs << " ms in all, the window waited at most " << longestGapMs;
    EXPECT_LT(longestGapMs, 300);
    EXPECT_GT(timesShown.size(), 3u);
    if (tookMs > SaveAndCopy::kProgressAfterMs + 300) {
        EXPECT_TRUE(std::any_of(buttonTexts.begin(), buttonTexts.end(),
                                [](const QString& t) { return t.startsWith(QString::fromUtf8("保存中")); }))
            << buttonTexts.join('|').toStdString();
    }
    EXPECT_EQ(button->text(), buttonText);
}

// The window closed while the worker encodes: its answer is dropped, nothing
// is written and nothing breaks. The wait is three times what the same save
// took with the window open.
TEST_F(SaveOnWorker, AnAnswerForAClosedWindowIsDropped) {
    CaptionBar* bar = mw->controls().captionBar;
    bar->widthEdit()->setText("");
    QElapsedTimer took;
    took.start();
    bar->saveButton()->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return !saved().empty(); }, std::chrono::seconds(60)));
    const qint64 oneSaveMs = took.elapsed();
    ASSERT_TRUE(testutil::waitUntil([&] { return bar->saveButton()->isEnabled(); }, std::chrono::seconds(10)));
    fs::remove(saved()[0]);
    QTest::qWait(SaveAndCopy::kProgressAfterMs);

    bar->saveButton()->click();
    mw.reset();
    QTest::qWait(static_cast<int>(3 * oneSaveMs + 500));
    EXPECT_TRUE(saved().empty());
}

}  // namespace
