// The window's body and face lists and the composer service's /v1/assets
// list one folder tree alike: the same pictures in the same order.
#include "assets/AssetBrowsers.h"
#include "BrowserRig.h"
#include "compose/ServiceProcess.h"
#include "platform/Limits.h"
#include "support/GifFixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;

// Builds one tree under cache, reads it through the window's state and then through the service,
// and compares both with the same hand-written order.
TEST(AssetCatalogue, WindowAndServiceListTheSamePicturesInTheSameOrder) {
    BrowserRig rig;
    const testutil::SandboxDir outside;
    const fs::path cache = rig.box / "cache";
    // Each picture distinct, so that a tile's bytes tell which file it is.
    std::map<QByteArray, std::string> fileOf;
    int colour = 0;
    const auto picture = [&](const std::string& id, QByteArray bytes = {}) {
        // Empty bytes ask for a generated PNG. The seven that need one get hues 0, 23, up to 138,
        // so no two share a key in fileOf; a shared key would overwrite the earlier id. With this
        // step the hue first wraps at the seventeenth picture (16 * 23 = 368, giving 8).
        if (bytes.isEmpty()) bytes = testutil::makePng(12, 12, QColor::fromHsv((colour++ * 23) % 360, 200, 200));
        rig.box.write("cache/" + id, bytes);
        fileOf[bytes] = id;
    };
    // Names are written out of order, and 10 comes before 2, so neither creation order nor plain
    // text order gives the expected list.
    for (const char* id : {"body/A/no face/10.png", "body/A/no face/2.png", "body/A/no face/1.PNG",
                           "body/B/no face/1.png", "face/b10/1.png", "face/B2/1.png", "face/开心/20.png"})
        picture(id);
    picture("body/A/no face/x.jpg", testutil::makeJpeg(Qt::darkCyan));
    picture("face/开心/3.JPEG", testutil::makeJpeg(Qt::darkRed));
    picture("body/A/have face/1.gif",
            testutil::writeGif(10, 10, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                               {testutil::GifFrame::filled(QRect(0, 0, 10, 10), 1),
                                testutil::GifFrame::filled(QRect(0, 0, 10, 10), 0)}));
    // Neither list shows these.
    rig.png("cache/body/A/no face/.hidden.png", 40);
    rig.png("cache/face/.git/1.png", 41);
    rig.png("cache/body/A/no face/face.bmp", 42);
    rig.box.write("cache/body/A/no face/notes.txt", "not a picture");
    rig.box.mkdir("cache/body/A/no face/folder.png");
    const fs::path huge = rig.box.write("cache/face/开心/5.png", testutil::makePng(8, 8, Qt::blue));
    // The file still starts with a valid PNG and is one byte over the limit, so size alone keeps
    // it out.
    fs::resize_file(huge, kMaxAssetPictureBytes + 1);
    // Links to a picture and to a folder, each once inside the tree and once outside it. Even a
    // link whose target is itself listed must add no entry.
    fs::create_symlink(cache / "body/B/no face/1.png", cache / "body/A/no face/3.png");
    fs::create_symlink(outside.write("secret.png", testutil::makePng(9, 9, Qt::green)), cache / "face/B2/2.png");
    fs::create_symlink(cache / "body/B", cache / "body/C");
    fs::create_symlink(outside.path(), cache / "face/linked");

    // Bodies come before faces, and "no face" before "have face" within a category. B2 stands
    // before b10 because case is ignored and 2 is less than 10.
    const std::vector<std::string> expected = {
        "body/A/no face/1.PNG", "body/A/no face/2.png", "body/A/no face/10.png", "body/A/no face/x.jpg",
        "body/A/have face/1.gif", "body/B/no face/1.png", "face/B2/1.png", "face/b10/1.png",
        "face/开心/3.JPEG", "face/开心/20.png"};

    // The window: every category of both sides, bodies of both kinds.
    InitialisePictureGroup(rig.state);
    SetUpBodyList(rig.state, rig.c);
    SetUpFaceList(rig.state, rig.c);
    FillBodyCategories(rig.state, rig.c);
    FillFaceCategories(rig.state, rig.c);
    std::vector<std::string> window;
    for (const std::string& category : rig.state.BodyCategories) {
        for (const char* kind : {"no face", "have face"}) {
            // Category B has no "have face" folder, so that load must leave BodyFiles empty; files
            // left from the load before would appear twice in window.
            LoadBodyList(rig.state, rig.c, category, kind);
            for (const std::string& file : rig.state.BodyFiles)
                window.push_back(fs::path(file).lexically_relative(cache).string());
        }
    }
    for (const std::string& category : rig.state.FaceCategories) {
        LoadFaceList(rig.state, rig.c, category);
        // The state holds picture bytes for faces, not paths, so fileOf turns them back into ids.
        // Unknown bytes yield an empty id, which makes the comparison fail.
        for (const QByteArray& bytes : rig.state.FacePictures) window.push_back(fileOf[bytes]);
    }
    EXPECT_EQ(window, expected);

    // The service, on loopback, with the same folder.
    Service service({"--assets", QString::fromStdString(cache.string())});
    const httplib::Result listing = service.client()->Get("/v1/assets");
    // Stops here if no response came, because listing is dereferenced next.
    ASSERT_TRUE(listing);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(listing->body)).object();
    std::vector<std::string> served;
    for (const char* side : {"bodies", "faces"})
        for (const QJsonValue& category : json.value(side).toArray())
            for (const QJsonValue& p : category.toObject().value("pictures").toArray())
                served.push_back(p.toObject().value("id").toString().toStdString());
    EXPECT_EQ(served, expected) << listing->body;
    // What is not listed is not served either.
    for (const char* id : {"face/B2/2.png", "face/.git/1.png", "face/%E5%BC%80%E5%BF%83/5.png"})
        EXPECT_EQ(service.client()->Get(std::string("/v1/assets/") + id)->status, 404) << id;
}

}  // namespace
