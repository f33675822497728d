#include "export/CanvasCapture.h"

#include "export/HeadlessCanvas.h"
#include "platform/skin/SkinLabel.h"

#include <QPainter>
#include <QWidget>

#include <vector>

namespace {

// The overlay's resize handles 标签EX1 to 标签EX8.
bool isHandleLabel(const QWidget* w) {
    const QString name = w->objectName();
    static const QString prefix = QString::fromUtf8("标签EX");
    if (!name.startsWith(prefix)) return false;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok && n >= 1 && n <= 8;
}

}  // namespace

QImage renderCanvasArea(QWidget* canvasPane, QWidget* overlay, const std::function<void(bool)>& hideBoxMarks) {
    if (!canvasPane) return {};
    QImage image(kCanvasSide, kCanvasSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);

    if (hideBoxMarks) hideBoxMarks(true);
    canvasPane->render(&painter, QPoint(), QRegion(0, 0, kCanvasSide, kCanvasSide),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    if (hideBoxMarks) hideBoxMarks(false);

    if (overlay && overlay->isVisible()) {
        // The overlay itself is see-through: only its labels are drawn, each
        // where it lies over the pane. Changing a highlight only schedules a
        // repaint, so the screen never shows the switch.
        const QPoint origin = overlay->pos() - canvasPane->pos();
        for (QObject* child : overlay->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden() || w->isWindow() || isHandleLabel(w)) continue;
            auto* label = qobject_cast<SkinLabel*>(w);
            const QRgb highlight = label ? label->highlight() : 0;
            if (highlight) label->setHighlight(0);
            const QWidget::RenderFlags flags =
                w->autoFillBackground() ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren;
            w->render(&painter, origin + w->pos(), QRegion(), flags);
            if (highlight) label->setHighlight(highlight);
        }
    }
    painter.end();
    return image;
}
