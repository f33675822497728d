#include "platform/ColourEmoji.h"
#include "platform/skin/SkinTheme.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The families that draw text[from, from + length) in font, and whether
// every glyph is a real one (glyph 0 is the font's box for a missing one).
struct Drawn {
    QStringList families;
    bool boxes = false;
};
Drawn drawnBy(const QString& text, const QFont& font, int from, int length) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn d;
    for (const QGlyphRun& run : layout.glyphRuns(from, length)) {
        d.families << run.rawFont().familyName();
        for (quint32 glyph : run.glyphIndexes()) d.boxes |= glyph == 0;
    }
    return d;
}

}  // namespace

// A caption of emoji, Chinese and Latin letters in the caption's own font and
// in fonts the font dialog offers: the emoji come from the colour font, the
// rest from fonts that have it, and nothing is a box.
TEST(ColourEmoji, CaptionFontsDrawEmojiInColourAndChineseAsLetters) {
    ASSERT_TRUE(preferColourEmoji()) << "the colour emoji font is not installed";
    const QString emoji = QStringLiteral("Noto Color Emoji");
    const QString text = QString::fromUtf8("😂👍中文字Ab");  // emoji: 4 UTF-16 units
    struct Case {
        const char* name;
        QFont font;
    };
    const Case cases[] = {
        {"caption default", skin::yaheiFont(17, true)},
        {"song", skin::songFont(12)},
        {"Latin serif", QFont(QStringLiteral("DejaVu Serif"), 20)},
        {"italic", [] {
             QFont f = skin::yaheiFont(30);
             f.setItalic(true);
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn emojiPart = drawnBy(text, c.font, 0, 4);
        EXPECT_FALSE(emojiPart.boxes);
        EXPECT_TRUE(emojiPart.families == QStringList{emoji})
            << "emoji drawn by " << emojiPart.families.join(", ").toStdString();
        const Drawn rest = drawnBy(text, c.font, 4, 5);
        EXPECT_FALSE(rest.boxes);
        EXPECT_FALSE(rest.families.isEmpty());
        EXPECT_FALSE(rest.families.contains(emoji)) << "letters drawn by " << rest.families.join(", ").toStdString();
    }
}

// The application's default font (a generic family, that of Qt's dialogs)
// keeps the system's fonts: no space or digit comes from the emoji font.
TEST(ColourEmoji, DefaultFontDrawsDigitsAsLetters) {
    ASSERT_TRUE(preferColourEmoji()) << "the colour emoji font is not installed";
    const QString emoji = QStringLiteral("Noto Color Emoji");
    for (const QString& family : {QStringLiteral("Sans Serif"), QStringLiteral("Serif"), QStringLiteral("Monospace")}) {
        SCOPED_TRACE(family.toStdString());
        const QString text = QStringLiteral("Ab 12#");
        const Drawn drawn = drawnBy(text, QFont(family, 9), 0, static_cast<int>(text.size()));
        EXPECT_FALSE(drawn.boxes);
        EXPECT_FALSE(drawn.families.contains(emoji, Qt::CaseInsensitive)) << "drawn by " << drawn.families.join(", ").toStdString();
    }
}
