/*
 * Supplies the skin's fonts and its push-button style sheet. Each font family is picked from a
 * list of candidates by what is installed, and the font functions build on that choice.
 */
#include "platform/skin/SkinTheme.h"

#include <QFontDatabase>

namespace skin {

namespace {
// The order of `names` is the order of preference, compared without letter case. With none
// installed the first name is returned anyway, which leaves the substitute to Qt. The list must
// not be empty, since its first element is read.
QString firstInstalled(std::initializer_list<const char*> names) {
    const QStringList families = QFontDatabase::families();
    for (const char* n : names) {
        if (families.contains(QString::fromUtf8(n), Qt::CaseInsensitive)) return QString::fromUtf8(n);
    }
    return QString::fromUtf8(*names.begin());
}
}  // namespace

QString yaheiFamily() {
    // Looked up on the first call and kept, so a font added later is not noticed.
    static const QString f = firstInstalled({"WenQuanYi Micro Hei", "Microsoft YaHei", "Noto Sans CJK SC"});
    return f;
}

QString songFamily() {
    static const QString f = firstInstalled({"WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei", "SimSun"});
    return f;
}

QFont yaheiFont(int pointSize, bool bold) {
    QFont f(yaheiFamily(), pointSize);
    f.setBold(bold);
    return f;
}

QFont songFont(int pointSize) { return QFont(songFamily(), pointSize); }

QString buttonStyle() {
    return QStringLiteral(
        "QPushButton { color: white; background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #4aa3ff, stop:1 #2a78d4);"
        " border: 1px solid #1d5fae; border-radius: 3px; padding: 0px; }"
        "QPushButton:hover { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #6cb6ff, stop:1 #3a88e4); }"
        "QPushButton:pressed { background: #1d5fae; }"
        "QPushButton:disabled { color: #c8c8c8; background: #6a7a90; }");
}

}  // namespace skin
