#include "CanvasFixture.h"

#include "app/PictureDrops.h"
#include "composition/Renderer.h"
#include "captions/CaptionBar.h"
#include "platform/skin/SkinButton.h"
#include "support/GifFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <fstream>

using testutil::makePng;

namespace {

// Pictures from other programs, dropped as a file manager or a browser
// would: a real QMimeData in real drag and drop events sent to the widget.
class Drops : public CanvasTest {
protected:
    void SetUp() override {
        // One face category with one face, before the window lists it.
        faces = sandbox.path() / "cache" / "face" / "cat";
        std::filesystem::create_directories(faces);
        write(faces / "1.png", makePng(50, 50, Qt::red));
        std::filesystem::create_directories(sandbox.path() / "cache" / "My picture" / "默认图库");
        CanvasTest::SetUp();
    }
    static void write(const std::filesystem::path& p, const QByteArray& bytes) {
        std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
    }
    static QByteArray read(const std::filesystem::path& p) {
        QFile f(QString::fromStdString(p.string()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Drags `data` over `target` at `at` and drops it; true when taken.
    static bool drop(QWidget* target, QPoint at, QMimeData* data) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    // Drops `data` at `at` on MainWindow the way its window hands a drop
    // on: to the widget under the point that takes drops, or its nearest
    // parent that does. False when none takes it.
    bool dropOnWindow(QPoint at, QMimeData* data) {
        QWidget* target = mw->childAt(at);
        while (target && !target->acceptDrops()) target = target->parentWidget();
        return target && drop(target, target->mapFrom(mw.get(), at), data);
    }
    QMimeData* filesData(const std::vector<std::filesystem::path>& files) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
        data->setUrls(urls);
        owned.emplace_back(data);
        return data;
    }
    std::filesystem::path faces;
    std::vector<std::unique_ptr<QMimeData>> owned;
};

TEST_F(Drops, APictureFileDroppedOnTheCanvasIsPlacedAndSaved) {
    const auto file = sandbox.path() / "green.png";
    write(file, makePng(100, 60, Qt::green));
    const int before = box->objectCount();
    ASSERT_TRUE(drop(box, QPoint(200, 200), filesData({file})));
    ASSERT_EQ(box->objectCount(), before + 1);
    // Centred where it was dropped.
    const int id = state.SelectedObjectId;
    EXPECT_EQ(QPoint(box->objectLeft(id) + box->objectWidth(id) / 2, box->objectTop(id) + box->objectHeight(id) / 2),
              QPoint(200, 200));
    EXPECT_EQ(renderComposition(box->composition()).pixelColor(200, 200), QColor(Qt::green));

    mw->controls().captionBar->saveButton()->click();
    std::filesystem::path saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sandbox.path() / "cache"))
        if (e.path().extension() == ".jpg") saved = e.path();
    ASSERT_FALSE(saved.empty());
    const QImage jpeg = QImage::fromData(read(saved));
    const QColor at = jpeg.pixelColor(200, 200);
    EXPECT_TRUE(at.green() > 200 && at.red() < 60 && at.blue() < 60) << at.name().toStdString();
}

// A caption's box is no drop target of its own: a moving picture dropped
// on caption 2 away from its letters lands on the canvas where it was
// dropped, and one dropped on the letters too.
TEST_F(Drops, PicturesDroppedOnACaptionLandOnTheCanvas) {
    HandleOverlay* overlay = mw->controls().handleOverlay;
    for (int i : {0, 1}) overlay->composition().setCaptionShown(i, true);
    const auto gif = sandbox.path() / "moving.gif";
    write(gif, testutil::writeGif(40, 30, {qRgb(255, 0, 0), qRgb(0, 0, 255)},
                                  {testutil::GifFrame::filled(QRect(0, 0, 40, 30), 0),
                                   testutil::GifFrame::filled(QRect(0, 0, 40, 30), 1)}));
    const QRect caption2 = overlay->caption(2)->geometry();
    const QRect letters = overlay->letterRegion(1).boundingRect();
    ASSERT_TRUE(caption2.contains(letters.center()));
    const QPoint besideLetters(caption2.center().x(), caption2.bottom() - 20);
    ASSERT_FALSE(overlay->letterRegion(1).contains(besideLetters));
    ASSERT_FALSE(letters.isEmpty());
    const QPoint onLetters = overlay->letterRegion(1).begin()->center();
    for (const QPoint at : {besideLetters, onLetters}) {
        SCOPED_TRACE(at.y());
        const int before = box->objectCount();
        ASSERT_TRUE(dropOnWindow(overlay->mapTo(mw.get(), at), filesData({gif})));
        ASSERT_EQ(box->objectCount(), before + 1);
        const int id = state.SelectedObjectId;
        const QPoint centre = box->mapTo(mw.get(), QPoint(box->objectLeft(id) + box->objectWidth(id) / 2,
                                                          box->objectTop(id) + box->objectHeight(id) / 2));
        EXPECT_LE((centre - overlay->mapTo(mw.get(), at)).manhattanLength(), 2);
    }
    EXPECT_EQ(overlay->caption(2)->geometry(), caption2);
}

TEST_F(Drops, BigImageDataIsScaledDownAndNonPicturesAreRefused) {
    auto* data = new QMimeData;
    owned.emplace_back(data);
    data->setData("image/png", makePng(3000, 2000, Qt::blue));
    ASSERT_TRUE(drop(box, QPoint(200, 200), data));
    // The dropped picture is found through the selection, so this also needs the drop to select
    // it.
    const int id = state.SelectedObjectId;
    const PlacedPicture* p = box->composition().picture(id);
    ASSERT_NE(p, nullptr);
    // The longer side comes down to 1000 and the shape is kept: 2000 * 1000 / 3000 = 666.67, cut
    // to 666. The width on the canvas is separate, 200.
    EXPECT_EQ(p->source().size(), QSize(1000, 666));
    EXPECT_EQ(box->objectWidth(id), 200);

    const auto text = sandbox.path() / "notes.txt";
    write(text, "not a picture");
    const int count = box->objectCount();
    EXPECT_FALSE(drop(box, QPoint(200, 200), filesData({text})));
    EXPECT_EQ(box->objectCount(), count);
}

TEST_F(Drops, PicturesDroppedOnAFaceCategoryAreCopiedWithoutReplacingAFile) {
    const QByteArray kept = read(faces / "1.png");
    const auto mine = sandbox.path() / "1.png";  // the same name as the face there
    const auto jpeg = sandbox.path() / "photo.jpg";
    const auto text = sandbox.path() / "notes.txt";
    write(mine, makePng(40, 40, Qt::yellow));
    QImage photo(30, 20, QImage::Format_RGB32);
    photo.fill(Qt::cyan);
    ASSERT_TRUE(photo.save(QString::fromStdString(jpeg.string()), "JPEG"));
    write(text, "not a picture");

    IconList* categories = mw->controls().faceCategoryList;
    // Item 1 is the category whose folder is `faces`. The drop is taken although one of its three
    // files is no picture.
    ASSERT_TRUE(drop(categories->viewport(), categories->itemRect(1).center(), filesData({mine, jpeg, text})));
    EXPECT_EQ(read(faces / "1.png"), kept);
    // 1.png is taken, so the yellow picture becomes "1 (2).png"; the JPEG arrives under a .png
    // name.
    EXPECT_EQ(QImage::fromData(read(faces / "1 (2).png")).pixelColor(5, 5), QColor(Qt::yellow));
    EXPECT_EQ(QImage::fromData(read(faces / "photo.png")).size(), QSize(30, 20));
    EXPECT_FALSE(std::filesystem::exists(faces / "notes.png"));
    EXPECT_EQ(state.FacePictures.size(), 3u);  // the face list shows them

    // Only non-pictures: refused, nothing written.
    EXPECT_FALSE(drop(mw->controls().faceList->viewport(), QPoint(20, 20), filesData({text})));
    // Three files: the first face and the two pictures taken above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(faces), std::filesystem::directory_iterator()), 3);
}

}  // namespace

namespace {

QByteArray jpegOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return bytes;
}

// A small JPEG whose frame header claims another size.
QByteArray jpegClaiming(int width, int height) {
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray jpeg = jpegOf(small);
    const int sof = jpeg.indexOf("\xFF\xC0");
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

}  // namespace

// A big camera photo is placed, dropped or pasted, decoded at a fraction of
// its size; one beyond the limits is refused with the words the face window
// uses, not as "no picture".
TEST_F(Drops, BigPhotosArePlacedAndThoseBeyondTheLimitsSayWhy) {
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(QColor(0, 0, 200));
    const auto photo = sandbox.path() / "camera.jpg";
    write(photo, jpegOf(big));
    big = QImage();

    ASSERT_TRUE(drop(box, QPoint(200, 200), filesData({photo})));
    const PlacedPicture* dropped = box->composition().picture(state.SelectedObjectId);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->source().size(), QSize(1000, 750));

    // The clipboard takes the data over.
    QMimeData* copied = filesData({photo});
    owned.back().release();
    owned.pop_back();
    QGuiApplication::clipboard()->setMimeData(copied);
    const int beforePaste = box->objectCount();
    QTest::keyClick(mw.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(box->objectCount(), beforePaste + 1);
    EXPECT_EQ(box->composition().picture(state.SelectedObjectId)->source().size(), QSize(1000, 750));

    const auto beyond = sandbox.path() / "56mp.jpg";
    write(beyond, jpegClaiming(8000, 7000));
    const int count = box->objectCount();
    const QStringList said = messagesDuring([&] { EXPECT_FALSE(drop(box, QPoint(200, 200), filesData({beyond}))); });
    EXPECT_EQ(box->objectCount(), count);
    EXPECT_EQ(said, QStringList{pictureProblemTextZh(PictureProblem::TooManyPixels)});
    EXPECT_TRUE(said.value(0).contains(QStringLiteral("5000 万像素"))) << said.value(0).toStdString();
}
