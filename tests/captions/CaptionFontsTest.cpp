#include "captions/CaptionDesign.h"
#include "composition/Composition.h"
#include "platform/skin/SkinTheme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

void put16(QByteArray& b, quint16 v) {
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xffff));
}

// A copy of a TrueType font under other family names: its name table is
// replaced by one that names the family `english` (US English) and `chinese`
// (Simplified Chinese), so the font installs as that family.
QByteArray renamedFont(const QByteArray& ttf, const QString& english, const QString& chinese) {
    const auto* d = reinterpret_cast<const uchar*>(ttf.constData());
    const int tables = qFromBigEndian<quint16>(d + 4);

    QByteArray strings;
    QByteArray records;
    std::vector<std::pair<quint16, std::pair<quint16, QString>>> names{
        {0x0409, {1, english}}, {0x0409, {2, u("Regular")}}, {0x0409, {4, english}},
        {0x0409, {6, QString(english).remove(' ')}}, {0x0804, {1, chinese}}, {0x0804, {4, chinese}}};
    for (const auto& [language, entry] : names) {
        QByteArray text;
        for (QChar c : entry.second) put16(text, c.unicode());
        put16(records, 3);  // Windows
        put16(records, 1);  // Unicode BMP
        put16(records, language);
        put16(records, entry.first);
        put16(records, quint16(text.size()));
        put16(records, quint16(strings.size()));
        strings += text;
    }
    QByteArray name;
    put16(name, 0);
    put16(name, quint16(names.size()));
    put16(name, quint16(6 + records.size()));
    name += records + strings;

    std::vector<std::pair<QByteArray, QByteArray>> parts;  // tag, data
    for (int i = 0; i < tables; ++i) {
        const uchar* r = d + 12 + 16 * i;
        const QByteArray tag(reinterpret_cast<const char*>(r), 4);
        const quint32 offset = qFromBigEndian<quint32>(r + 8), length = qFromBigEndian<quint32>(r + 12);
        parts.emplace_back(tag, tag == "name" ? name : ttf.mid(offset, length));
    }
    QByteArray out = ttf.left(12);
    quint32 offset = 12 + 16 * quint32(tables);
    QByteArray body;
    for (const auto& [tag, data] : parts) {
        out += tag;
        put32(out, 0);  // checksums are not checked by the font loaders
        put32(out, offset + quint32(body.size()));
        put32(out, quint32(data.size()));
        body += data;
        while (body.size() % 4) body.append('\0');
    }
    return out + body;
}

}  // namespace

// Where 微软雅黑 and 宋体 are installed the captions and the font button use
// them; the WenQuanYi fonts only stand in where they are not.
TEST(CaptionFonts, DesignFontsWhereInstalledWenQuanYiOtherwise) {
    ASSERT_EQ(QFontInfo(QFont(skin::yaheiFamily())).family().left(9), u("WenQuanYi"));
    ASSERT_EQ(QFontInfo(skin::songFont(12)).family().left(9), u("WenQuanYi"));

    QFile source("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray ttf = source.readAll();
    const int yahei = QFontDatabase::addApplicationFontFromData(renamedFont(ttf, u("Microsoft YaHei"), u("微软雅黑")));
    const int song = QFontDatabase::addApplicationFontFromData(renamedFont(ttf, u("SimSun"), u("宋体")));
    ASSERT_GE(yahei, 0);
    ASSERT_GE(song, 0);

    Composition composition;
    putDesignCaptions(composition);
    for (int i : {0, 1}) {
        const QFontInfo used(composition.caption(i).font);
        EXPECT_TRUE(used.family() == u("Microsoft YaHei") || used.family() == u("微软雅黑")) << used.family().toStdString();
    }
    const QString songUsed = QFontInfo(skin::songFont(12)).family();
    EXPECT_TRUE(songUsed == u("SimSun") || songUsed == u("宋体")) << songUsed.toStdString();

    QFontDatabase::removeApplicationFont(yahei);
    QFontDatabase::removeApplicationFont(song);
}
