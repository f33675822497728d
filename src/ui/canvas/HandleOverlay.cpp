#include "canvas/HandleOverlay.h"

#include "canvas/CanvasState.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Edges a handle drags: left, top, right, bottom.
struct Edges {
    bool left, top, right, bottom;
};
constexpr std::array<Edges, 8> kHandleEdges{{
    {true, true, false, false},   // 1 top-left
    {false, true, false, false},  // 2 top
    {false, true, true, false},   // 3 top-right
    {true, false, false, true},   // 4 bottom-left
    {false, false, false, true},  // 5 bottom
    {false, false, true, true},   // 6 bottom-right
    {true, false, false, false},  // 7 left
    {false, false, true, false},  // 8 right
}};

constexpr std::array<Qt::CursorShape, 8> kHandleCursors{Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                        Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor,
                                                        Qt::SizeHorCursor,   Qt::SizeHorCursor};

// The bounds of each line of the caption's letters, laid out as the
// renderer lays them (wrapped at words in the box's width, lines until the
// box is full), in the box's coordinates.
QRegion laidOutLines(const Caption& c, QPaintDevice* device) {
    QString text = c.text;
    for (QChar& ch : text) {
        if (ch == u'\r' || ch == u'\t') ch = u' ';
        else if (ch == u'\n') ch = QChar::LineSeparator;
    }
    const QFont font = captionPaintFont(c, device);
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font, device).leading();
    qreal height = -leading;
    QRegion lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0, c.box.width()));
        height = std::ceil(height + leading);
        const qreal lineHeight = line.ascent() + line.descent();
        if (line.naturalTextWidth() > 0)
            lines += QRectF(line.cursorToX(line.textStart()), height, line.naturalTextWidth(), lineHeight).toAlignedRect();
        height += lineHeight;
        if (height >= c.box.height()) break;
    }
    layout.endLayout();
    return lines;
}

}  // namespace

HandleOverlay::HandleOverlay(CanvasState& state, Composition& composition, QWidget* parent)
    : QWidget(parent), s_(state), composition_(composition) {
    setObjectName("HandleOverlay");
    resize(400, 400);
    setAttribute(Qt::WA_NoSystemBackground);

    const char* const names[] = {"标签EX10", "标签EX11"};
    for (int tag : {1, 2}) {
        auto* label = new SkinLabel(this);
        label->setObjectName(u(names[tag - 1]));
        label->setTag(tag);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setShowsText(false);
        label->installEventFilter(this);
        captions_[static_cast<size_t>(tag - 1)] = label;
    }
    for (int k = 1; k <= 8; ++k) {
        auto* h = new SkinLabel(this);
        h->setObjectName(u("标签EX") + QString::number(k));
        h->setGeometry(0, 0, kHandleSide, kHandleSide);
        h->setStyleSheet("QLabel { background: #ffffff; border: 1px solid #2a78d4; }");
        h->setCursor(kHandleCursors[static_cast<size_t>(k - 1)]);
        h->installEventFilter(this);
        handles_[static_cast<size_t>(k - 1)] = h;
    }

    // The next tick after the top-left handle's press shows the handles again.
    handleTick_ = new QTimer(this);
    handleTick_->setSingleShot(true);
    handleTick_->setInterval(kHandleTickMs);
    connect(handleTick_, &QTimer::timeout, this, [this] {
        if (!caption(s_.OverlayTarget)) return;
        ShowCaptionHandles(true);
        placeHandles();
    });

    connect(&composition_, &Composition::captionChanged, this, &HandleOverlay::showCaption);
    for (int i = 0; i < Composition::kCaptionCount; ++i) showCaption(i);
    ShowCaptionHandles(false);
}

SkinLabel* HandleOverlay::caption(int tag) const {
    return tag == 1 || tag == 2 ? captions_[static_cast<size_t>(tag - 1)] : nullptr;
}

SkinLabel* HandleOverlay::handle(int k) const {
    return k >= 1 && k <= 8 ? handles_[static_cast<size_t>(k - 1)] : nullptr;
}

void HandleOverlay::ShowCaptionHandles(bool show) {
    for (SkinLabel* h : handles_) {
        h->setVisible(show);
        if (show) h->raise();
    }
    updateMask();
}

QPoint HandleOverlay::handlePlace(int k, const QRect& r) {
    // Halves are exact; the sums are cut toward zero.
    const double l = r.x(), t = r.y(), w = r.width(), h = r.height();
    const double left[] = {l - 8, l + w / 2, l + w, l - 8, l + w / 2, l + w, l - 8, l + w};
    const double top[] = {t - 8, t - 8, t - 8, t + h, t + h, t + h, t + h / 2, t + h / 2};
    const size_t i = static_cast<size_t>(std::clamp(k, 1, 8) - 1);
    return QPoint(static_cast<int>(left[i]), static_cast<int>(top[i]));
}

QRect HandleOverlay::resized(int k, const QRect& start, QPoint delta) {
    const Edges e = kHandleEdges[static_cast<size_t>(std::clamp(k, 1, 8) - 1)];
    int left = start.x(), top = start.y();
    int right = start.x() + start.width(), bottom = start.y() + start.height();
    if (e.left) left = std::min(left + delta.x(), right - kMinCaptionSide);
    if (e.right) right = std::max(right + delta.x(), left + kMinCaptionSide);
    if (e.top) top = std::min(top + delta.y(), bottom - kMinCaptionSide);
    if (e.bottom) bottom = std::max(bottom + delta.y(), top + kMinCaptionSide);
    return QRect(left, top, right - left, bottom - top);
}

void HandleOverlay::placeHandles() {
    SkinLabel* label = caption(s_.OverlayTarget);
    if (!label) return;
    framed_ = s_.OverlayTarget;
    for (int k = 1; k <= 8; ++k) handle(k)->move(handlePlace(k, label->geometry()));
    updateMask();
}

void HandleOverlay::setTarget(SkinLabel* label) {
    s_.OverlayTarget = label->tag();
}

void HandleOverlay::clearHighlights() {
    for (SkinLabel* c : captions_) c->setHighlight(0);
}

void HandleOverlay::follow() {
    if (!following_) return;
    ShowCaptionHandles(true);
    placeHandles();
}

void HandleOverlay::captionPressed(SkinLabel* label, QPoint globalPos) {
    setTarget(label);
    label->setHighlight(kHighlight);
    following_ = true;
    follow();
    dragTag_ = label->tag();
    dragHandle_ = 0;
    pressGlobal_ = globalPos;
    startBox_ = composition_.caption(dragTag_ - 1).box;
    // The overlay holds the mouse until the release, whatever happens to
    // the label pressed (a pressed handle may be hidden meanwhile).
    grabMouse();
}

void HandleOverlay::handlePressed(int k, QPoint globalPos) {
    if (!caption(s_.OverlayTarget)) return;
    // The top-left handle hides them all; the next tick shows them again.
    if (k == 1) {
        ShowCaptionHandles(false);
        handleTick_->start();
    }
    dragTag_ = s_.OverlayTarget;
    dragHandle_ = k;
    pressGlobal_ = globalPos;
    startBox_ = composition_.caption(dragTag_ - 1).box;
    grabMouse();
}

void HandleOverlay::dragTo(QPoint globalPos) {
    if (!dragTag_ || dragHandle_ < 0) return;
    // The pointer counts only as far as the pane reaches, so a caption can
    // never be dragged wholly out of reach.
    const QPoint local = mapFromGlobal(globalPos);
    const QPoint kept(std::clamp(local.x(), 0, width() - 1), std::clamp(local.y(), 0, height() - 1));
    const QPoint delta = kept - mapFromGlobal(pressGlobal_);
    // The pane lies on the canvas, so its coordinates are the captions'.
    const QRect box = dragHandle_ == 0 ? startBox_.translated(delta) : resized(dragHandle_, startBox_, delta);
    composition_.setCaptionBox(dragTag_ - 1, box);
}

void HandleOverlay::endDrag() {
    dragTag_ = 0;
    dragHandle_ = -1;
    releaseMouse();
    follow();
}

bool HandleOverlay::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<SkinLabel*>(watched);
    if (!label || label->parentWidget() != this) return QWidget::eventFilter(watched, event);
    const bool isCaption = label == captions_[0] || label == captions_[1];
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return true;
        const QPoint global = e->globalPosition().toPoint();
        if (isCaption) {
            captionPressed(label, global);
        } else {
            const auto it = std::find(handles_.begin(), handles_.end(), label);
            handlePressed(static_cast<int>(it - handles_.begin()) + 1, global);
        }
        return true;
    }
    case QEvent::Enter:
        if (isCaption) {
            setTarget(label);
            label->setHighlight(kHighlight);
            follow();
        }
        break;
    case QEvent::Leave:
        if (isCaption) {
            setTarget(label);
            label->setHighlight(0);
            follow();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HandleOverlay::mouseMoveEvent(QMouseEvent* e) {
    if (dragTag_) {
        dragTo(e->globalPosition().toPoint());
        return;
    }
    e->ignore();
}

void HandleOverlay::mouseReleaseEvent(QMouseEvent* e) {
    if (dragTag_ && e->button() == Qt::LeftButton) {
        dragTo(e->globalPosition().toPoint());
        endDrag();
        return;
    }
    e->ignore();
}

void HandleOverlay::mousePressEvent(QMouseEvent* e) {
    // Reached only while the mouse is held for a drag (another button), or
    // through the blank area when no label is shown: never ours.
    e->ignore();
}

void HandleOverlay::updateMask() {
    const QRegion before = mask();
    QRegion region;
    // Only what shows takes the mouse: handles, and captions with text.
    for (size_t i = 0; i < captions_.size(); ++i) {
        const SkinLabel* c = captions_[i];
        if (c && !c->isHidden() && !c->testAttribute(Qt::WA_TransparentForMouseEvents)) region += letters_[i].region;
    }
    for (SkinLabel* h : handles_)
        if (h && !h->isHidden()) region += h->geometry();
    region &= rect();
    // An empty mask would mean no mask at all, which takes every click.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (!region.isEmpty()) setMask(region);
    // What left the mask shows the canvas beneath again. The widgets there
    // are told themselves: an update of the parent alone leaves the opaque
    // canvas under this pane unpainted.
    QWidget* parent = parentWidget();
    const QRegion uncovered = (before - mask()).translated(pos());
    if (uncovered.isEmpty() || !parent) return;
    for (QWidget* w : parent->findChildren<QWidget*>()) {
        if (w == this || w->isWindow() || isAncestorOf(w) || !w->isVisible()) continue;
        const QRegion there = uncovered.translated(-w->mapTo(parent, QPoint(0, 0))) & w->rect();
        if (!there.isEmpty()) w->update(there);
    }
}

void HandleOverlay::showCaption(int index) {
    SkinLabel* label = caption(index + 1);
    if (!label) return;
    const Caption& c = composition_.caption(index);
    label->setText(c.text);
    label->setFont(c.font);
    label->setTextColor(c.color);
    label->setGeometry(c.box);
    label->setVisible(c.shown);
    updateLetters(index);
    // Only the letters take the mouse: elsewhere in the box the pictures
    // under it get the press and the drop. The label's own mask keeps its
    // box from taking what lands on the other caption's letters beneath it;
    // a caption without letters lets everything through (an empty mask
    // would be none at all).
    const QRegion letters = letters_[static_cast<size_t>(index)].region;
    label->setAttribute(Qt::WA_TransparentForMouseEvents, letters.isEmpty());
    if (!letters.isEmpty()) label->setMask(letters.translated(-c.box.topLeft()));
    if (following_ && s_.OverlayTarget == index + 1) {
        follow();
    } else if (framed_ == index + 1 && !handle(1)->isHidden()) {
        // Handles that still show stay on the caption they frame.
        for (int k = 1; k <= 8; ++k) handle(k)->move(handlePlace(k, c.box));
        updateMask();
    } else {
        updateMask();
    }
}

void HandleOverlay::updateLetters(int index) {
    Letters& kept = letters_[static_cast<size_t>(index)];
    const Caption& c = composition_.caption(index);
    const QPoint shift = c.box.topLeft() - kept.laidFor.box.topLeft();
    Caption key = c;
    key.box.moveTopLeft(kept.laidFor.box.topLeft());
    key.color = kept.laidFor.color;
    key.outlineColor = kept.laidFor.outlineColor;
    if (key == kept.laidFor && !kept.region.isEmpty()) {
        // Only moved (or recoloured): the letters move with the box.
        kept.region.translate(shift);
        kept.laidFor = c;
        return;
    }
    kept.laidFor = c;
    kept.region = QRegion();
    if (!c.shown || c.text.trimmed().isEmpty() || c.box.isEmpty()) return;
    const int reach = kLetterReach + std::max(0, c.outlineWidth);
    QRegion around;
    for (const QRect& line : laidOutLines(c, this)) around += line.adjusted(-reach, -reach, reach, reach);
    // Letters beyond the box are cut off on the canvas.
    kept.region = around.translated(c.box.topLeft()) & c.box.adjusted(-reach, -reach, reach, reach);
}

void HandleOverlay::stopForBoxPress() {
    handleTick_->stop();
    ShowCaptionHandles(false);
    clearHighlights();
    following_ = false;
}

void HandleOverlay::stopForMainWindowRelease() {
    clearHighlights();
    following_ = false;
}

void HandleOverlay::hideForSliderChange() { ShowCaptionHandles(false); }
