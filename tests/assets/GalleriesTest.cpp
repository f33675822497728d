/*
 * Drives the gallery combo, its button and the face list on a BrowserRig, and checks the outcome
 * on disk, in the controls and in the shared state. A gallery is a folder below cache/My picture,
 * and the combo's text names the current one. Tests lay out folders first and then call
 * setUpGalleries, since that call fills the combo from disk; those that call EnsureGalleryFolder,
 * SaveListChoices or OpenGalleryFolder directly can do without it. Refusals are observed through
 * the message window or a substitute notifier.
 */
#include "assets/AssetBrowsers.h"
#include "assets/Galleries.h"
#include "BrowserRig.h"
#include "UrlCatcher.h"
#include "app/MessageWindow.h"
#include "platform/DesktopLinks.h"
#include "platform/Ini.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class Galleries : public ::testing::Test {
protected:
    BrowserRig rig;
    fs::path root;

    // Prepares the body and face lists but leaves the galleries to each test, which must be able
    // to create folders or type a name before the combo is filled.
    void SetUp() override {
        root = rig.box / "cache/My picture";
        InitialisePictureGroup(rig.state);
        SetUpBodyList(rig.state, rig.c);
        SetUpFaceList(rig.state, rig.c);
    }
    void setUpGalleries() { SetUpGalleries(rig.state, rig.c, ShowMessage); }
    // Returns plain files as well as folders, which the refusal tests rely on. The root must
    // exist, as the iterator throws otherwise.
    std::vector<std::string> galleriesOnDisk() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
        return BrowserRig::inListOrder(out);
    }
    std::vector<std::string> comboItems() {
        std::vector<std::string> out;
        // itemTextAt counts from 1, so the loop runs up to and including count(). The activated
        // signal, by contrast, is sent with 0 for the first entry.
        for (int i = 1; i <= rig.c.galleryCombo->count(); ++i) out.push_back(rig.c.galleryCombo->itemTextAt(i).toStdString());
        return out;
    }
    void pressGalleryButton() { QTest::mouseClick(rig.c.galleryButton, Qt::LeftButton); }
};

TEST_F(Galleries, StartFillsComboInListingOrderAndEmptyTextBecomesDefault) {
    rig.box.mkdir("cache/My picture/旅行 2024");
    rig.box.mkdir("cache/My picture/默认图库");
    setUpGalleries();
    EXPECT_EQ(comboItems(), galleriesOnDisk());
    EXPECT_EQ(rig.c.galleryCombo->text(), DefaultGallery);
}

TEST_F(Galleries, NoGalleriesLeaveComboEmptyAndTextUnchanged) {
    rig.box.mkdir("cache/My picture");
    // A text set beforehand shows that filling from an empty folder doesn't clear or replace what
    // the user typed.
    rig.c.galleryCombo->setText("typed");
    setUpGalleries();
    EXPECT_EQ(rig.c.galleryCombo->count(), 0);
    EXPECT_EQ(rig.c.galleryCombo->text(), "typed");
}

TEST_F(Galleries, ButtonWithNewTypedNameMakesRefillsAndShowsTheEmptyGallery) {
    rig.box.write("cache/My picture/默认图库/1.jpg", testutil::makeJpeg(Qt::red));
    rig.box.write("cache/My picture/默认图库/2.jpg", testutil::makeJpeg(Qt::blue));
    setUpGalleries();
    // Choosing the existing gallery shows its pictures.
    emit rig.c.galleryCombo->activated(0);
    EXPECT_EQ(rig.state.GalleryMode, FaceListSource::Gallery);
    EXPECT_TRUE(listShows(*rig.c.faceList, rig.state.FaceIcons, rig.state.FacePictures,
                          BrowserRig::filesOf(root / "默认图库", ".jpg")));

    rig.c.galleryCombo->setText("新图库");
    // Set back from Gallery, so the check below proves that the button press itself switches the
    // mode.
    rig.state.GalleryMode = FaceListSource::FaceCategory;
    pressGalleryButton();
    EXPECT_TRUE(fs::is_directory(root / "新图库"));
    EXPECT_EQ(comboItems(), galleriesOnDisk());
    EXPECT_EQ(rig.c.galleryCombo->text(), "新图库");
    EXPECT_EQ(rig.state.GalleryMode, FaceListSource::Gallery);
    // Two pictures were showing before the press, so zero here means the list was refilled from
    // the new folder and not left as it was.
    EXPECT_EQ(rig.c.faceList->count(), 0);
    EXPECT_TRUE(rig.state.FacePictures.empty());
}

TEST_F(Galleries, EnsureFolderCases) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        QString text;
        QString textAfter;
        std::vector<std::string> expected;  // galleries afterwards, sorted
    };
    const std::vector<Case> cases = {
        {"EmptyTextTakesDefault", {"a"}, "", DefaultGallery, {"a", "默认图库"}},
        {"ExistingNameMakesNothing", {"a", "b"}, "b", "b", {"a", "b"}},
        // Letter case counts, and this file system keeps both folders.
        {"CaseDifferingNameIsNew", {"cats"}, "Cats", "Cats", {"Cats", "cats"}},
        {"NameWithSpaces", {}, "my pics", "my pics", {"my pics"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty picture folder, so galleries made by one case can't
        // satisfy the next.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& g : c.existing) fs::create_directory(root / g);
        rig.c.galleryCombo->setText(c.text);
        EXPECT_TRUE(EnsureGalleryFolder(rig.state, rig.c, ShowMessage));
        EXPECT_EQ(rig.c.galleryCombo->text(), c.textAfter);
        auto now = galleriesOnDisk();
        // Sorted by bytes, not in list order, to match the expected column: "Cats" comes before
        // "cats" because C is 0x43 and c is 0x63.
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, c.expected);
    }
}

// With no gallery at all an empty name stays empty and names the picture
// folder itself: the gallery button makes it (one level) and lists its
// pictures, with nothing refused.
TEST_F(Galleries, EmptyNameWithoutGalleriesIsThePictureFolderItself) {
    // Makes just the parent, so the picture folder itself is still missing when
    // EnsureGalleryFolder is called.
    rig.box.mkdir("cache");
    setUpGalleries();
    rig.c.galleryCombo->setText(QString());
    ASSERT_TRUE(EnsureGalleryFolder(rig.state, rig.c, ShowMessage));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));  // no gallery folder made inside
    EXPECT_TRUE(rig.c.galleryCombo->text().isEmpty());

    rig.box.write("cache/My picture/1.jpg", testutil::makeJpeg(Qt::red));
    rig.box.write("cache/My picture/2.jpg", testutil::makeJpeg(Qt::blue));
    pressGalleryButton();
    EXPECT_EQ(rig.state.GalleryMode, FaceListSource::Gallery);
    EXPECT_EQ(rig.state.FacePictures.size(), 2u);
    // FacePictures holds the files' bytes in list order, so the first entry must be the red 1.jpg.
    EXPECT_EQ(rig.state.FacePictures[0], testutil::makeJpeg(Qt::red));
    EXPECT_TRUE(rig.c.galleryCombo->text().isEmpty());
}

// A gallery name that a file holds names no folder: refused.
TEST_F(Galleries, FileInsteadOfFolderIsRefusedWithAMessage) {
    rig.box.mkdir("cache/My picture");
    rig.box.write("cache/My picture/g", "a file, not a gallery");
    rig.c.galleryCombo->setText("g");
    QString shown;
    // Queued before the call because shown is read right after it returns: the text can be picked
    // up only if the timer fires while the call is still running its message window.
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWindow*>(w)) shown = box->messageLabel()->text();
    });
    EXPECT_FALSE(EnsureGalleryFolder(rig.state, rig.c, ShowMessage));
    EXPECT_TRUE(shown.contains("图库")) << shown.toStdString();
    EXPECT_EQ(galleriesOnDisk(), std::vector<std::string>{"g"});
    // The refusal must leave the file in place, neither deleted nor replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(root / "g"));
}

TEST_F(Galleries, UnsafeTypedNamesAreRefusedWithAMessage) {
    rig.box.mkdir("cache/My picture/默认图库");
    rig.box.mkdir("cache/outside");
    setUpGalleries();
    // Covers both kinds of slash, the two dot names, control characters and an absolute path.
    // "../outside/x" would land in the sibling folder made above, which is why that folder is
    // checked for being empty.
    const std::vector<QString> names = {"a/b", "../outside/x", "a\\b", ".", "..", QString("tab\there"),
                                        QString("nl") + QChar(0x0A), "/abs"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        rig.c.galleryCombo->setText(name);
        // Reset for each name, so an unchanged mode afterwards shows that the press never reached
        // the step that lists a gallery.
        rig.state.GalleryMode = FaceListSource::FaceCategory;
        QString shown;
        QTimer::singleShot(100, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<MessageWindow*>(w)) shown = box->messageLabel()->text();
        });
        pressGalleryButton();
        EXPECT_TRUE(shown.contains("图库名")) << shown.toStdString();
        EXPECT_EQ(galleriesOnDisk(), std::vector<std::string>{"默认图库"});
        EXPECT_TRUE(fs::is_empty(rig.box / "cache/outside"));
        EXPECT_EQ(rig.state.GalleryMode, FaceListSource::FaceCategory);  // the button stopped at the refusal
    }
}

TEST_F(Galleries, SaveListChoicesWritesBothTextsOrNothingWithoutConfigFolder) {
    rig.c.bodyChoiceCombo->setText("have face");
    rig.c.galleryCombo->setText("旅行");
    SaveListChoices(rig.state, rig.c);
    // Without a config folder the save must create neither the folder nor the file.
    EXPECT_FALSE(fs::exists(rig.state.configIni()));

    // Writing this file also creates the config folder, so the second save goes through. The
    // unrelated [up] key is there to show that saving keeps what else the file holds.
    rig.box.write("config/config.ini", "[up]\r\nup=y\r\n");
    SaveListChoices(rig.state, rig.c);
    EXPECT_EQ(ini::readKey(rig.state.configIni(), "combo box", "body"), "have face");
    EXPECT_EQ(ini::readKey(rig.state.configIni(), "combo box", "face"), "旅行");
    EXPECT_EQ(ini::readKey(rig.state.configIni(), "up", "up"), "y");
}

TEST_F(Galleries, OpenGalleryFolderOpensTheGalleryOrThePictureFolder) {
    UrlCatcher catcher;
    // File URLs now go to catcher instead of the desktop. The handler has to be removed before
    // catcher is destroyed, because Qt keeps a plain pointer to it.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QStringList said;
    // Keeps just the message text; the other three arguments play no part in these checks.
    const Notifier notify = [&said](int, const QString&, const QString&, const QString& m) { said << m; };
    rig.c.galleryCombo->setText("默认图库");
    OpenGalleryFolder(rig.state, rig.c, notify);
    rig.c.galleryCombo->setText("");
    OpenGalleryFolder(rig.state, rig.c, notify);
    QDesktopServices::unsetUrlHandler("file");
    // Must hold before the two entries are indexed. The first URL is the named gallery, the
    // second, from an empty text, the picture folder itself, both with a trailing slash.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), root.string() + "/默认图库/");
    EXPECT_EQ(catcher.urls[1].toLocalFile().toStdString(), root.string() + "/");
    EXPECT_TRUE(said.isEmpty());

    // The offscreen platform, like a desktop without a file browser, has
    // nothing to hand the folder to: the user is told, not left waiting.
    OpenGalleryFolder(rig.state, rig.c, notify);
    EXPECT_EQ(said, QStringList{QString::fromUtf8(kNoFileBrowserMessage)});
}

}  // namespace
