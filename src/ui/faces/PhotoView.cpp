/*
 * Shows a scaled photo with boxes over it and turns the mouse into a picked face index or a drawn
 * box. Boxes are held in photo pixels and pass through toView for painting, while mouse places
 * come back through toPhoto. Both conversions rest on `placed_`, which fit() works out again when
 * the photo or the view's size changes. A pick or a drawn box changes no face here: a signal goes
 * out, and the boxes stay as they are until setFaces or setPhoto is called.
 */
#include "faces/PhotoView.h"

#include "platform/skin/SkinTheme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// A press that moves less than this is a click, not a drawn box.
constexpr int kDragStart = 5;
}  // namespace

PhotoView::PhotoView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
}

void PhotoView::setPhoto(const QImage& image, QSize photoSize) {
    image_ = image;
    photoSize_ = photoSize;
    // The old boxes are in the former photo's pixels and would lie wrongly on the new one.
    faces_.clear();
    picked_ = -1;
    fit();
    update();
}

void PhotoView::setFaces(const std::vector<QRect>& faces, int picked) {
    faces_ = faces;
    picked_ = picked;
    update();
}

void PhotoView::setHint(const QString& hint) {
    hint_ = hint;
    update();
}

void PhotoView::fit() {
    // Cleared first, so that a null image or a tiny view leaves `placed_` empty; mousePressEvent
    // then ignores presses.
    shown_ = QImage();
    placed_ = QRectF();
    if (image_.isNull() || width() < 2 || height() < 2) return;
    // A 4000x3000 image in an 800x800 view becomes 800x600, placed at (0, 100). Smaller images are
    // enlarged the same way.
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
    shown_ = image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    placed_ = QRectF(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), QSizeF(size));
}

void PhotoView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit();
}

QPointF PhotoView::toView(QPointF p) const {
    if (photoSize_.isEmpty()) return p;
    // Scales by the photo's size, not the image's, so a smaller decode does not shift the boxes:
    // with a 4000 wide photo shown 800 wide, x = 1000 lies 200 from the photo's left edge.
    return QPointF(placed_.x() + p.x() * placed_.width() / photoSize_.width(),
                   placed_.y() + p.y() * placed_.height() / photoSize_.height());
}

QPointF PhotoView::toPhoto(QPointF p) const {
    if (placed_.isEmpty()) return p;
    return QPointF((p.x() - placed_.x()) * photoSize_.width() / placed_.width(),
                   (p.y() - placed_.y()) * photoSize_.height() / placed_.height());
}

QRect PhotoView::dragBox() const {
    if (!pressAt_) return {};
    // Normalised, so a drag up or to the left works too, and clipped to the visible photo.
    const QRectF inView = QRectF(QPointF(*pressAt_), QPointF(dragTo_)).normalized().intersected(placed_);
    const QRectF inPhoto(toPhoto(inView.topLeft()), toPhoto(inView.bottomRight()));
    // Rounds outwards to whole pixels: 10.4 to 20.2 covers pixels 10 to 20. The last clip removes
    // what rounding adds beyond the photo.
    return inPhoto.toAlignedRect().intersected(QRect(QPoint(0, 0), photoSize_));
}

void PhotoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), skin::kPanelLight);
    if (!shown_.isNull()) p.drawImage(placed_.topLeft(), shown_);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t k = 0; k < faces_.size(); ++k) {
        const bool picked = static_cast<int>(k) == picked_;
        // QRect::right() is the last pixel inside, so the outer edge is one further: left 100 and
        // width 50 give right() 149, edge 150.
        const QRectF r(toView(faces_[k].topLeft()), toView(QPointF(faces_[k].right() + 1, faces_[k].bottom() + 1)));
        p.setPen(QPen(picked ? QColor(255, 200, 0) : QColor(255, 255, 255, 200), picked ? 3 : 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    if (dragging_) {
        const QRect box = dragBox();
        p.setPen(QPen(skin::kAccent, 2, Qt::DashLine));
        p.drawRect(QRectF(toView(box.topLeft()), toView(QPointF(box.right() + 1, box.bottom() + 1))));
    }
    if (!hint_.isEmpty()) {
        p.setFont(skin::yaheiFont(11, true));
        const QRect band(0, 0, width(), 34);
        if (!shown_.isNull()) p.fillRect(band, QColor(0, 0, 0, 150));
        p.setPen(Qt::white);
        p.drawText(shown_.isNull() ? rect() : band, Qt::AlignCenter | Qt::TextWordWrap, hint_);
    }
}

void PhotoView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || placed_.isEmpty()) return;
    pressAt_ = e->position().toPoint();
    dragTo_ = *pressAt_;
    dragging_ = false;
}

void PhotoView::mouseMoveEvent(QMouseEvent* e) {
    if (!pressAt_) return;
    dragTo_ = e->position().toPoint();
    // 3 across and 2 down already make 5. Once set, the flag stays until release, so returning to
    // the start does not turn a drag into a click.
    if (!dragging_ && (dragTo_ - *pressAt_).manhattanLength() >= kDragStart) dragging_ = true;
    if (dragging_) update();
}

void PhotoView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressAt_) return;
    dragTo_ = e->position().toPoint();
    const bool drawn = dragging_;
    // Must be read before `pressAt_` is reset, as dragBox() is empty without it. The drag state is
    // cleared before the signals, so their receivers find no drag under way.
    const QRect box = dragBox();
    const QPointF at = toPhoto(e->position());
    pressAt_.reset();
    dragging_ = false;
    update();
    if (drawn) {
        // A box under 4 photo pixels on either side is dropped, and does not count as a click
        // either.
        if (box.width() >= 4 && box.height() >= 4) emit boxDrawn(box);
        return;
    }
    // The smallest box under the click, so a face inside a bigger box can
    // still be picked.
    int best = -1;
    for (size_t k = 0; k < faces_.size(); ++k) {
        if (!QRectF(faces_[k]).contains(at)) continue;
        // Strictly smaller, so of two equal boxes the earlier one wins.
        if (best < 0 || faces_[k].width() * faces_[k].height() <
                            faces_[size_t(best)].width() * faces_[size_t(best)].height())
            best = static_cast<int>(k);
    }
    if (best >= 0) emit facePicked(best);
}
