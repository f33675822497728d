#include "platform/ColourEmoji.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

bool preferColourEmoji() {
    const QString emoji = QStringLiteral("Noto Color Emoji");
    const QStringList families = QFontDatabase::families();
    if (!families.contains(emoji)) return false;
    // Qt also lists fontconfig's generic names as families, which hold no
    // font of their own: a substitute of one becomes the font itself, so the
    // application's default font ("Sans Serif", that of Qt's dialogs) drew
    // spaces and digits from the emoji font and loaded it at start for every
    // text field. They keep the system's own choice.
    static const QStringList generic{QStringLiteral("Sans Serif"), QStringLiteral("Serif"),
                                     QStringLiteral("Monospace")};
    // Qt 6.4 picks a fallback per family, not per emoji: the substitutes of a
    // family are tried before the system's fallbacks for its missing glyphs.
    for (const QString& family : families) {
        if (family != emoji && !generic.contains(family)) QFont::insertSubstitution(family, emoji);
    }
    return true;
}
