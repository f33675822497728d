/*
 * Drives the body and face picture lists against folders of small files written into a sandbox,
 * and compares what the lists show with what lies on disk. A BrowserRig holds the sandbox, the
 * program state and the list controls; the asset functions fill the controls and keep icon handles
 * and picture bytes in the state. Tests write their files and settings first, then run the
 * start-up sequence or a part of it, then click, choose or load a category. Loading a category
 * lets events run meanwhile, so several tests interrupt a fill with a timer. Special files and the
 * end of the program have tests with rigs of their own.
 */
#include "assets/AssetBrowsers.h"
#include "BrowserRig.h"
#include "platform/Ini.h"
#include "platform/Limits.h"
#include "platform/PictureDecoder.h"
#include "support/GifFixture.h"

#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whatever the sandbox holds at this call is what the fills find, so categories and settings have
// to be written before it. The picture group comes first, as the fills put their tiles into it.
void runStartUp(BrowserRig& rig) {
    InitialisePictureGroup(rig.state);
    SetUpBodyList(rig.state, rig.c);
    SetUpFaceList(rig.state, rig.c);
    FillBodyCategories(rig.state, rig.c);
    FillFaceCategories(rig.state, rig.c);
    GiveListsCommonLook(rig.c);
}

// SetUp only writes files; each test does the start-up itself and can still add a setting or a
// category before it.
class AssetBrowsers : public ::testing::Test {
protected:
    BrowserRig rig;
    // Both are indexed from 0 while list items count from 1: bodyCats[1] is item 2 of the category
    // list.
    std::vector<std::string> bodyCats, faceCats;

    void SetUp() override {
        // Each body category has 4 pictures in one folder and 2 in the other, so a list filled
        // from the wrong folder already differs in its number of tiles.
        for (const char* cat : {"A", "猫 B"}) {
            for (int i = 0; i < 4; ++i) rig.png(std::string("cache/body/") + cat + "/no face/n" + std::to_string(i) + ".png", i);
            for (int i = 0; i < 2; ++i) rig.png(std::string("cache/body/") + cat + "/have face/h" + std::to_string(i) + ".png", 10 + i);
        }
        for (int i = 0; i < 6; ++i) rig.png("cache/face/smile/" + std::to_string(i) + ".png", 20 + i);
        for (int i = 0; i < 3; ++i) rig.png("cache/face/angry/" + std::to_string(i) + ".png", 30 + i);
        // A folder without pictures is still a category: it gets an item in the category list, and
        // choosing it must leave no tiles.
        rig.box.mkdir("cache/face/empty");
        rig.box.write("cache/face/empty/readme.txt", "no faces here");
        for (const auto& e : std::filesystem::directory_iterator(rig.box / "cache/body"))
            bodyCats.push_back(e.path().filename().string());
        for (const auto& e : std::filesystem::directory_iterator(rig.box / "cache/face"))
            faceCats.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted the way the lists sort
        // theirs before anything is compared by position.
        bodyCats = BrowserRig::inListOrder(bodyCats);
        faceCats = BrowserRig::inListOrder(faceCats);
    }

    std::vector<std::filesystem::path> bodies(const std::string& cat, const char* choice) {
        return BrowserRig::filesOf(rig.box / "cache/body" / cat / choice, ".png");
    }
    std::vector<std::filesystem::path> faces(const std::string& cat) {
        return BrowserRig::filesOf(rig.box / "cache/face" / cat, ".png");
    }
    ::testing::AssertionResult bodyListShows(const std::vector<std::filesystem::path>& files) {
        // Control, handles and bytes run in parallel: tile k, its icon handle and its file's bytes
        // all belong to file k of the expected order.
        return listShows(*rig.c.bodyList, rig.state.BodyIcons, rig.state.BodyPictures, files);
    }
    ::testing::AssertionResult faceListShows(const std::vector<std::filesystem::path>& files) {
        return listShows(*rig.c.faceList, rig.state.FaceIcons, rig.state.FacePictures, files);
    }
};

TEST_F(AssetBrowsers, StartUpShowsFirstCategoriesAndNoFaceBodiesWhateverTheRestoredChoice) {
    rig.box.write("config/config.ini", "[combo box]\r\nbody=have face\r\n");
    runStartUp(rig);

    EXPECT_EQ(rig.state.SavedBodyChoice, "have face");
    EXPECT_EQ(rig.c.bodyChoiceCombo->text(), "have face");
    // Restoring the second choice changes the text shown, not the order of the items.
    EXPECT_EQ(rig.c.bodyChoiceCombo->itemTextAt(1), "no face");
    EXPECT_EQ(rig.c.bodyChoiceCombo->itemTextAt(2), "have face");
    EXPECT_EQ(rig.state.BodyCategories, bodyCats);
    EXPECT_EQ(rig.state.FaceCategories, faceCats);
    ASSERT_EQ(rig.c.bodyCategoryList->count(), 2);
    EXPECT_EQ(rig.c.bodyCategoryList->itemText(2).toStdString(), bodyCats[1]);
    EXPECT_EQ(rig.c.bodyCategoryList->itemSize(), QSize(78, 25));
    EXPECT_EQ(rig.c.faceCategoryList->itemSize(), QSize(106, 25));
    EXPECT_EQ(rig.c.bodyList->itemSize(), QSize(85, 85));
    // 0 means that no category has been clicked, although the first one is already listed; a click
    // stores the item's number, counted from 1.
    EXPECT_EQ(rig.state.SelectedBodyCategory, 0);

    // The combo says "have face" here while the list still holds the "no face" bodies.
    EXPECT_TRUE(bodyListShows(bodies(bodyCats[0], "no face")));
    EXPECT_TRUE(faceListShows(faces(faceCats[0])));
    for (int handle : rig.state.BodyIcons) EXPECT_NE(rig.state.PictureGroup.image(handle), nullptr);

    // The restored choice applies from the next category click on.
    BrowserRig::click(rig.c.bodyCategoryList, 2);
    EXPECT_EQ(rig.state.SelectedBodyCategory, 2);
    EXPECT_EQ(rig.c.bodyCategoryList->selectedItem(), 2);
    EXPECT_TRUE(bodyListShows(bodies(bodyCats[1], "have face")));
}

TEST_F(AssetBrowsers, ChoiceChangedBeforeAnyCategoryClickListsTheFirstCategory) {
    runStartUp(rig);
    EXPECT_EQ(rig.c.bodyChoiceCombo->text(), "no face");
    struct Step {
        int index;  // combo item chosen, from 0
        const char* folder;
    };
    // The combo starts on "no face", so taking index 1 first makes both steps real changes.
    for (const Step& step : {Step{1, "have face"}, Step{0, "no face"}}) {
        rig.c.bodyChoiceCombo->setCurrentIndex(step.index);
        // Emitted by hand to stand for the user's choice, which is what refills the list.
        emit rig.c.bodyChoiceCombo->activated(step.index);
        // The first choice turns the 0 of an unclicked list into item 1, the category already on
        // show.
        EXPECT_EQ(rig.state.SelectedBodyCategory, 1);
        EXPECT_TRUE(bodyListShows(bodies(bodyCats[0], step.folder))) << step.folder;
    }
    // A typed text other than the first choice counts as the second.
    rig.c.bodyChoiceCombo->setText("whatever");
    // Index 0 would mean "no face", yet "have face" is expected: the text decides, not the index
    // in the signal.
    emit rig.c.bodyChoiceCombo->activated(0);
    EXPECT_TRUE(bodyListShows(bodies(bodyCats[0], "have face")));
}

TEST_F(AssetBrowsers, FaceCategoryClicksRefillAndEmptyCategoryEmptiesTheList) {
    runStartUp(rig);
    // Set to the other source so that the click has something to switch back.
    rig.state.GalleryMode = FaceListSource::Gallery;
    for (int item = 1; item <= 3; ++item) {
        BrowserRig::click(rig.c.faceCategoryList, item);
        EXPECT_EQ(rig.state.GalleryMode, FaceListSource::FaceCategory);
        EXPECT_EQ(rig.c.faceCategoryList->selectedItem(), item);
        EXPECT_TRUE(faceListShows(faces(faceCats[static_cast<size_t>(item - 1)]))) << faceCats[static_cast<size_t>(item - 1)];
    }
    // However many categories are opened, the group holds no more than
    // the two lists show.
    for (int round = 0; round < 5; ++round)
        for (int item = 1; item <= 3; ++item) BrowserRig::click(rig.c.faceCategoryList, item);
    // Handles run from 1 to count(), and a released one has no image, so this counts the pictures
    // still held.
    int live = 0;
    for (int h = 1; h <= rig.state.PictureGroup.count(); ++h) live += rig.state.PictureGroup.image(h) != nullptr;
    EXPECT_EQ(live, static_cast<int>(rig.state.BodyIcons.size() + rig.state.FaceIcons.size()));
    // 4 bodies and at most 6 faces are shown at once. The six passes over the categories load 6 +
    // 3 + 0 faces each, 54 in all, so this bound holds only if released handles are used again.
    EXPECT_LE(rig.state.PictureGroup.count(), 4 + 6);
}

TEST_F(AssetBrowsers, BadFilesGetEmptyTilesButKeepTheirBytes) {
    rig.box.write("cache/face/bad/1.png", "this is text, not a picture");
    QByteArray truncated = testutil::makePng(64, 64, Qt::red);
    // Half a PNG still starts with a valid signature, so it fails only once it is decoded.
    rig.box.write("cache/face/bad/2.png", truncated.left(truncated.size() / 2));
    // The upper-case ending checks that names are matched regardless of case.
    rig.png("cache/face/bad/3.PNG", 3);
    InitialisePictureGroup(rig.state);
    SetUpFaceList(rig.state, rig.c);
    LoadFaceList(rig.state, rig.c, "bad");

    ASSERT_EQ(rig.c.faceList->count(), 3);
    const QByteArray good = testutil::readFile(rig.box / "cache/face/bad/3.PNG");
    // Tiles are recognised by their bytes, so the check does not depend on the order of the three
    // files. Handle -1 stands for an empty tile.
    for (size_t k = 0; k < 3; ++k) {
        const bool isGood = rig.state.FacePictures[k] == good;
        EXPECT_EQ(rig.state.FaceIcons[k] != -1, isGood) << k;
        EXPECT_FALSE(rig.state.FacePictures[k].isEmpty());
    }
    // A missing category empties the list.
    LoadFaceList(rig.state, rig.c, "no such category");
    EXPECT_EQ(rig.c.faceList->count(), 0);
    EXPECT_TRUE(rig.state.FacePictures.empty());
}

// GIFs are listed beside PNGs in the folder's order; a moving one's tile is
// its first frame with the mark that it moves, a still one's is the picture.
TEST_F(AssetBrowsers, GifsAreListedAndMovingOnesAreMarked) {
    const std::vector<QRgb> palette = {qRgb(250, 250, 250), qRgb(200, 30, 30)};
    // Both frames cover the whole 40 by 40 picture and differ only in colour, so a tile made from
    // the second frame would fail the comparison below.
    const auto light = testutil::GifFrame::filled(QRect(0, 0, 40, 40), 0);
    const auto red = testutil::GifFrame::filled(QRect(0, 0, 40, 40), 1);
    rig.box.write("cache/face/mixed/moving.gif", testutil::writeGif(40, 40, palette, {light, red}));
    rig.box.write("cache/face/mixed/still.GIF", testutil::writeGif(40, 40, palette, {light}));
    rig.png("cache/face/mixed/face.png", 1);
    rig.box.write("cache/face/mixed/notes.txt", "no picture");
    InitialisePictureGroup(rig.state);
    SetUpFaceList(rig.state, rig.c);
    LoadFaceList(rig.state, rig.c, "mixed");

    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(rig.box / "cache/face/mixed"))
        if (e.path().extension() != ".txt") files.push_back(e.path());
    files = BrowserRig::inListOrder(files);
    ASSERT_TRUE(faceListShows(files));
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string name = files[k].filename().string();
        SCOPED_TRACE(name);
        const QImage* tile = rig.state.PictureGroup.image(rig.state.FaceIcons[k]);
        ASSERT_NE(tile, nullptr);
        // QImage treats pictures of different formats as unequal, so the decoded frame is brought
        // to the tile's format first.
        const QImage first = decodePicture(rig.state.FacePictures[k]).convertToFormat(tile->format());
        ASSERT_EQ(tile->size(), first.size());
        EXPECT_EQ(tile->copy(0, 0, 20, 20), first.copy(0, 0, 20, 20));  // the picture itself
        // The corner from (30, 30) to (39, 39) must differ for the moving GIF and be untouched for
        // the other two files.
        EXPECT_EQ(tile->copy(30, 30, 10, 10) != first.copy(30, 30, 10, 10), name == "moving.gif");  // the mark
    }
}

TEST_F(AssetBrowsers, FillInterruptedByAnotherCategoryEndsWithTheLaterOne) {
    for (int i = 0; i < 40; ++i) rig.png("cache/face/big/" + std::to_string(i) + ".png", i, 400);
    runStartUp(rig);
    const auto big = faces("big");

    // The later click comes while the first fill lists its folder (first
    // pump) or, with a delay, while its pictures are being decoded.
    for (int delayMs : {0, 15}) {
        SCOPED_TRACE(delayMs);
        // Puts another category on show first, so that the previous round's "smile" tiles are not
        // simply left standing.
        LoadFaceList(rig.state, rig.c, faceCats[0]);
        bool later = false;
        // Runs inside the outer LoadFaceList call when that one handles events. The inner fill
        // completes first, and the outer one must then give up without overwriting it.
        QTimer::singleShot(delayMs, [&] {
            later = true;
            LoadFaceList(rig.state, rig.c, "smile");
        });
        LoadFaceList(rig.state, rig.c, "big");
        // If the big fill was over before the timer fired, the later load happens in this wait,
        // and the same result is expected.
        ASSERT_TRUE(testutil::waitUntil([&] { return later; }));
        EXPECT_TRUE(faceListShows(faces("smile")));
    }
    // Uninterrupted, the big category fills as usual.
    LoadFaceList(rig.state, rig.c, "big");
    EXPECT_TRUE(faceListShows(big));
}

TEST_F(AssetBrowsers, EnteringAListGivesItTheFocusAndLeavingTakesItAway) {
    runStartUp(rig);
    // A widget reports focus only while its window is active, so without this hasFocus() would
    // stay false.
    QApplication::setActiveWindow(&rig.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    for (IconList* list : {rig.c.bodyCategoryList, rig.c.bodyList, rig.c.faceList, rig.c.faceCategoryList}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(list, &enter);
        EXPECT_TRUE(list->hasFocus()) << list->objectName().toStdString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list, &leave);
        EXPECT_FALSE(list->hasFocus()) << list->objectName().toStdString();
    }
}

// Two quick clicks on a tile are two clicks (Qt makes the second press a
// double click, which a scroll area ignores by default).
TEST_F(AssetBrowsers, ATileClickedTwiceQuicklyIsClickedTwice) {
    runStartUp(rig);
    IconList& list = *rig.c.faceList;
    ASSERT_GT(list.count(), 0);
    std::vector<int> clicked;
    QObject::connect(&list, &IconList::itemClicked, [&](int item) { clicked.push_back(item); });
    const QPointF at = list.itemRect(1).center();
    const QPointF global = list.viewport()->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const bool up = type == QEvent::MouseButtonRelease;
        // A release event no longer lists the released button among those held down, hence
        // NoButton there.
        QMouseEvent e(type, at, global, Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &e);
    }
    EXPECT_EQ(clicked, (std::vector<int>{1, 1}));
}

TEST(AssetBrowsersEmpty, NoCategoriesLeaveEveryListEmpty) {
    BrowserRig rig;
    runStartUp(rig);
    EXPECT_EQ(rig.c.bodyCategoryList->count(), 0);
    EXPECT_EQ(rig.c.bodyList->count(), 0);
    EXPECT_EQ(rig.c.faceCategoryList->count(), 0);
    EXPECT_EQ(rig.c.faceList->count(), 0);
    EXPECT_EQ(rig.c.bodyChoiceCombo->text(), "no face");
}

// Watches a FIFO from another thread: a writer's non-blocking open succeeds
// only while a reader holds the FIFO open, which is then let go at once.
class FifoWatch {
public:
    explicit FifoWatch(const std::filesystem::path& fifo)
        : thread_([this, fifo] {
              while (!stop_) {
                  // Without a reader this fails at once instead of blocking. A reader stuck in its
                  // own open is woken by the success and, after the close, reads end of file, so a
                  // wrong open fails the test rather than hanging it.
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      opened_ = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~FifoWatch() { stopAndJoin(); }
    bool openedByAReader() {
        // The thread is joined before the flag is read, so the answer is final; the watch is over
        // afterwards.
        stopAndJoin();
        return opened_;
    }

private:
    void stopAndJoin() {
        stop_ = true;
        // Reached a second time from the destructor, when there is nothing left to join.
        // Destroying a thread that is still joinable would end the program.
        if (thread_.joinable()) thread_.join();
    }
    // Declared before thread_ because members are initialised in this order: the thread reads
    // these flags as soon as it starts.
    std::atomic<bool> stop_{false}, opened_{false};
    std::thread thread_;
};

// A FIFO, a device link, a folder named like pictures and a file above the
// asset size bound are not listed, and none of them is opened. The category
// is the first one (filled while the window is being made) or a later one.
TEST(AssetBrowsersSpecialFiles, OnlyRegularFilesOfASaneSizeAreRead) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first category" : "later category");
        BrowserRig rig;
        // Sorts before "pipes" and takes the first place, so the special files are met only by the
        // explicit load below.
        if (!first) rig.png("cache/face/0 plain/a.png", 1);
        const std::string cat = "cache/face/pipes/";
        rig.png(cat + "a.png", 2);
        rig.box.mkdir(cat + "folder.png");
        const auto fifo = rig.box / (cat + "pipe.png");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // Followed, the link leads to a device that never reaches its end.
        std::filesystem::create_symlink("/dev/zero", rig.box / (cat + "zero.png"));
        // Starts as a valid PNG and is then stretched to one byte over the bound, so its size is
        // the only reason to leave it out.
        const auto huge = rig.box.write(cat + "huge.png", testutil::makePng(8, 8, Qt::red));
        std::filesystem::resize_file(huge, kMaxAssetPictureBytes + 1);

        // Watching starts before the start-up, which in the first round already fills the list
        // from this folder.
        FifoWatch watch(fifo);
        runStartUp(rig);
        if (!first) LoadFaceList(rig.state, rig.c, "pipes");
        EXPECT_FALSE(watch.openedByAReader());
        EXPECT_TRUE(listShows(*rig.c.faceList, rig.state.FaceIcons, rig.state.FacePictures, {rig.box / (cat + "a.png")}));
    }
}

// The program ending while a category fills (the exit button ends every
// event loop) stops the fill at once: it leaves the list empty instead of
// waiting for the remaining pictures. Run in a child process, whose end is
// the point.
TEST(AssetBrowsersEnd, EndingTheProgramStopsAFillAtOnce) {
    // This style runs the test binary anew for the child instead of going on from a fork of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code and the printed count, as its state is out of the
    // parent's reach. The zero timer fires once the fill handles events, and _Exit skips
    // destructors so that nothing after the check can alter the code.
    EXPECT_EXIT(
        {
            BrowserRig rig;
            for (int i = 0; i < 60; ++i) rig.png("cache/face/big/" + std::to_string(i) + ".png", i, 400);
            runStartUp(rig);
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            LoadFaceList(rig.state, rig.c, "big");
            std::fprintf(stderr, "tiles after the end: %d\n", rig.c.faceList->count());
            std::_Exit(rig.c.faceList->count() == 0 && rig.state.FacePictures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "tiles after the end: 0");
}

}  // namespace
