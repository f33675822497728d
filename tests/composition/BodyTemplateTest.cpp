/*
 * Checks how a body template's JSON is read and how its facts combine with those found in the
 * picture itself. The first two tests hand text straight to parseBodyTemplate: one full template,
 * then a table of faulty ones. The last test works through files: it saves pictures and JSON in a
 * sandbox folder and asks bodyFacts about each picture. Its steps depend on order, since 4.png is
 * asked about before it has a template and again after each of two versions of 4.json is written.
 */
#include "composition/BodyTemplate.h"
#include "composition/DrawnBodies.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(BodyTemplate, ReadsNameTagsSlotsTracksAndCaptions) {
    BodyTemplate t;
    QString error;
    ASSERT_TRUE(parseBodyTemplate(R"({"name": "熊猫人 拍桌", "tags": ["拍桌", "生气"], "style": "ink",
        "slots": [{"x": 280, "y": 122, "width": 150, "height": 140, "angle": -5, "under": true},
                  {"x": 10, "y": 20, "width": 30, "height": 40,
                   "frames": [{"x": 10, "y": 20, "width": 30, "height": 40}, {"x": 12, "y": 22, "width": 30, "height": 40, "angle": 3}]}],
        "captions": [[56, 32, 304, 104]]})",
                                  t, error))
        << error.toStdString();
    EXPECT_EQ(t.name, QStringLiteral("熊猫人 拍桌"));
    EXPECT_EQ(t.tags, QStringList({"拍桌", "生气"}));
    EXPECT_EQ(t.style, QStringLiteral("ink"));
    ASSERT_EQ(t.faceSlots.size(), 2u);
    // A slot without "frames" becomes a track of one frame, made from its own box and angle.
    EXPECT_EQ(t.faceSlots[0].frames, std::vector<FaceSlot>({{280, 122, 150, 140, -5}}));
    EXPECT_TRUE(t.faceSlots[0].under);
    EXPECT_EQ(t.faceSlots[1].frames.size(), 2u);
    // at(1) is the second entry of "frames", angle included; the slot's own box would give x 10
    // here, not 12.
    EXPECT_EQ(t.faceSlots[1].at(1), (FaceSlot{12, 22, 30, 40, 3}));
    // A caption's four numbers are x, y, width and height, as QRect takes them, not two corners.
    EXPECT_EQ(t.captions, std::vector<QRect>({QRect(56, 32, 304, 104)}));
}

TEST(BodyTemplate, BadFilesSayWhatIsWrong) {
    // "says" is only a fragment the error must contain, so the wording around it may change;
    // "name" tells which row failed.
    struct Case {
        const char* name;
        const char* json;
        const char* says;
    };
    for (const Case& c : {
             Case{"NotJson", "{\"name\": ", "not JSON"},
             Case{"NotAnObject", "[1, 2]", "JSON object"},
             Case{"UnknownKey", R"({"nmae": "x"})", "unknown key \"nmae\""},
             Case{"EmptyName", R"({"name": " "})", "name must be a text"},
             Case{"TagNotText", R"({"tags": ["a", 3]})", "tags[1] must be a text"},
             Case{"SlotWithoutWidth", R"({"slots": [{"x": 1, "y": 2, "height": 3}]})", "slots[0]: \"width\" is missing"},
             Case{"SlotOfNoSize", R"({"slots": [{"x": 1, "y": 2, "width": 0, "height": 3}]})", "slots[0].width must be a number"},
             Case{"UnknownSlotKey", R"({"slots": [{"x": 1, "y": 2, "width": 4, "height": 3, "z": 1}]})", "unknown key \"z\""},
             Case{"UnderNotBool", R"({"slots": [{"x": 1, "y": 2, "width": 4, "height": 3, "under": 1}]})", "under must be true or false"},
             Case{"BadFrame", R"({"slots": [{"x": 1, "y": 2, "width": 4, "height": 3, "frames": [{"x": 1}]}]})", "slots[0].frames[0]"},
             Case{"TooManySlots", R"({"slots": [{},{},{},{},{},{},{},{},{}]})", "at most 8 slots"},
             Case{"CaptionOfThree", R"({"captions": [[1, 2, 3]]})", "captions[0] must be a box"},
             Case{"UnknownStyle", R"({"style": "neon"})", "style must be one of colour, grey, levels, ink"},
         }) {
        // Made anew for each row, so a message left by an earlier row cannot satisfy this one.
        BodyTemplate t;
        QString error;
        EXPECT_FALSE(parseBodyTemplate(c.json, t, error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << c.name << ": " << error.toStdString();
    }
}

TEST(BodyTemplate, FoundBesideThePictureOrInTheCategoryFile) {
    testutil::SandboxDir dir;
    // The head is drawn at x 200, far from the slots written in the templates below, so the x of a
    // slot tells whether it was found or read.
    const drawn::Head head{200, 110, 120, 110};
    const QImage picture = drawn::draw({400, 400, {head}});
    const QString kind = QString::fromStdString((dir / "熊猫人/no face").string());
    // The folder must exist before the pictures are saved, as QImage::save does not create it.
    dir.mkdir("熊猫人/no face");
    const QString one = kind + "/1.png", two = kind + "/2.png", three = kind + "/3.png", four = kind + "/4.png";
    for (const QString& p : {one, two, three, four}) ASSERT_TRUE(picture.save(p));
    dir.write("熊猫人/no face/1.json", R"({"name": "挥手", "tags": ["你好"], "slots": [{"x": 100, "y": 90, "width": 50, "height": 40}]})");
    dir.write("熊猫人/no face/2.json", R"({"name": 5})");
    // The key is the picture's path from the folder that holds templates.json, here one level
    // above the picture.
    dir.write("熊猫人/templates.json", R"({"no face/3.png": {"name": "看着你", "captions": [[0, 0, 400, 60]]}})");

    const BodyFacts a = bodyFacts(one, {picture}, "熊猫人 1", {"熊猫人"});
    EXPECT_TRUE(a.fromTemplate);
    EXPECT_EQ(a.name, QStringLiteral("挥手"));
    EXPECT_EQ(a.tags, QStringList({"你好"}));
    ASSERT_EQ(a.faceSlots.size(), 1u);
    // x is 100 as in 1.json, not near 200: a template's slots win over found ones. The angle left
    // out reads as 0.
    EXPECT_EQ(a.faceSlots[0].at(0), (FaceSlot{100, 90, 50, 40, 0}));

    // A bad file is reported, and the body works with the slots found in it.
    const BodyFacts b = bodyFacts(two, {picture}, "熊猫人 2", {"熊猫人"});
    EXPECT_FALSE(b.fromTemplate);
    EXPECT_TRUE(b.templateError.contains("2.json")) << b.templateError.toStdString();
    EXPECT_TRUE(b.templateError.contains("name must be a text")) << b.templateError.toStdString();
    EXPECT_EQ(b.name, QStringLiteral("熊猫人 2"));
    ASSERT_EQ(b.faceSlots.size(), 1u);
    // Found slots are only near the drawn head: x may be 197 to 203.
    EXPECT_NEAR(b.faceSlots[0].at(0).x, head.x, 3);

    // The category's file: name and captions from it, slots found.
    const BodyFacts c = bodyFacts(three, {picture}, "熊猫人 3", {"熊猫人"});
    EXPECT_TRUE(c.fromTemplate);
    EXPECT_EQ(c.name, QStringLiteral("看着你"));
    // The entry has no tags, so those passed in by the caller stay.
    EXPECT_EQ(c.tags, QStringList({"熊猫人"}));
    EXPECT_EQ(c.captions, std::vector<QRect>({QRect(0, 0, 400, 60)}));
    EXPECT_EQ(c.faceSlots.size(), 1u);

    // No 4.json exists yet and templates.json does not list 4.png: having no template is no error,
    // and the caller's name and tags are used.
    const BodyFacts d = bodyFacts(four, {picture}, "熊猫人 4", {"熊猫人"});
    EXPECT_FALSE(d.fromTemplate);
    EXPECT_TRUE(d.templateError.isEmpty());
    ASSERT_EQ(d.faceSlots.size(), 1u);
    EXPECT_FALSE(d.faceSlots[0].under);

    // A template that only asks for faces under the body: found slots, under.
    dir.write("熊猫人/no face/4.json", R"({"under": true, "style": "grey"})");
    // The same picture again, now with a template: the file just written must be seen, not the
    // earlier answer.
    const BodyFacts under = bodyFacts(four, {picture}, "熊猫人 4", {"熊猫人"});
    EXPECT_TRUE(under.fromTemplate);
    EXPECT_EQ(under.style, QStringLiteral("grey"));
    ASSERT_EQ(under.faceSlots.size(), 1u);
    EXPECT_TRUE(under.faceSlots[0].under);
    EXPECT_NEAR(under.faceSlots[0].at(0).x, head.x, 3);

    // A track must have as many frames as the body.
    dir.write("熊猫人/no face/4.json",
              R"({"slots": [{"x": 1, "y": 2, "width": 4, "height": 3, "frames": [{"x": 1, "y": 2, "width": 4, "height": 3}, {"x": 1, "y": 2, "width": 4, "height": 3}]}]})");
    // Three pictures make a body of three frames, while the template's track has two.
    const BodyFacts e = bodyFacts(four, {picture, picture, picture}, "熊猫人 4", {});
    EXPECT_TRUE(e.templateError.contains("2 frames but the picture 3")) << e.templateError.toStdString();
    ASSERT_EQ(e.faceSlots.size(), 1u);
    // The refused track is not stretched to fit; the slot is found instead, with one frame for
    // each picture.
    EXPECT_EQ(e.faceSlots[0].frames.size(), 3u);
}

}  // namespace
