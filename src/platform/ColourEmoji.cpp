#include "platform/ColourEmoji.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

bool preferColourEmoji() {
    const QString emoji = QStringLiteral("Noto Color Emoji");
    const QStringList families = QFontDatabase::families();
    if (!families.contains(emoji)) return false;
    // Qt 6.4 picks a fallback per family, not per emoji: the substitutes of a
    // family are tried before the system's fallbacks for its missing glyphs.
    for (const QString& family : families) {
        if (family != emoji) QFont::insertSubstitution(family, emoji);
    }
    return true;
}
