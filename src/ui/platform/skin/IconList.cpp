/*
 * Lays numbered items out in a centred grid, paints them as pictures or text rows, and turns mouse
 * input into clicks on items. The vertical scroll bar's value is the one scroll position: itemRect
 * subtracts it to place an item and itemAt adds it to find one, even while the bar is hidden. Item
 * count, item size and viewport size decide the scroll range, so a change to one of them has to
 * reach updateScrollRange, directly or through redraw. Selection, hover and press are kept as item
 * numbers, with 0 meaning none.
 */
#include "platform/skin/IconList.h"

#include "platform/ImageGroup.h"
#include "platform/skin/SkinTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

IconList::IconList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is held, and hover_ would not
    // follow a free pointer.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    textFont_ = skin::yaheiFont(12);
    verticalScrollBar()->setStyleSheet(
        "QScrollBar:vertical { width: 8px; background: transparent; }"
        "QScrollBar::handle:vertical { background: #4aa3ff; border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }");
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, skin::kPanel);
    // A scroll area's viewport fills with the Base colour, white by default,
    // under the white text rows.
    pal.setColor(QPalette::Base, skin::kPanel);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

IconList::~IconList() {
    // The fill holds its own share of the flag, so it can still read it after the list is gone.
    if (fill_) *fill_ = true;
}

IconList::FillToken IconList::startFill() {
    if (fill_) *fill_ = true;
    fill_ = std::make_shared<std::atomic<bool>>(false);
    return fill_;
}

QSize IconList::pictureBoxSize() const {
    // Must match the insets paintEvent uses. An 85-wide item loses 2 * (2 + 3) = 10 and leaves 75,
    // which at a pixel ratio of 1.5 gives 112 device pixels.
    const int m = 2 * (kItemMargin + kPictureMargin);
    const qreal dpr = devicePixelRatioF();
    return QSize(std::max(1, int((itemSize_.width() - m) * dpr)), std::max(1, int((itemSize_.height() - m) * dpr)));
}

void IconList::setItemSize(int width, int height) {
    // At least 1 each way, because the grid arithmetic divides by both sides.
    itemSize_ = QSize(std::max(1, width), std::max(1, height));
    updateScrollRange();
    viewport()->update();
}

void IconList::removeAll() {
    items_.clear();
    // The old numbers would otherwise point at whatever items are appended next.
    selected_ = hover_ = pressed_ = 0;
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

int IconList::appendItem(bool redrawNow) {
    items_.push_back({});
    // Without a redraw the scroll range still belongs to the old count, so a caller adding many
    // items finishes with redraw().
    if (redrawNow) redraw();
    return count();
}

void IconList::setItemPicture(int item, int handle, bool redrawNow) {
    if (item < 1 || item > count()) return;
    items_[static_cast<size_t>(item - 1)].handle = handle;
    if (redrawNow) redraw();
}

int IconList::itemPicture(int item) const {
    if (item < 1 || item > count()) return -1;
    return items_[static_cast<size_t>(item - 1)].handle;
}

void IconList::setItemText(int item, const QString& text, bool redrawNow) {
    if (item < 1 || item > count()) return;
    items_[static_cast<size_t>(item - 1)].text = text;
    if (redrawNow) redraw();
}

QString IconList::itemText(int item) const {
    if (item < 1 || item > count()) return {};
    return items_[static_cast<size_t>(item - 1)].text;
}

void IconList::setItemData(int item, int data) {
    if (item < 1 || item > count()) return;
    items_[static_cast<size_t>(item - 1)].data = data;
}

int IconList::itemData(int item) const {
    if (item < 1 || item > count()) return 0;
    return items_[static_cast<size_t>(item - 1)].data;
}

void IconList::selectExclusive(int item) {
    selected_ = (item >= 1 && item <= count()) ? item : 0;
    viewport()->update();
}

void IconList::redraw() {
    updateScrollRange();
    viewport()->update();
}

void IconList::takeSkinOf(const IconList& other) {
    // Text colour, font and item size are not taken over.
    verticalScrollBar()->setStyleSheet(other.verticalScrollBar()->styleSheet());
    viewport()->setPalette(other.viewport()->palette());
    viewport()->setAutoFillBackground(other.viewport()->autoFillBackground());
    viewport()->update();
}

// A viewport narrower than one item still gets one column, which also keeps the divisions by the
// column count valid.
int IconList::columns() const { return std::max(1, viewport()->width() / itemSize_.width()); }

void IconList::setScrollsByRows(bool on) {
    byRows_ = on;
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateScrollRange();
}

void IconList::updateScrollRange() {
    // Rounds up so that a part-filled last row counts: 10 items in 3 columns give 12 / 3 = 4 rows.
    const int rows = (count() + columns() - 1) / columns();
    const int rowHeight = itemSize_.height();
    const int total = rows * rowHeight;
    const int beyond = std::max(0, total - viewport()->height());
    // With 4 rows of 85 in a viewport 200 high, 140 pixels lie beyond it. By rows the range ends
    // at 170, the next multiple of 85, and a page is 2 rows; otherwise it ends at 140.
    if (byRows_) {
        verticalScrollBar()->setSingleStep(rowHeight);
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height() / rowHeight) * rowHeight);
        // Whole rows: the end shows the last row whole at the bottom.
        verticalScrollBar()->setRange(0, (beyond + rowHeight - 1) / rowHeight * rowHeight);
        return;
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(8, rowHeight / 3));
    verticalScrollBar()->setRange(0, beyond);
}

void IconList::wheelEvent(QWheelEvent* e) {
    if (!byRows_) {
        QAbstractScrollArea::wheelEvent(e);
        return;
    }
    // Fine-grained wheels send parts of a notch, 120 being a whole one. Three deltas of 40 add up
    // to one row; a delta of -150 moves one row and leaves -30 for the next event.
    wheelRest_ += e->angleDelta().y();
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    QScrollBar* bar = verticalScrollBar();
    // A positive delta means turning away from the user, so it lowers the value. setValue keeps
    // the result within the range.
    bar->setValue(bar->value() - notches * itemSize_.height());
    e->accept();
}

QRect IconList::textRect(const QRect& r) const {
    // shownFont, shownText and paintEvent all go through this rectangle, so text is measured
    // against the width it is drawn in. An 85-wide item leaves 85 - 4 - 6 = 75.
    const QRect inner = r.adjusted(kItemMargin, kItemMargin, -kItemMargin, -kItemMargin);
    return inner.adjusted(4, 0, -2, 0);
}

QFont IconList::shownFont(int item) const {
    QFont font = textFont_;
    if (item < 1 || item > count()) return font;
    // A text a little too wide is drawn a little smaller rather than cut
    // short (a layer row with two-digit numbers in the narrow layer list),
    // down to a size that still reads.
    constexpr qreal kSmallestPoints = 8;
    const QString& text = items_[static_cast<size_t>(item - 1)].text;
    const int room = textRect(itemRect(item)).width();
    qreal points = font.pointSizeF();
    // Goes down in half points until the text fits or 8 is reached. A font sized in pixels reports
    // -1 points, so it skips the loop and keeps its size.
    while (points > kSmallestPoints && QFontMetrics(font, viewport()).horizontalAdvance(text) > room) {
        points = std::max(kSmallestPoints, points - 0.5);
        font.setPointSizeF(points);
    }
    return font;
}

QString IconList::shownText(int item) const {
    if (item < 1 || item > count()) return {};
    // Measured with the already reduced font, so the text is cut only when it is too wide even at
    // the size shownFont settled on.
    const QFontMetrics metrics(shownFont(item), viewport());
    return metrics.elidedText(items_[static_cast<size_t>(item - 1)].text, Qt::ElideRight, textRect(itemRect(item)).width());
}

QRect IconList::itemRect(int item) const {
    if (item < 1 || item > count()) return {};
    const int cols = columns();
    const int i = item - 1;
    // Centre the grid across the viewport.
    const int xOff = (viewport()->width() - cols * itemSize_.width()) / 2;
    // In a viewport 300 wide with 85 by 85 items there are 3 columns and xOff is 22. Item 5 has i
    // = 4, so column 1 and row 1: x = 107 and y = 85 less the scroll position.
    return QRect(xOff + (i % cols) * itemSize_.width(), (i / cols) * itemSize_.height() - verticalScrollBar()->value(),
                 itemSize_.width(), itemSize_.height());
}

int IconList::itemAt(const QPoint& pos) const {
    // The reverse of itemRect; both must use the same column count and offset, or clicks land on
    // the wrong item.
    const int cols = columns();
    const int xOff = (viewport()->width() - cols * itemSize_.width()) / 2;
    const int x = pos.x() - xOff;
    const int y = pos.y() + verticalScrollBar()->value();
    // Tested before dividing, since integer division rounds towards zero and would put a point
    // just left of the grid in column 0.
    if (x < 0 || y < 0) return 0;
    const int col = x / itemSize_.width();
    if (col >= cols) return 0;
    const int item = (y / itemSize_.height()) * cols + col + 1;
    // The unused cells after the last item count as no item.
    return item <= count() ? item : 0;
}

void IconList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(textFont_);
    // Starts a row early. Where the centring leaves a gap at the left, itemAt gives 0 and the loop
    // starts from item 1, passing over the rows above the viewport.
    const int first = std::max(1, itemAt(QPoint(0, 0)) - columns());
    for (int item = first; item <= count(); ++item) {
        const QRect r = itemRect(item);
        // Items run downwards row by row, so nothing after this one can be visible.
        if (r.top() > viewport()->height()) break;
        if (r.bottom() < 0) continue;
        const Item& it = items_[static_cast<size_t>(item - 1)];
        const QRect inner = r.adjusted(kItemMargin, kItemMargin, -kItemMargin, -kItemMargin);
        // Selection is tested first, so a selected item keeps its mark while the pointer is over
        // it.
        if (item == selected_) {
            p.fillRect(inner, QColor(0x4a, 0xa3, 0xff, 150));
        } else if (item == hover_) {
            p.fillRect(inner, QColor(255, 255, 255, 30));
        }
        if (!showsText_) {
            const QImage* img = group_ ? group_->image(it.handle) : nullptr;
            if (img) {
                QSize s = img->size();
                const QRect box = inner.adjusted(kPictureMargin, kPictureMargin, -kPictureMargin, -kPictureMargin);
                s.scale(box.size(), Qt::KeepAspectRatio);
                // scale() also enlarges, so a picture that already fits goes back to its own size.
                // In a 75 by 75 box, 150 by 100 becomes 75 by 50, while 40 by 30 stays as it is.
                if (img->width() <= box.width() && img->height() <= box.height()) s = img->size();
                p.drawImage(QRect(QPoint(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2), s),
                            *img);
            }
        } else {
            p.setPen(textColor_);
            p.setFont(shownFont(item));
            p.drawText(textRect(r), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText(item));
        }
    }
}

void IconList::mousePressEvent(QMouseEvent* e) {
    // Kept until the release, which counts as a click only on the same item; other buttons store
    // 0.
    pressed_ = e->button() == Qt::LeftButton ? itemAt(e->pos()) : 0;
    QAbstractScrollArea::mousePressEvent(e);
}

void IconList::mouseReleaseEvent(QMouseEvent* e) {
    const int item = itemAt(e->pos());
    if (e->button() == Qt::LeftButton && item != 0 && item == pressed_) {
        // Cleared before the signal, so a slot that runs events does not find the old press. Such
        // a slot must not delete the list, which is still used below.
        pressed_ = 0;
        emit itemClicked(item);
    }
    pressed_ = 0;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

// A second click soon after the first is a click of its own (a tile
// clicked twice places two pictures), not something the list ignores.
void IconList::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void IconList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        // An ignored key event travels on to the parent; the base class would scroll with it
        // instead.
        e->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void IconList::mouseMoveEvent(QMouseEvent* e) {
    const int item = itemAt(e->pos());
    if (item != hover_) {
        hover_ = item;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(e);
}

void IconList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // A new width can change the number of columns, and with it the number of rows.
    updateScrollRange();
}

void IconList::enterEvent(QEnterEvent* e) {
    QAbstractScrollArea::enterEvent(e);
    emit mouseEntered();
}

void IconList::leaveEvent(QEvent* e) {
    QAbstractScrollArea::leaveEvent(e);
    if (hover_) {
        hover_ = 0;
        viewport()->update();
    }
    emit mouseLeft();
}
