/*
 * Draws a face picture centred over a checkerboard and turns left-button drags into strokes given
 * in the picture's own pixels. scale() multiplies the fit to the widget by the zoom and placed()
 * centres the result; painting and toFace() both use these two, so reported points match what is
 * drawn.
 */
#include "faces/CutoutView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QImage checkerTile() {
    QImage tile(16, 16, QImage::Format_RGB32);
    QPainter p(&tile);
    p.fillRect(0, 0, 16, 16, QColor(255, 255, 255));
    p.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
    p.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
    return tile;
}

}  // namespace

CutoutView::CutoutView(QWidget* parent) : QWidget(parent), checkerboard_(checkerTile()) {
    // Without tracking, moves arrive only while a button is held, and the brush outline could not
    // follow a hovering pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CutoutView::setFace(const QImage& face) {
    face_ = face;
    update();
}

void CutoutView::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 8.0);
    update();
}

void CutoutView::setBrushRadius(double radius) {
    brushRadius_ = radius;
    update();
}

double CutoutView::scale() const {
    if (face_.isNull()) return 1.0;
    // A 400 x 500 face in a 340 x 250 view fits at min(0.85, 0.5) = 0.5; zoom 2 then gives 1.0.
    const double fit = std::min(double(width()) / face_.width(), double(height()) / face_.height());
    return fit * zoom_;
}

QRectF CutoutView::placed() const {
    const double s = scale();
    const QSizeF size(face_.width() * s, face_.height() * s);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QPointF CutoutView::toFace(QPointF p) const {
    const QRectF r = placed();
    const double s = scale();
    // Nothing is clamped: a point beside the picture comes out negative or beyond its size.
    return QPointF((p.x() - r.x()) / s, (p.y() - r.y()) / s);
}

void CutoutView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QBrush(checkerboard_));
    if (face_.isNull()) return;
    // Smoothing is for shrinking; an enlarged face keeps hard pixel edges.
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale() < 1.0);
    p.drawImage(placed(), face_);
    // A negative x is leaveEvent's mark that the pointer is outside, so no outline is drawn.
    if (mouse_.x() >= 0) {
        p.setRenderHint(QPainter::Antialiasing);
        const double r = brushRadius_ * scale();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.drawEllipse(mouse_, r + 1, r + 1);
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawEllipse(mouse_, r, r);
    }
}

void CutoutView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || face_.isNull()) return;
    stroking_ = true;
    emit strokeStarted(toFace(e->position()));
}

void CutoutView::mouseMoveEvent(QMouseEvent* e) {
    mouse_ = e->position();
    update();
    if (stroking_) emit strokeMoved(toFace(e->position()));
}

void CutoutView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !stroking_) return;
    stroking_ = false;
    emit strokeEnded();
}

void CutoutView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    mouse_ = QPointF(-1, -1);
    update();
}
