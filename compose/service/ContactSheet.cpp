/*
 * Lays out up to kMaxSheetTiles thumbnails on one white image and encodes it as a JPEG. The grid
 * size comes from the tile count first, then each tile draws its grey square, its centred picture
 * and its numbered label. An empty list gives empty bytes without any painting.
 */
#include "ContactSheet.h"

#include "export/JpegEncoder.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace service {

namespace {

constexpr int kTile = 160, kLabel = 30, kGap = 8, kColumns = 4;

}  // namespace

QByteArray contactSheet(const std::vector<SheetTile>& tiles) {
    const int count = std::min<int>(int(tiles.size()), kMaxSheetTiles);
    if (count == 0) return {};
    // Columns shrink for short lists and rows round up: 3 tiles give 3 columns and 1 row, 6 give 4
    // columns and (6 + 3) / 4 = 2 rows.
    const int columns = std::min(count, kColumns), rows = (count + kColumns - 1) / kColumns;
    QImage sheet(kGap + columns * (kTile + kGap), kGap + rows * (kTile + kLabel + kGap), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(15);
    p.setFont(font);
    const QFontMetrics metrics(font, &sheet);
    for (int i = 0; i < count; ++i) {
        const int x = kGap + (i % kColumns) * (kTile + kGap), y = kGap + (i / kColumns) * (kTile + kLabel + kGap);
        const QImage& t = tiles[size_t(i)].thumbnail;
        p.fillRect(QRect(x, y, kTile, kTile), QColor(0xf4, 0xf4, 0xf4));
        if (!t.isNull()) {
            // Only shrinks: a smaller thumbnail keeps its own size and is centred, not blown up.
            const QImage fit = t.width() > kTile || t.height() > kTile
                                   ? t.scaled(kTile, kTile, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : t;
            p.drawImage(QPoint(x + (kTile - fit.width()) / 2, y + (kTile - fit.height()) / 2), fit);
        }
        const QString label = QStringLiteral("%1. %2").arg(i + 1).arg(tiles[size_t(i)].name);
        p.setPen(Qt::black);
        p.drawText(QRect(x, y + kTile, kTile, kLabel), Qt::AlignCenter, metrics.elidedText(label, Qt::ElideRight, kTile));
    }
    // Painting has to end before the sheet's pixels are encoded.
    p.end();
    return jpeg::encode(sheet, {85, false, 0});
}

}  // namespace service
