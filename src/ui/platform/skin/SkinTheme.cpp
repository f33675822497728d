#include "platform/skin/SkinTheme.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace skin {

namespace {

struct Families {
    QString yahei, song;
};

// The families in use, looked up once and again whenever the installed
// fonts change (an application font added or removed).
Families& families() {
    static Families known;
    static const bool watching = [] {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { known = Families{}; });
        return true;
    }();
    (void)watching;
    return known;
}

QString firstInstalled(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QString family = QString::fromUtf8(n);
        if (QFontDatabase::hasFamily(family)) return family;
    }
    return QString::fromUtf8(*names.begin());
}

}  // namespace

// The skin's fonts where they are installed, under their own or their
// Chinese names; the WenQuanYi fonts stand in for them elsewhere.
QString yaheiFamily() {
    QString& f = families().yahei;
    if (f.isEmpty()) f = firstInstalled({"Microsoft YaHei", "微软雅黑", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
    return f;
}

QString songFamily() {
    QString& f = families().song;
    if (f.isEmpty()) {
        f = firstInstalled({"SimSun", "宋体", "NSimSun", "新宋体", "WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei"});
    }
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
