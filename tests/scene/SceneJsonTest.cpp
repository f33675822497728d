// The scene JSON read and written: every key survives the round trip, and
// a refused value is named by its path in the scene.
#include "composition/BodyTemplate.h"
#include "composition/Defaults.h"
#include "scene/SceneComposition.h"
#include "scene/SceneJson.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include <random>
#include <string>

namespace {

// Each JSON is read into a model, written out and read again, and it is the two models that are
// compared. The JSON given is not compared with the text written, so the writer is free to order
// keys or spell values in its own way.
TEST(SceneJson, EveryKeySurvivesReadWriteRead) {
    const QByteArray png = testutil::makePng(8, 8, Qt::red).toBase64();
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        {"empty", "{}"},
        {"files placed and left out",
         R"({"body": {"file": "b.png"}, "faces": [{"file": "f.png", "x": -30, "y": 400, "zoom": 0.5, "angle": -15.5,
             "flipX": true}, {"file": "g.png", "zoomX": 2, "flipY": true}]})"},
        {"zoom per axis equal to the default of the other", R"({"faces": [{"file": "f", "zoomX": 0.3, "zoomY": 1}]})"},
        {"every source", R"({"body": {"asset": "body/熊猫人/no face/1.png", "zoom": 0.65},
             "faces": [{"data": ")" + png + R"("}, {"part": "me", "x": 1, "y": 2}]})"},
        {"layers and opacity", R"({"body": {"file": "b", "layer": -2, "opacity": 0.25},
             "faces": [{"file": "f", "layer": 7, "opacity": 0}, {"file": "g", "opacity": 1}]})"},
        {"photo faces with every option", R"({"faces": [{"photo": "p.jpg", "face-index": 2, "style": "ink",
             "threshold": 90, "brightness": -20, "contrast": 30, "gamma": 1.7, "feather": 40, "margin": 0,
             "angle": -12.5, "x": 5, "y": 6, "zoom": 0.4, "layer": 1},
             {"photo": {"data": ")" + png + R"("}, "face-box": [1, 2, 3, 4], "style": "levels", "levels": 3},
             {"photo": {"asset": "face/开心/1.png"}, "style": "grey"}]})"},
        {"faces in the body's slots", R"({"body": {"file": "b"}, "faces": [{"file": "f", "slot": 1},
             {"file": "g", "slot": 0, "x": 3, "y": 4}, {"photo": "p.jpg", "style": "grey", "slot": 7}, {"file": "h"}]})"},
        {"captions as texts", R"({"top": "上面", "bottom": ""})"},
        {"captions with every key", R"({"top": {"text": "a 😂", "font": "DejaVu Sans", "size": 33.5, "bold": false,
             "italic": true, "underline": true, "strikeout": true, "color": "#123456", "box": [-10, 0, 500, 1],
             "outline": {"color": "#ff0000"}, "fit": true, "align": "center"},
             "bottom": {"text": "b", "outline": {"width": 0, "color": "#8000ff00"}}})"},
        {"a caption with its default keys given", R"({"top": {"text": "t", "size": 17, "bold": true, "box": [56, 32, 304, 104]}})"},
        {"output", R"({"width": 1, "height": 8192, "format": "JPG", "quality": 100, "output": "x/y.gif"})"},
        {"each format", R"({"format": "gif"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneResult<Scene> first = readScene(c.json);
        ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
        const QByteArray written = writeScene(*first, true);
        // Reading the writer's own output back shows that it writes only what the reader takes.
        // The failure message carries the text, since the fault can lie on either side.
        const SceneResult<Scene> again = readScene(written);
        ASSERT_TRUE(again.ok()) << again.error().message.toStdString() << "\n" << written.toStdString();
        EXPECT_TRUE(*again == *first) << written.toStdString();
        // The writer has to be stable too: once a scene has been through it, writing it again
        // gives the same bytes.
        EXPECT_EQ(writeScene(*again, true), written);
    }
    // What the keys say is what the model holds.
    const Scene s = *readScene(R"({"faces": [{"data": ")" + png + R"(", "opacity": 0.5, "layer": 3}]})");
    // The size must hold before the lines below index the first face, so this one ends the test on
    // failure.
    ASSERT_EQ(s.faces.size(), 1u);
    EXPECT_EQ(s.faces[0].source.kind, PictureRef::Kind::Data);
    EXPECT_EQ(s.faces[0].source.bytes, testutil::makePng(8, 8, Qt::red));
    // Half of 255 is 127.5 and 128 is expected, so cutting the fraction off, which gives 127,
    // would fail here.
    EXPECT_EQ(placementOf(s.faces[0]).opacity, 128);
    EXPECT_EQ(placementOf(s.faces[0]).layer, 3);
    // The JSON above gives no zoom, so the placement has to fall back to the default for faces.
    EXPECT_EQ(placementOf(s.faces[0]).zoomX, kDefaultFaceZoom);
    // Slot 0 is a valid slot, so a face without the key must hold no slot at all rather than 0.
    EXPECT_FALSE(s.faces[0].slot);
    const Scene slotted = *readScene(R"({"faces": [{"file": "f", "slot": 3}]})");
    EXPECT_EQ(slotted.faces[0].slot, 3);
}

// Each case breaks one rule, and the message must open with the path to the broken value. Faces
// are counted from 0 in that path: an empty asset in the second face is reported at
// scene.faces[1].asset.
TEST(SceneJson, RefusalsNameTheScenesPath) {
    const struct {
        const char* name;
        QByteArray json;
        const char* says;
    } cases[] = {
        {"two sources", R"({"faces": [{"asset": "a", "data": "eA=="}]})", "scene.faces[0]: give one of \"file\", \"asset\""},
        {"no source", R"({"body": {"x": 1, "y": 2}})", "scene.body: give one of"},
        {"not base64", R"({"faces": [{"data": "**"}]})", "scene.faces[0].data: is not base64"},
        {"empty asset", R"({"faces": [{"file": "f"}, {"asset": ""}]})", "scene.faces[1].asset: is empty"},
        {"photo of a number", R"({"faces": [{"photo": 3}]})", "scene.faces[0].photo: must be"},
        {"photo with a file inside", R"({"faces": [{"photo": {"file": "/etc/passwd"}}]})",
         "scene.faces[0].photo: unknown key \"file\""},
        {"photo as the body", R"({"body": {"photo": "p.jpg"}})", "scene.body: unknown key \"photo\""},
        {"unknown style", R"({"faces": [{"photo": "p.jpg", "style": "neon"}]})", "scene.faces[0].style: style must be"},
        {"opacity above 1", R"({"body": {"file": "b", "opacity": 2}})", "scene.body.opacity: must be from 0 to 1"},
        {"a colour of three digits a channel", R"({"top": {"text": "a", "color": "#fff000fff"}})", "scene.top.color: must be #rrggbb"},
        {"half a layer", R"({"body": {"file": "b", "layer": 0.5}})", "scene.body.layer: must be a whole number"},
        {"unknown format", R"({"format": "bmp"})", "scene.format: must be jpeg, png, gif or webp"},
        {"underline of a number", R"({"top": {"text": "a", "underline": 1}})", "scene.top.underline: must be true or false"},
        {"unknown caption key", R"({"bottom": {"text": "a", "shadow": true}})", "scene.bottom: unknown key \"shadow\""},
        {"unknown key", R"({"bogus": 1})", "scene: unknown key \"bogus\""},
        {"a slot for the body", R"({"body": {"file": "b", "slot": 0}})", "scene.body: unknown key \"slot\""},
        {"a slot past the last", R"({"faces": [{"file": "f", "slot": 8}]})", "scene.faces[0].slot: must be from 0 to 7"},
        {"half a slot", R"({"faces": [{"photo": "p.jpg", "slot": 0.5}]})", "scene.faces[0].slot: must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneResult<Scene> read = readScene(c.json);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, ComposeErrorKind::BadScene);
        // Only the start of the message is compared, so a case can stop at the part that matters
        // and the wording after it may change freely.
        EXPECT_TRUE(read.error().message.startsWith(QString::fromUtf8(c.says))) << read.error().message.toStdString();
    }
}

// A picture with opaque pixels and transparent ones only, so that its PNG
// gives back the same premultiplied pixels.
QImage testPicture(int w, int h, QColor colour) {
    // The shape is lopsided both ways, so that a wrong flip or turn shows in the drawn picture:
    // the colour fills the upper half, dark blue the left third of the lower half, and the rest
    // stays transparent.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the part left unpainted would
    // differ from run to run.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, w, h / 2), colour);
    // Taking h - h / 2 gives the odd row to the lower part: at a height of 57 the colour covers 28
    // rows and this one 29.
    p.fillRect(QRect(0, h / 2, w / 3, h - h / 2), Qt::darkBlue);
    return img;
}

// The edited composition goes the whole way round: sceneOf turns it into a scene, writeScene and
// readScene carry that through text, and putScene builds a second composition from it. The two
// must then agree in the place of each picture and in the drawn pixels.
TEST(SceneJson, ACompositionAsASceneDrawsTheSamePicture) {
    // The window's edits in every order: turns before and after zooms (whose
    // turned sizes differ in evenness from the unturned ones), moves while
    // turned, flips, layers, opacity, captions.
    Composition window;
    int id = window.addPicture(testPicture(101, 57, Qt::red), QPoint(30, 40));
    window.setAngle(id, 30);
    window.setZoom(id, 777, 500);
    window.setAngle(id, 41);
    // The move starts from where the picture stands after the turns and the zoom, so it is read
    // back from the composition and not computed from the point it was added at.
    window.movePicture(id, window.picture(id)->left() + 3, window.picture(id)->top() - 7);
    // Size, zoom and angle change together so that many roundings are met. Each picture is added
    // turned by 25, zoomed while turned, then turned again. The first is 60 x 40 and ends at angle
    // 35; the last is 109 x 75 and ends at 105, so the row also passes a quarter turn.
    for (int i = 0; i < 8; ++i) {
        id = window.addPicture(testPicture(60 + 7 * i, 40 + 5 * i, Qt::cyan), QPoint(20 * i, 15 * i), 1000, 1000, 25);
        window.setZoom(id, 700 + 37 * i, 650 + 53 * i);
        window.setAngle(id, 35 + 10 * i);
    }
    id = window.addPicture(testPicture(64, 90, Qt::green), QPoint(200, 150), 1333, 901, 271, Flip::LeftRight);
    window.setLayer(id, -1);
    id = window.addPicture(testPicture(33, 33, Qt::yellow), QPoint(-10, 300), 2000, 2000, 0, Flip::Both);
    window.setLayer(id, 2);
    id = window.addPicture(testPicture(50, 70, Qt::magenta), QPoint(150, 20), 1000, 1000, 90);
    window.setZoom(id, 1001, 999);
    window.setAngle(id, 179);
    // The opacity is changed on a copy, which then replaces the picture under the same id. The
    // scene's JSON holds opacity as a fraction from 0 to 1, so this 100 has to survive the way
    // there and back for the renderings to match.
    PlacedPicture faded = *window.picture(id);
    faded.setOpacity(100);
    window.putPicture(id, faded);
    Caption top = defaultCaption(0);
    top.text = QStringLiteral("上面 top");
    top.font.setUnderline(true);
    top.outlineWidth = 3;
    top.outlineColor = Qt::white;
    window.setCaption(0, top);
    Caption bottom = defaultCaption(1);
    bottom.text = QStringLiteral("下面");
    bottom.color = Qt::blue;
    bottom.fit = true;
    window.setCaption(1, bottom);

    // The callback decides how a picture is named in the scene. Here it embeds the source as PNG
    // bytes, so the scene can be read back without any file beside it.
    const Scene scene = sceneOf(window, [](const PlacedPicture& p) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        p.source().save(&buffer, "PNG");
        return PictureRef{PictureRef::Kind::Data, {}, png};
    });
    const SceneResult<Scene> read = readScene(writeScene(scene));
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    // One picture comes first, eight from the loop and three after it; all twelve must come back
    // as faces, none as the body.
    ASSERT_EQ(read->faces.size(), 12u);
    std::vector<LoadedPicture> pictures;
    // The pictures are loaded in the order picturesOf lists them and handed to putScene in that
    // order. A decoded PNG may come in another pixel format, so it is converted to the one
    // testPicture draws in.
    for (const ScenePictureAt& at : picturesOf(*read))
        pictures.push_back({QImage::fromData(at.picture->source.bytes).convertToFormat(QImage::Format_ARGB32_Premultiplied), nullptr});
    Composition composed;
    putScene(composed, *read, pictures);
    // Both paint orders are indexed by the same i below, so their lengths must agree first.
    ASSERT_EQ(composed.paintOrder().size(), window.paintOrder().size());
    // Comparing the places one by one names the picture that went astray, which a mismatch of the
    // whole rendering cannot do.
    for (size_t i = 0; i < window.paintOrder().size(); ++i)
        EXPECT_EQ(composed.paintOrder()[i]->rect(), window.paintOrder()[i]->rect()) << "picture " << i;
    // The drawn pixels cover what the rectangles cannot show, such as flips, opacity and captions.
    EXPECT_EQ(renderComposition(composed), renderComposition(window));
    // A caption left out is the window's default one.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(sceneCaptionOf(defaultCaption(i)), defaultSceneCaption(i));
}

}  // namespace

namespace {

// Random scenes within what the reader takes, for the round trip: every
// value the model can hold must come back as it was.
struct RandomScenes {
    // The seed is fixed and each test makes its own generator, so a failing round number leads to
    // the same scene on the next run. The standard leaves the distributions' algorithms open, so
    // another standard library may draw other scenes. Adding or moving a draw changes the scenes
    // that follow it.
    std::mt19937 random{20270103};

    // Both ends can be drawn, so limits and indexes are passed as the last allowed value.
    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    double number(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    bool chance() { return whole(0, 1) == 1; }

    // The limit counts code points, not QChars: an emoji takes two of those. Half of the
    // characters come from the list of awkward ones, with quotes, backslashes and control
    // characters that JSON must escape. The others stop at 0x2fff, well below the surrogates, so
    // the text is always valid.
    QString text(int most) {
        static const char32_t kinds[] = {U'a', U'中', U'😂', U'"', U'\\', U'\n', U'é', U'\u0001'};
        std::u32string s;
        for (int n = whole(0, most); n > 0; --n) s += chance() ? kinds[whole(0, 7)] : char32_t(whole(0x20, 0x2fff));
        return QString::fromStdU32String(s);
    }
    // The reader refuses an empty asset name, so an empty draw is replaced.
    QString name() {
        QString s = text(12);
        return s.isEmpty() ? QStringLiteral("x") : s;
    }
    // Half of the colours are opaque, which six hex digits can hold; the others have an alpha from
    // 0 to 254, which needs eight.
    QColor colour() { return QColor(whole(0, 255), whole(0, 255), whole(0, 255), chance() ? 255 : whole(0, 254)); }
    QRect box() { return QRect(whole(-8192, 8192), whole(-8192, 8192), whole(1, 8192), whole(1, 8192)); }

    PictureRef source() {
        switch (whole(0, 4)) {
        case 0: return {PictureRef::Kind::File, name(), {}};
        case 4: return {PictureRef::Kind::Upload, name(), {}};
        case 1: return {PictureRef::Kind::Asset, name(), {}};
        case 2: {
            // At least one byte is drawn, so that the picture's data is not empty; the bytes need
            // not be an image, as only the JSON is read here.
            QByteArray bytes(whole(1, 40), '\0');
            for (char& b : bytes) b = static_cast<char>(whole(0, 255));
            return {PictureRef::Kind::Data, {}, bytes};
        }
        default: return {PictureRef::Kind::Part, name(), {}};
        }
    }

    // The values behind a chance() may stay unset, and that absence must survive the round trip
    // just as a value does. The others are set each time, within the limits the model's own
    // constants give.
    FaceRequest face() {
        FaceRequest r;
        if (chance()) r.index = whole(0, 1000000);
        if (chance()) r.box = QRect(whole(0, 1000000), whole(0, 1000000), whole(1, 1000000), whole(1, 1000000));
        r.look.style = static_cast<FaceStyle>(whole(0, 3));
        r.look.levels = whole(FaceLook::kMinLevels, FaceLook::kMaxLevels);
        if (chance()) r.look.threshold = whole(0, 255);
        r.look.brightness = whole(-100, 100);
        r.look.contrast = whole(-100, 100);
        if (chance()) r.look.gamma = number(FaceLook::kMinGamma, FaceLook::kMaxGamma);
        r.shape.feather = whole(0, FaceShape::kMaxFeather);
        r.shape.margin = whole(0, FaceShape::kMaxMargin);
        if (chance()) r.shape.angle = number(-FaceShape::kMaxAngle, FaceShape::kMaxAngle);
        return r;
    }

    // The body is made with photoAllowed false, because the reader refuses the keys "photo" and
    // "slot" there.
    ScenePicture picture(bool photoAllowed) {
        ScenePicture p;
        p.source = source();
        // One face in four is cut from a photo. The JSON has a single "angle" key for both kinds
        // of face, so a photo's angle is set in face() and the picture's own stays unset.
        if (photoAllowed && whole(0, 3) == 0) p.fromPhoto = face();
        else if (chance()) p.angle = chance() ? whole(-360, 360) : number(-36000, 36000);  // a photo's angle is the cut's
        if (chance()) p.topLeft = QPoint(whole(-8192, 8192), whole(-8192, 8192));
        p.zoomX = number(0.001, 20);
        // Equal zooms and unequal ones both have to be met, since the JSON can give one "zoom" or
        // one for each axis. Two independent draws would hardly ever be equal.
        p.zoomY = chance() ? p.zoomX : number(0.001, 20);
        p.flipX = chance();
        p.flipY = chance();
        if (chance()) p.layer = whole(-1000000, 1000000);
        if (chance()) p.opacity = number(0, 1);
        if (photoAllowed && chance()) p.slot = whole(0, kMaxTemplateSlots - 1);  // only a face goes into a slot
        return p;
    }

    SceneCaption caption(int index) {
        // Starting from the default of the same index matters: fields skipped below must hold what
        // the reader fills in for a key left out.
        SceneCaption c = defaultSceneCaption(index);
        c.text = text(40);
        if (chance()) c.font = text(10);
        if (chance()) c.size = number(1, 500);
        c.bold = chance();
        c.italic = chance();
        c.underline = chance();
        c.strikeOut = chance();
        if (chance()) c.color = colour();
        if (chance()) c.box = box();
        if (chance()) c.outlineColor = colour();
        if (chance()) c.outlineWidth = whole(0, kMaxOutlineWidth);
        c.fit = chance();
        c.centred = chance();
        return c;
    }

    // Each part may be missing, down to a scene with nothing set, so the reader's defaults are
    // tried along with the values.
    Scene scene() {
        Scene s;
        if (chance()) s.body = picture(false);
        for (int n = whole(0, 4); n > 0; --n) s.faces.push_back(picture(true));
        if (chance()) s.top = caption(0);
        if (chance()) s.bottom = caption(1);
        if (chance()) s.size = QSize(whole(1, kMaxOutputSide), whole(1, kMaxOutputSide));
        if (chance()) s.format = static_cast<OutputFormat>(whole(0, 3));
        if (chance()) s.quality = whole(1, 100);
        // A name's extension must name a format.
        if (chance()) s.output = text(20) + QStringLiteral(".webp");
        return s;
    }
};

// Here the start is a model and not a JSON text, so a value that the writer drops or rounds shows
// up as a difference from the scene that was made.
TEST(SceneJson, AnySceneTheModelHoldsComesBackAsItWas) {
    RandomScenes make;
    for (int i = 0; i < 2000; ++i) {
        const Scene scene = make.scene();
        const QByteArray written = writeScene(scene);
        const SceneResult<Scene> read = readScene(written);
        ASSERT_TRUE(read.ok()) << i << ": " << read.error().message.toStdString() << "\n" << written.toStdString();
        // The first difference ends the test, with both texts printed side by side.
        ASSERT_TRUE(*read == scene) << i << ": " << written.toStdString() << "\nread back as\n"
                                    << writeScene(*read).toStdString();
    }
}

TEST(SceneJson, DamagedScenesAreReadOrRefusedAndWhatIsReadComesBackAsItWas) {
    // Bytes of written scenes cut, doubled and changed: each is refused with
    // a message or read, and what is read survives the round trip.
    RandomScenes make;
    int read = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray json = writeScene(make.scene());
        // One to four damages are done to the same text. A removal can leave it empty, and then
        // there is no position left to draw, so the loop stops.
        for (int n = make.whole(1, 4); n > 0 && !json.isEmpty(); --n) {
            const int at = make.whole(0, int(json.size()) - 1);
            switch (make.whole(0, 2)) {
            case 0: json.remove(at, make.whole(1, 8)); break;
            // A piece of up to eight bytes is repeated where it stands, which can double a key, a
            // digit or a bracket.
            case 1: json.insert(at, json.mid(at, make.whole(1, 8))); break;
            // The list holds sixteen characters that mean something in JSON, so the index runs
            // from 0 to 15; such a change is likelier to reach deep into the parser than a random
            // byte.
            default: json[at] = "{}[],:\"0-.e9tfn\\"[make.whole(0, 15)]; break;
            }
        }
        const SceneResult<Scene> scene = readScene(json);
        if (!scene) {
            ++refused;
            EXPECT_FALSE(scene.error().message.isEmpty());
            continue;
        }
        ++read;
        // The comparison is with what was read from the damaged text, not with the scene before
        // the damage: a changed digit may well give another valid scene.
        const SceneResult<Scene> again = readScene(writeScene(*scene));
        ASSERT_TRUE(again.ok()) << json.toStdString();
        ASSERT_TRUE(*again == *scene) << json.toStdString() << "\nwritten " << writeScene(*scene).toStdString()
                                      << "\nread back as " << writeScene(*again).toStdString();
    }
    // Without these two floors the test would still pass if the reader refused everything, or if
    // the damage never did any harm.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
