/*
 * Shows the composition's pictures together with marks of its own (handle dots and caption marks),
 * and turns mouse, wheel and key input into signals. Pictures live in the Composition and marks in
 * marks_, but both draw their ids from the model, so one id names one object and the methods try
 * the marks first, then the model. Changes to a mark are repainted here, while changes to a
 * picture come back through the model's signals. A timer polls the held keys to nudge or turn the
 * one object bound by bindKeys.
 */
#include "canvas/CartoonBox.h"

#include "canvas/FramePlayer.h"
#include "composition/MovingFrames.h"
#include "platform/GifDecoder.h"
#include "platform/HeldKeys.h"
#include "platform/PictureDecoder.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The text drawn tight: the object is as large as the ink of its text.
QImage textPicture(const QString& text, const QColor& color, int pixelSize) {
    if (text.isEmpty()) return {};
    QFont f;
    f.setPixelSize(std::max(1, pixelSize));
    const QFontMetrics fm(f);
    // A QImage with no width or height cannot be painted on, so each side is at least 1 pixel.
    QImage img(std::max(1, fm.horizontalAdvance(text)), std::max(1, fm.height()), QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter painter(&img);
    painter.setFont(f);
    painter.setPen(color);
    painter.drawText(0, fm.ascent(), text);
    painter.end();
    // Text without ink, such as a single space, gives a null picture rather than an empty
    // rectangle of its advance width.
    const QRect ink = alphaBounds(img);
    return ink.isEmpty() ? QImage() : img.copy(ink);
}

// The box's pixels are the picture area's; the canvas lies 1 pixel further.
const QPoint kBoxOnCanvas = Composition::kPictureArea.topLeft();

}  // namespace

CartoonBox::CartoonBox(Composition* model, QWidget* parent) : QWidget(parent), model_(model) {
    // Without a model from outside the box owns a composition, so model_ is never null afterwards.
    if (!model_) {
        ownModel_ = std::make_unique<Composition>();
        model_ = ownModel_.get();
    }
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the widget before a paint, so paintEvent has to fill the whole area it is
    // asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // This is only how often the keys are looked at; how often they act is the binding's
    // intervalMs, checked in keyTick.
    keyTimer_.setInterval(5);
    connect(&keyTimer_, &QTimer::timeout, this, &CartoonBox::keyTick);
    connect(model_, &Composition::pictureChanged, this, &CartoonBox::modelPictureChanged);
    connect(model_, &Composition::frameShown, this, &CartoonBox::modelPictureChanged);
    connect(model_, &Composition::captionChanged, this, &CartoonBox::modelCaptionChanged);
    clock_.start();
    player_ = new FramePlayer(*model_, this);
    HeldKeys::instance();
}

CartoonBox::~CartoonBox() = default;

void CartoonBox::modelPictureChanged(int, const QRect& area) {
    if (!area.isEmpty()) update(area);
}

void CartoonBox::modelCaptionChanged(int index, const QRect& oldBox) {
    const Caption& c = model_->caption(index);
    // Caption boxes are in canvas pixels and are shifted into the box's own; picture areas arrive
    // in box pixels already and need no shift.
    update(oldBox.united(c.shown ? c.box : QRect()).translated(-kBoxOnCanvas));
}

const PlacedPicture* CartoonBox::find(int id) const {
    // 0 stands for no object and -1 for a press on the empty area, so neither may reach a lookup.
    if (id <= 0) return nullptr;
    const auto it = marks_.find(id);
    if (it != marks_.end()) return &it->second.picture;
    return model_->picture(id);
}

CartoonBox::Mark* CartoonBox::findMark(int id) {
    const auto it = marks_.find(id);
    return it == marks_.end() ? nullptr : &it->second;
}

// Runs a change on a mark and repaints both the place it had and the place it has now. The result
// of the change is passed on, which lets moveObject and setAngle learn whether anything moved.
template <typename Change>
auto CartoonBox::changeMark(Mark& m, Change&& f) {
    const QRect before = m.picture.visible() ? m.picture.rect() : QRect();
    auto r = f(m.picture);
    if (m.picture.visible()) update(before.united(m.picture.rect()));
    else if (!before.isEmpty()) update(before);
    return r;
}

bool CartoonBox::objectExists(int id) const { return find(id) != nullptr; }

ObjectKind CartoonBox::kindOf(int id) const {
    const auto it = marks_.find(id);
    if (it != marks_.end()) return it->second.kind;
    return id > 0 && model_->picture(id) ? ObjectKind::Picture : ObjectKind::None;
}

int CartoonBox::createObject(const CartoonObject& tmpl, int left, int top, bool visible) {
    PlacedPicture p;
    // A template whose zoom was left at 0 still gets 1 per-mille.
    p.setZoom(std::max(1, tmpl.zoomX), std::max(1, tmpl.zoomY));
    p.setRotateFollow(tmpl.rotateFollow);
    p.setAngle(tmpl.angle);
    p.setFlip(tmpl.flip);
    p.setLayer(tmpl.layer, 0);
    p.setOpacity(tmpl.opacity);
    p.setVisible(visible);
    p.moveTo(left, top);
    // Pictures go to the composition, which gives the id and does its own repainting. Everything
    // below is for marks only.
    if (tmpl.kind == ObjectKind::Picture || tmpl.kind == ObjectKind::None) return model_->addPicture(std::move(p));

    const int id = model_->newId();
    Mark& m = marks_[id];
    m.kind = tmpl.kind;
    m.text = tmpl.text;
    m.textColor = tmpl.textColor;
    m.textPixelSize = tmpl.textPixelSize;
    // A fresh order number puts the new mark above the objects already on its layer.
    p.setLayer(tmpl.layer, model_->newOrder());
    p.setSource(textPicture(m.text, m.textColor, m.textPixelSize));
    m.picture = std::move(p);
    if (visible) update(m.picture.rect());
    return id;
}

void CartoonBox::destroyObject(int id) {
    if (!objectExists(id)) return;
    // Unbinding also stops the key timer, which would otherwise go on ticking for an id that is
    // gone.
    if (bound_.id == id) bindKeys(0, 0, 0, {});
    if (Mark* m = findMark(id)) {
        // The repaint is asked for before the erase, while the mark's rectangle can still be read.
        if (m->picture.visible()) update(m->picture.rect());
        marks_.erase(id);
        return;
    }
    model_->removePicture(id);
}

// Takes one of three ways. A GIF of several frames for a picture object becomes moving frames; any
// other bytes are decoded as a still; a mark gets a still in every case, even from a GIF. Unknown
// ids fall through to the model.
void CartoonBox::setPicture(int id, const QByteArray& bytes) {
    if (gif::isGif(bytes) && !findMark(id) && objectExists(id)) {
        const gif::Facts facts = gif::inspect(bytes);
        // A refused GIF leaves the object in place but without a picture, and the signal carries
        // the reason.
        if (!facts.refusal.isEmpty()) {
            model_->setPictureSource(id, QImage());
            emit pictureRefused(facts.refusal);
            return;
        }
        if (facts.frames > 1) {
            // The same GIF placed twice in a row shares its decoded frames as long as some holder
            // keeps them alive. The weak pointer does not itself hold the memory, so after the
            // last holder goes the bytes are decoded again.
            std::shared_ptr<const MovingFrames> frames = lastMovingBytes_ == bytes ? lastMoving_.lock() : nullptr;
            if (!frames) {
                gif::Decoded d = gif::decode(bytes);
                if (!d.error.isEmpty()) emit pictureRefused(d.error);
                // The count above comes from inspect; decoding may yield fewer frames, so whether
                // it moves is asked again here.
                if (d.moves()) {
                    frames = std::make_shared<const MovingFrames>(std::move(d.frames), std::move(d.delaysMs), d.plays);
                    lastMovingBytes_ = bytes;
                    lastMoving_ = frames;
                } else if (!d.frames.empty()) {
                    model_->setPictureSource(id, d.frames.front());  // only one frame was whole
                    return;
                }
            }
            // When nothing could be decoded, frames is null here and the bytes are left empty to
            // match.
            model_->setPictureFrames(id, frames, frames ? bytes : QByteArray());
            return;
        }
    }
    const QImage decoded = decodePicture(bytes);
    if (Mark* m = findMark(id)) {
        // Bytes that cannot be decoded, empty ones included, bring a mark back to the picture of
        // its text.
        m->hasPicture = !decoded.isNull();
        changeMark(*m, [&](PlacedPicture& p) {
            p.setSource(m->hasPicture ? decoded : textPicture(m->text, m->textColor, m->textPixelSize));
            return true;
        });
        return;
    }
    // The bytes are kept only with a picture that came out of them, so an object without a picture
    // carries none.
    model_->setPictureSource(id, decoded, decoded.isNull() ? QByteArray() : bytes);
}

bool CartoonBox::hasPicture(int id) const {
    const auto it = marks_.find(id);
    if (it != marks_.end()) return it->second.hasPicture;
    const PlacedPicture* p = model_->picture(id);
    return p && !p->source().isNull();
}

void CartoonBox::setText(int id, const QString& text) {
    Mark* m = findMark(id);
    if (!m) return;
    // The text is stored even while a picture covers it; it shows once setPicture falls back to
    // the text.
    m->text = text;
    if (m->hasPicture) return;
    changeMark(*m, [&](PlacedPicture& p) {
        p.setSource(textPicture(m->text, m->textColor, m->textPixelSize));
        return true;
    });
}

QString CartoonBox::text(int id) const {
    const auto it = marks_.find(id);
    return it == marks_.end() ? QString() : it->second.text;
}

void CartoonBox::setLayer(int id, int layer) {
    if (Mark* m = findMark(id)) {
        // Setting a layer, even the same one, puts the object above its equals.
        changeMark(*m, [&](PlacedPicture& p) {
            p.setLayer(layer, model_->newOrder());
            return true;
        });
        return;
    }
    model_->setLayer(id, layer);
}

int CartoonBox::layer(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->layer() : 0;
}

void CartoonBox::setObjectVisible(int id, bool visible) {
    if (Mark* m = findMark(id)) {
        if (m->picture.visible() == visible) return;
        m->picture.setVisible(visible);
        // Asked for on hiding too, so that what lies beneath the mark is drawn again.
        update(m->picture.rect());
        return;
    }
    model_->setVisible(id, visible);
}

bool CartoonBox::isObjectVisible(int id) const {
    const PlacedPicture* p = find(id);
    return p && p->visible();
}

void CartoonBox::moveObject(int id, int left, int top) {
    bool moved = false;
    if (Mark* m = findMark(id)) {
        moved = changeMark(*m, [&](PlacedPicture& p) { return p.moveTo(left, top); });
    } else {
        moved = model_->movePicture(id, left, top);
    }
    // Raised after the change, so a handler reads the new place, and only when the object really
    // moved. CanvasController::PlaceHandleDots relies on this: its handler moves the dots again,
    // and a signal for a dot already in place would never let that end.
    if (moved) emit objectPositionChanged(id);
}

int CartoonBox::objectLeft(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->left() : 0;
}

int CartoonBox::objectTop(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->top() : 0;
}

int CartoonBox::objectWidth(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->width() : 0;
}

int CartoonBox::objectHeight(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->height() : 0;
}

void CartoonBox::setAngle(int id, int degrees) {
    bool moved = false;
    if (Mark* m = findMark(id)) {
        moved = changeMark(*m, [&](PlacedPicture& p) { return p.setAngle(degrees); });
    } else {
        moved = model_->setAngle(id, degrees);
    }
    // A turn is reported as a change of position, so listeners that follow an object need no
    // second signal.
    if (moved) emit objectPositionChanged(id);
}

int CartoonBox::angle(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->angle() : 0;
}

void CartoonBox::setRotateFollow(int id, bool on) {
    bool moved = false;
    if (Mark* m = findMark(id)) {
        moved = changeMark(*m, [&](PlacedPicture& p) { return p.setRotateFollow(on); });
    } else {
        moved = model_->setRotateFollow(id, on);
    }
    if (moved) emit objectPositionChanged(id);
}

bool CartoonBox::rotateFollow(int id) const {
    const PlacedPicture* p = find(id);
    return p && p->rotateFollow();
}

// Unlike a move or a turn, this raises no objectPositionChanged here, even though the object's
// size changes.
void CartoonBox::setZoom(int id, int horizontal, int vertical) {
    if (Mark* m = findMark(id)) {
        changeMark(*m, [&](PlacedPicture& p) {
            p.setZoom(horizontal, vertical);
            return true;
        });
        return;
    }
    model_->setZoom(id, horizontal, vertical);
}

int CartoonBox::zoomX(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->zoomX() : 0;
}

int CartoonBox::zoomY(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->zoomY() : 0;
}

void CartoonBox::setFlip(int id, Flip f) {
    if (Mark* m = findMark(id)) {
        changeMark(*m, [&](PlacedPicture& p) {
            p.setFlip(f);
            return true;
        });
        return;
    }
    model_->setFlip(id, f);
}

Flip CartoonBox::flip(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->flip() : Flip::None;
}

std::vector<const PlacedPicture*> CartoonBox::stackingOrder() const {
    const auto& pictures = model_->paintOrder();
    // The model's list is copied because the marks are merged into it. The pointers hold only
    // until an object is added or destroyed, so the result is used at once and not stored.
    std::vector<const PlacedPicture*> all(pictures.begin(), pictures.end());
    for (const auto& [id, m] : marks_) all.push_back(&m.picture);
    std::stable_sort(all.begin(), all.end(), PlacedPicture::below);
    return all;
}

int CartoonBox::objectAt(const QPoint& pt) const {
    const auto order = stackingOrder();
    // Walks from the top object down, so the first hit is the one the user sees under the pointer.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!(*it)->hit(pt)) continue;
        // The stacking order carries only pointers, so the id is found again by address, among the
        // marks first.
        for (const auto& [id, m] : marks_)
            if (&m.picture == *it) return id;
        for (const auto& [id, p] : model_->pictures())
            if (p.get() == *it) return id;
    }
    return 0;
}

QRect CartoonBox::opaqueRect(int id) const {
    const PlacedPicture* p = find(id);
    return p ? p->opaqueRect() : QRect();
}

PictureMarks CartoonBox::shownMarks() const {
    PictureMarks shown;
    for (const auto& [id, m] : marks_)
        if (m.picture.drawn()) shown.push_back(&m.picture);
    return shown;
}

void CartoonBox::paintObjects(QPainter& painter, const QRect& area) const {
    for (const PlacedPicture* p : stackingOrder()) p->paint(painter, area);
}

void CartoonBox::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    // The composition paints in canvas pixels. With the box's corner at (-1, -1) on the canvas,
    // canvas pixel (0, 0) lands on box pixel (1, 1), and the area to paint is shifted the opposite
    // way.
    painter.translate(-kBoxOnCanvas);
    const PictureMarks marks = shownMarks();
    paintComposition(painter, *model_, e->rect().translated(kBoxOnCanvas), &marks, &renderCache_);
}

void CartoonBox::mousePressEvent(QMouseEvent* e) {
    e->accept();
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        emit objectRightPressed(objectAt(pos));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // The object is found before anyone hears of the press: a handler of
    // the plain press may hide what lies under the pointer.
    const int id = objectAt(pos);
    // Holds the pressed object's id, -1 for a press on the empty area, or 0 while the left button
    // is up. pointerMoved passes it on, so a drag can be told from a plain move.
    leftDownId_ = id ? id : -1;
    emit leftPressed(pos.x(), pos.y());
    emit objectLeftPressed(id);
}

void CartoonBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Clears a press whose release never reached the box.
    if (!(e->buttons() & Qt::LeftButton)) leftDownId_ = 0;
    emit pointerMoved(pos.x(), pos.y(), leftDownId_);
}

void CartoonBox::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        leftDownId_ = 0;
        // Names the object under the pointer at the release, which need not be the one that was
        // pressed.
        emit objectLeftReleased(objectAt(pos));
    } else if (e->button() == Qt::RightButton) {
        emit objectRightReleased(objectAt(pos), e->globalPosition().toPoint());
    }
}

void CartoonBox::wheelEvent(QWheelEvent* e) {
    e->accept();
    // Only the vertical wheel zooms; a sideways scroll or a bare phase event
    // carries no vertical distance.
    const int dy = e->angleDelta().y();
    if (dy != 0) emit wheelTurned(dy);
}

void CartoonBox::keyPressEvent(QKeyEvent* e) {
    emit keyPressed(e->key());
    // The base class leaves the key unaccepted, so Qt offers it to the parent widgets as well.
    QWidget::keyPressEvent(e);
}

// Binds six keys to one object, replacing the binding before it. Their order is fixed by keyTick:
// up, down, left, right, turn by -5 degrees, turn by 5. An id or step below 1 releases the keys.
void CartoonBox::bindKeys(int id, int step, int intervalMs, const std::array<Qt::Key, 6>& keys) {
    if (id < 1 || step < 1) {
        bound_ = Binding{};
        keyTimer_.stop();
        return;
    }
    // A last action of -1 means none yet, so a key already held acts on the next tick without
    // waiting out the interval.
    bound_ = Binding{id, step, intervalMs, keys, -1};
    // A binding without turn keys leaves rotate-follow as it is.
    if (keys[4] || keys[5]) setRotateFollow(id, true);
    keyTimer_.start();
}

bool CartoonBox::nudgeFits(const PlacedPicture& o, int left, int top) const {
    const QRect opaque = o.opaqueRect();
    // An object with nothing opaque has no edge to keep inside, so it may go anywhere.
    if (opaque.isEmpty()) return true;
    // Inside before and after: an object that sticks out stays where it is.
    const QPoint by(left - o.left(), top - o.top());
    // A step is taken whole or not at all: opaque pixels starting 2 from the left edge do not move
    // under a step of 5, since they would start at -3.
    return rect().contains(opaque) && rect().contains(opaque.translated(by));
}

void CartoonBox::keyTick() {
    const PlacedPicture* o = find(bound_.id);
    if (!o) return;
    const qint64 now = clock_.elapsed();
    // The interval must be exceeded, not just reached: with 20 ms and an action at 100, a tick at
    // 120 still waits and one at 125 acts.
    if (bound_.lastAction >= 0 && now - bound_.lastAction <= bound_.intervalMs) return;
    // Arrows and brackets typed into a caption or a size field are text.
    if (HeldKeys::textFieldHasKeyboard()) return;
    const HeldKeys& keys = HeldKeys::instance();
    int which = -1;
    // The first held key in binding order wins, so up and right held together move the object up
    // only.
    for (int k = 0; k < 6; ++k) {
        if (keys.isHeld(bound_.keys[k])) {
            which = k;
            break;
        }
    }
    if (which < 0) return;
    bound_.lastAction = now;
    // Sent before the change, so a listener still finds the old place and angle. It is also sent
    // when the nudge then turns out not to fit.
    emit keyActed();
    if (which >= 4) {
        setAngle(bound_.id, o->angle() + (which == 4 ? -5 : 5));
        return;
    }
    // Along the object's own turned axes: up is the direction its top faces.
    const double a = (o->turned() ? o->angle() : 0) * kPi / 180.0;
    const double s = bound_.step;
    // Snapped so that sin 180 and cos 90 are 0, not a hair below, which the
    // cut toward zero would turn into a pixel.
    const auto snap = [](double v) { return std::round(v * 1e9) / 1e9; };
    // This is the step toward the object's top. Turned by 90 with a step of 5 it is (5, 0), so the
    // up key moves right and the left key, taking (uy, -ux), moves 5 up.
    const double ux = snap(s * std::sin(a)), uy = snap(-s * std::cos(a));
    double dx = 0, dy = 0;
    switch (which) {
    case 0: dx = ux, dy = uy; break;
    case 1: dx = -ux, dy = -uy; break;
    case 2: dx = uy, dy = -ux; break;
    case 3: dx = -uy, dy = ux; break;
    }
    // The sum is cut, not the step: at 45 degrees and step 5, up adds about 3.54 and -3.54, which
    // takes (100, 100) to (103, 96).
    const int left = static_cast<int>(o->left() + dx);
    const int top = static_cast<int>(o->top() + dy);
    if (nudgeFits(*o, left, top)) moveObject(bound_.id, left, top);
}
