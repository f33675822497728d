/*
 * Turns mouse input on two caption labels and eight handles into caption boxes, and keeps labels
 * and composition equal in both directions. A press caught by the event filter starts a drag and
 * grabs the mouse; the pane's own move and release handlers then carry the drag out. Changed
 * labels come back through the filter and are written out by syncCaption(), while captionChanged
 * brings outside changes in through followCaption(), with following_ keeping the two from feeding
 * each other half-done captions. The mask follows each change in what is shown, so that the canvas
 * gets the remaining clicks.
 */
#include "canvas/HandleOverlay.h"

#include "canvas/CanvasState.h"
#include "composition/Composition.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

#include <QMouseEvent>
#include <QRegion>

#include <algorithm>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const char* const kCaption1Text =
    "本软件为免费软件，所有功能素材都是免费使用，禁止倒卖\r\n如果觉得喜欢，可以进入设置，捐赠我~(*^__^*)";
const char* const kCaption2Text =
    "关于 Mugsmith 的任何问题，\r\n"
    "欢迎到我们的交流群里提问，\r\n"
    "加群按钮就在窗口左上角。\r\n"
    "请认准官方网站下载，\r\n"
    "别处下载的副本不保证安全。";

// Edges a handle drags: left, top, right, bottom.
struct Edges {
    bool left, top, right, bottom;
};
// Indexed by handle number minus one. kHandleCursors and the offset tables in handlePlace() use
// the same order, so a change to one has to be made in all three.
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

}  // namespace

HandleOverlay::HandleOverlay(CanvasState& state, Composition& composition, QWidget* parent)
    : QWidget(parent), s_(state), composition_(composition) {
    setObjectName("HandleOverlay");
    resize(400, 400);
    setAttribute(Qt::WA_NoSystemBackground);

    const struct {
        const char* name;
        int tag;
        QRect place;
        const char* text;
    } captions[] = {{"标签EX10", 1, {56, 32, 304, 104}, kCaption1Text}, {"标签EX11", 2, {40, 149, 312, 227}, kCaption2Text}};
    // The tag is set before syncCaption(), which derives the composition index from it. The filter
    // goes on after the other setters, so their events do not reach eventFilter() before captions_
    // knows the label.
    for (const auto& c : captions) {
        auto* label = new SkinLabel(this, u(c.text));
        label->setObjectName(u(c.name));
        label->setTag(c.tag);
        label->setGeometry(c.place);
        label->setFont(skin::yaheiFont(17, true));
        label->setTextColor(Qt::black);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The composition's renderer paints the text; showing it here too would draw it twice.
        label->setShowsText(false);
        label->installEventFilter(this);
        captions_[static_cast<size_t>(c.tag - 1)] = label;
        syncCaption(label);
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

    // Connected after the captions have been written once, so those first writes do not come back
    // through followCaption() during construction.
    connect(&composition_, &Composition::captionChanged, this, &HandleOverlay::followCaption);

    timer_ = new QTimer(this);
    timer_->setObjectName(u("时钟1"));
    connect(timer_, &QTimer::timeout, this, &HandleOverlay::tick);

    // Needs all eight handles to exist, so it stays below the loop that makes them. It also brings
    // the mask up to date.
    ShowCaptionHandles(false);
}

SkinLabel* HandleOverlay::caption(int tag) const {
    return tag == 1 || tag == 2 ? captions_[static_cast<size_t>(tag - 1)] : nullptr;
}

SkinLabel* HandleOverlay::handle(int k) const {
    return k >= 1 && k <= 8 ? handles_[static_cast<size_t>(k - 1)] : nullptr;
}

// The event filter has no case for a text change, so the sync is done here by hand. Text of spaces
// or line breaks alone counts as empty for the mouse, though it is stored as given.
void HandleOverlay::setCaptionText(int tag, const QString& text) {
    SkinLabel* label = caption(tag);
    if (!label) return;
    label->setText(text);
    syncCaption(label);
    // Leaving it out of the mask is not enough where it lies over the other
    // caption: the topmost label under the pointer would still take it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, text.trimmed().isEmpty());
    updateMask();
}

void HandleOverlay::setCaptionOutline(int tag, const QColor& color, int width) {
    SkinLabel* label = caption(tag);
    if (!label) return;
    Look& look = looks_[static_cast<size_t>(tag - 1)];
    look.outlineColor = color;
    // A negative width is stored as 0, which means no outline: -3 becomes 0.
    look.outlineWidth = std::max(0, width);
    syncCaption(label);
}

void HandleOverlay::setCaptionFit(int tag, bool fit) {
    SkinLabel* label = caption(tag);
    if (!label) return;
    looks_[static_cast<size_t>(tag - 1)].fit = fit;
    syncCaption(label);
}

void HandleOverlay::ShowCaptionHandles(bool show) {
    for (SkinLabel* h : handles_) {
        h->setVisible(show);
        // Handles lie just outside their own caption's box, where the other caption may cover
        // them, so they go to the top of the stack.
        if (show) h->raise();
    }
    updateMask();
}

// Gives the top-left corner of the handle. For a caption at (56, 32) of 304 x 104, handle 1 goes
// to (48, 24), handle 2 to (208, 24) and handle 8 to (360, 84). A k outside 1-8 is clamped.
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
    // Edges are one past the last pixel, unlike QRect::right() and bottom(), so that right minus
    // left is exactly the width.
    int right = start.x() + start.width(), bottom = start.y() + start.height();
    // The moving edge stops kMinCaptionSide short of the fixed one, so a box never turns inside
    // out. Dragging handle 1 of (40, 149, 312 x 227) by (400, 0) gives min(440, 352 - 8) = 344 for
    // the left edge and a width of 8.
    if (e.left) left = std::min(left + delta.x(), right - kMinCaptionSide);
    if (e.right) right = std::max(right + delta.x(), left + kMinCaptionSide);
    if (e.top) top = std::min(top + delta.y(), bottom - kMinCaptionSide);
    if (e.bottom) bottom = std::max(bottom + delta.y(), top + kMinCaptionSide);
    return QRect(left, top, right - left, bottom - top);
}

void HandleOverlay::placeHandles() {
    SkinLabel* label = caption(s_.OverlayTarget);
    // With an OverlayTarget other than 1 or 2 there is no caption to surround, and the handles
    // stay where they are.
    if (!label) return;
    for (int k = 1; k <= 8; ++k) handle(k)->move(handlePlace(k, label->geometry()));
    updateMask();
}

void HandleOverlay::setTarget(SkinLabel* label) {
    s_.OverlayTarget = label->tag();
}

void HandleOverlay::clearHighlights() {
    for (SkinLabel* c : captions_) c->setHighlight(0);
}

void HandleOverlay::tick() {
    ShowCaptionHandles(true);
    placeHandles();
}

// Drag handle 0 stands for moving the whole caption. The timer started here brings up the handles
// at its first tick, not at the press itself.
void HandleOverlay::captionPressed(SkinLabel* label, QPoint globalPos) {
    setTarget(label);
    label->setHighlight(kHighlight);
    timer_->start(kTimerMs);
    target_ = label;
    dragHandle_ = 0;
    pressGlobal_ = globalPos;
    startGeometry_ = label->geometry();
    // The overlay holds the mouse until the release, whatever happens to
    // the label pressed (a pressed handle may be hidden meanwhile).
    grabMouse();
}

// The handles belong to whichever caption OverlayTarget names, so that caption is the one resized.
// It is copied to target_, and a later change of OverlayTarget does not redirect a drag under way.
void HandleOverlay::handlePressed(int k, QPoint globalPos) {
    SkinLabel* label = caption(s_.OverlayTarget);
    if (!label) return;
    if (k == 1) ShowCaptionHandles(false);
    target_ = label;
    dragHandle_ = k;
    pressGlobal_ = globalPos;
    startGeometry_ = label->geometry();
    grabMouse();
}

// Works from the geometry and pointer position at the press, not from the previous move, so
// clamping leaves no error behind when the pointer returns. In the 400 x 400 pane a pointer at
// (450, -20) counts as (399, 0); with the press at (100, 50) the delta is (299, -50).
void HandleOverlay::dragTo(QPoint globalPos) {
    if (!target_ || dragHandle_ < 0) return;
    // The pointer counts only as far as the pane reaches, so a caption can
    // never be dragged wholly out of reach.
    const QPoint local = mapFromGlobal(globalPos);
    const QPoint kept(std::clamp(local.x(), 0, width() - 1), std::clamp(local.y(), 0, height() - 1));
    const QPoint delta = kept - mapFromGlobal(pressGlobal_);
    // Changing the label is enough: its Move or Resize event passes through eventFilter(), which
    // updates the composition and the mask.
    if (dragHandle_ == 0) {
        target_->move(startGeometry_.topLeft() + delta);
    } else {
        target_->setGeometry(resized(dragHandle_, startGeometry_, delta));
    }
}

bool HandleOverlay::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<SkinLabel*>(watched);
    if (!label || label->parentWidget() != this) return QWidget::eventFilter(watched, event);
    const bool isCaption = label == captions_[0] || label == captions_[1];
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click, so without this case that
    // press could not start a drag.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return true;
        const QPoint global = e->globalPosition().toPoint();
        if (isCaption) {
            captionPressed(label, global);
        } else {
            // Whatever has this filter and is no caption is a handle, so the search finds it.
            // Position 2 in the array is handle 3.
            const auto it = std::find(handles_.begin(), handles_.end(), label);
            handlePressed(static_cast<int>(it - handles_.begin()) + 1, global);
        }
        return true;
    }
    // Hovering alone changes the target, so while the timer runs the handles go over to this
    // caption at the next tick.
    case QEvent::Enter:
        if (isCaption) {
            setTarget(label);
            label->setHighlight(kHighlight);
        }
        break;
    case QEvent::Leave:
        if (isCaption) {
            // Set again on the way out, so that a pointer going from the caption to a handle
            // resizes the caption it has just left.
            setTarget(label);
            label->setHighlight(0);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    // These two follow the label's own show and hide even while the pane itself is not visible,
    // which agrees with the isHidden() tests in syncCaption() and updateMask().
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (isCaption) syncCaption(label);
        updateMask();
        break;
    // Fonts set on a label from elsewhere, such as by the wheel or the font dialog, reach the
    // composition here. The mask depends on neither font nor palette.
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        if (isCaption) syncCaption(label);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HandleOverlay::mouseMoveEvent(QMouseEvent* e) {
    if (target_) {
        dragTo(e->globalPosition().toPoint());
        return;
    }
    e->ignore();
}

// The last position is applied before the drag state is cleared, because dragTo() does nothing
// without a target. Releasing another button leaves the drag going.
void HandleOverlay::mouseReleaseEvent(QMouseEvent* e) {
    if (target_ && e->button() == Qt::LeftButton) {
        dragTo(e->globalPosition().toPoint());
        target_ = nullptr;
        dragHandle_ = -1;
        releaseMouse();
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
    for (SkinLabel* c : captions_)
        if (c && !c->isHidden() && !c->testAttribute(Qt::WA_TransparentForMouseEvents)) region += c->geometry();
    for (SkinLabel* h : handles_)
        if (h && !h->isHidden()) region += h->geometry();
    // A label may stick out of the pane or lie wholly outside it, as handle 1 of a caption at (0,
    // 0) does at (-8, -8). Clipping first makes the emptiness test below count only what can be
    // clicked.
    region &= rect();
    // An empty mask would mean no mask at all, which takes every click.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (!region.isEmpty()) setMask(region);
    // What left the mask shows the canvas beneath again. The widgets there
    // are told themselves: an update of the parent alone leaves the opaque
    // canvas under this pane unpainted.
    QWidget* parent = parentWidget();
    // The mask is in the pane's coordinates; moving it by pos() puts it in the parent's, where the
    // siblings are compared.
    const QRegion uncovered = (before - mask()).translated(pos());
    if (uncovered.isEmpty() || !parent) return;
    for (QWidget* w : parent->findChildren<QWidget*>()) {
        if (w == this || w->isWindow() || isAncestorOf(w) || !w->isVisible()) continue;
        // Widgets at any depth are visited, hence mapTo() rather than pos(). A spot at (300, 120)
        // in the parent is (3, 8) in a widget whose origin lies at (297, 112).
        const QRegion there = uncovered.translated(-w->mapTo(parent, QPoint(0, 0))) & w->rect();
        if (!there.isEmpty()) w->update(there);
    }
}

// Composition indexes start at 0 and label tags at 1. Only fields that differ are set, so an
// unchanged caption raises no events.
void HandleOverlay::followCaption(int index) {
    SkinLabel* label = caption(index + 1);
    if (!label || following_) return;
    const Caption c = composition_.caption(index);
    looks_[static_cast<size_t>(index)] = Look{c.outlineColor, c.outlineWidth, c.fit};
    // Each setter below raises events that end in syncCaption(). Without the flag the first one
    // would write the new font with the old colour and box over the caption being followed.
    following_ = true;
    if (label->font() != c.font) label->setFont(c.font);
    if (label->textColor() != c.color) label->setTextColor(c.color);
    if (label->geometry() != c.box) label->setGeometry(c.box);
    if (label->isHidden() == c.shown) label->setVisible(c.shown);
    following_ = false;
    // Left until the flag is cleared, because setCaptionText() syncs. The label and its look
    // already match in the other fields, so the caption written back is the whole new one.
    if (label->text() != c.text) setCaptionText(index + 1, c.text);
    // placeHandles() ends in updateMask(), so the mask is renewed on either branch.
    if (s_.OverlayTarget == index + 1) placeHandles();
    else updateMask();
}

// Always writes a whole caption, joining what the label holds with the outline and fit kept in
// looks_. The label's tag must be 1 or 2, since it picks both array slot and composition index.
void HandleOverlay::syncCaption(SkinLabel* label) {
    if (following_) return;
    Caption c;
    c.text = label->text();
    c.font = label->font();
    c.color = label->textColor();
    c.box = label->geometry();  // the pane lies on the canvas, so its coordinates are the canvas's
    c.shown = !label->isHidden();
    const Look& look = looks_[static_cast<size_t>(label->tag() - 1)];
    c.outlineColor = look.outlineColor;
    c.outlineWidth = look.outlineWidth;
    c.fit = look.fit;
    composition_.setCaption(label->tag() - 1, c);
}

// Stopping the timer matters as much as hiding: a tick would show the handles again.
void HandleOverlay::stopForBoxPress() {
    ShowCaptionHandles(false);
    clearHighlights();
    timer_->stop();
}

void HandleOverlay::stopForMainWindowRelease() {
    clearHighlights();
    timer_->stop();
}

void HandleOverlay::hideForSliderChange() { ShowCaptionHandles(false); }
