/*
 * Keeps a canvas of picture and text objects, paints them in layer order, finds them under the
 * pointer and moves or turns one of them by keyboard. A change looks its object up by id, notes
 * the old rectangle, alters the properties, measures again if the size may differ, drops the
 * cached rendering and repaints the old and new places. Rendering happens lazily: painting, hit
 * tests and the bounds check of a key move share the same per-object cache. Keyboard ticks go
 * through setAngle and moveObject, so they repaint and signal just as calls from outside do.
 */
#include "platform/CartoonBox.h"

#include "platform/HeldKeys.h"
#include "platform/PictureDecoder.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pictures up to this many rendered pixels are cached whole; larger ones
// (a huge zoom) only around the part of the box that is drawn.
constexpr qint64 kWholeCachePixels = qint64(2048) * 2048;
constexpr int kPartialCacheMargin = 256;

// Smallest rectangle holding every pixel that is not fully transparent.
QRect alphaBounds(const QImage& img) {
    if (img.isNull()) return {};
    // The limits start inside out, so the first row with a visible pixel sets all four; a bottom
    // still at -1 means there was none.
    int top = img.height(), bottom = -1, left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
        // Rows are read as 32-bit pixels, so the image must be in a 32-bit ARGB format.
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(row[x])) {
                first = x;
                break;
            }
        }
        if (first < 0) continue;
        // The scan from the right stops at `first` at the latest, which is known to be visible, so
        // `last` is set for every row that gets here.
        for (int x = img.width() - 1; x >= first; --x) {
            if (qAlpha(row[x])) {
                last = x;
                break;
            }
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

// One object with its properties, place, derived size and cached rendering. The width and height
// come from measure(); code that alters the look must also call invalidate(), or the old pixels go
// on being painted and hit-tested.
struct CartoonBox::Object {
    int id = 0;
    CartoonObject p;
    int left = 0;
    int top = 0;
    bool visible = true;
    // Breaks ties within a layer: the higher number is painted later and so lies on top.
    std::uint64_t order = 0;
    QImage picture;    // decoded picture, null when none
    QImage textImage;  // the text drawn tight, null when none
    // Visible bounds in source pixels, the basis for an estimate when the rendering is too large
    // to scan.
    QRect sourceOpaque;
    int zoomedW = 0, zoomedH = 0;
    int width = 0, height = 0;
    // Exact centre kept across turns, so that turning back and forth does
    // not walk the picture away by rounding; forgotten when a zoom or a new
    // picture changes the size around the top-left corner.
    bool centreKnown = false;
    double cx = 0, cy = 0;

    // Mutable because const work such as painting and hit tests fills the cache on demand.
    mutable QImage cache;
    mutable QRect cacheArea;  // object-local part of the rendering in `cache`
    mutable bool cacheValid = false;
    mutable QRect opaqueLocal;
    mutable bool opaqueValid = false;

    const QImage& source() const { return picture.isNull() ? textImage : picture; }
    // An angle without rotate-follow is only remembered; it affects neither the size nor the
    // drawing.
    bool turned() const { return p.rotateFollow && p.angle != 0; }
    QRect rect() const { return QRect(left, top, width, height); }

    void invalidate() {
        cacheValid = false;
        opaqueValid = false;
        cache = QImage();
    }

    // Rendered size after zoom and rotation.
    void measure() {
        const QImage& s = source();
        if (s.isNull()) {
            zoomedW = zoomedH = width = height = 0;
            return;
        }
        // Zoom is per mille: 300 pixels at 1500 give 450. The lower limit of 1 keeps a tiny zoom
        // from making a picture vanish.
        zoomedW = std::max<int>(1, static_cast<int>(std::lround(s.width() * double(p.zoomX) / 1000.0)));
        zoomedH = std::max<int>(1, static_cast<int>(std::lround(s.height() * double(p.zoomY) / 1000.0)));
        if (!turned()) {
            width = zoomedW;
            height = zoomedH;
            return;
        }
        const double a = p.angle * kPi / 180.0;
        // Size of the upright box around the turned rectangle. A picture of 100 x 50 at 30 degrees
        // gives 86.6 + 25 = 112 wide and 50 + 43.3 = 93 high, rounded.
        const double c = std::fabs(std::cos(a)), sn = std::fabs(std::sin(a));
        width = std::max<int>(1, static_cast<int>(std::lround(zoomedW * c + zoomedH * sn)));
        height = std::max<int>(1, static_cast<int>(std::lround(zoomedW * sn + zoomedH * c)));
    }

    // Source pixels to object-local pixels.
    QTransform transform() const {
        const QImage& s = source();
        QTransform t;
        // Read from the bottom up, as the steps reach a source point: move the source centre to
        // the origin, scale with a negative sign for a flip, turn, then move to the centre of the
        // rendered box. The divisions need a source that is not null.
        t.translate(width / 2.0, height / 2.0);
        if (turned()) t.rotate(p.angle);
        t.scale((p.flip & 1 ? -1.0 : 1.0) * zoomedW / s.width(), (p.flip & 2 ? -1.0 : 1.0) * zoomedH / s.height());
        t.translate(-s.width() / 2.0, -s.height() / 2.0);
        return t;
    }

    // Makes sure `cache` holds at least the object-local part `need`.
    void ensureCache(const QRect& need) const {
        const QRect whole(0, 0, width, height);
        if (cacheValid && cacheArea.contains(need & whole)) return;
        QRect area = whole;
        if (qint64(width) * height > kWholeCachePixels) {
            // The margin lets small moves and scrolls reuse the rendering. A need of 100 x 100
            // well inside a huge object renders 612 x 612.
            area = whole & need.adjusted(-kPartialCacheMargin, -kPartialCacheMargin, kPartialCacheMargin,
                                          kPartialCacheMargin);
        }
        render(area);
    }

    // Replaces the cache with the object-local part `area`. An empty area counts as valid too,
    // with a null image, so readers must check the cache's bounds.
    void render(const QRect& area) const {
        const QImage& s = source();
        cacheArea = area;
        cacheValid = true;
        if (area.isEmpty()) {
            cache = QImage();
            return;
        }
        // Scale with area averaging first where the result is small enough:
        // it looks far better than a filtered transform when shrinking.
        const bool prescale = qint64(zoomedW) * zoomedH <= kWholeCachePixels;
        QImage scaled;
        // This limit looks at the size before turning, the one in ensureCache at the size after. A
        // picture of 2000 x 2000 turned by 45 degrees is thus scaled first, yet cached only in
        // part, because its box is about 2828 x 2828.
        if (prescale) {
            scaled = (zoomedW == s.width() && zoomedH == s.height())
                         ? s
                         : s.scaled(zoomedW, zoomedH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Flipped before the turn, in the same order as transform(), so both paths show the
            // same picture.
            if (p.flip) scaled = scaled.mirrored(p.flip & 1, p.flip & 2);
            // An unturned picture wanted whole is the scaled image itself, so no painter is
            // needed.
            if (!turned() && area == QRect(0, 0, width, height)) {
                cache = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                return;
            }
        }
        QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Puts the area's top-left corner at the image's origin, so the drawing below can use
        // object-local coordinates.
        painter.translate(-area.x(), -area.y());
        if (prescale) {
            painter.translate(width / 2.0, height / 2.0);
            if (turned()) painter.rotate(p.angle);
            painter.drawImage(QPointF(-zoomedW / 2.0, -zoomedH / 2.0), scaled);
        } else {
            // Combined with the shift above rather than replacing it; otherwise a partial area
            // would show the wrong part.
            painter.setTransform(transform(), true);
            painter.drawImage(QPointF(0, 0), s);
        }
        painter.end();
        cache = std::move(img);
    }

    // Visible bounds in object-local pixels, worked out once per rendering. Up to the cache limit
    // they are exact, from a scan of the pixels; beyond it they are the mapped source bounds,
    // which can be too large for a turned picture.
    QRect opaque() const {
        if (opaqueValid) return opaqueLocal;
        opaqueValid = true;
        if (source().isNull() || sourceOpaque.isEmpty()) {
            opaqueLocal = QRect();
        } else if (qint64(width) * height <= kWholeCachePixels) {
            ensureCache(QRect(0, 0, width, height));
            opaqueLocal = alphaBounds(cache).translated(cacheArea.topLeft());
        } else {
            opaqueLocal = transform().mapRect(QRectF(sourceOpaque)).toAlignedRect() & QRect(0, 0, width, height);
        }
        return opaqueLocal;
    }

    // Makes the text image only; callers follow with sourceChanged() to bring size and cache into
    // line. Empty text, or text without ink such as blanks, leaves the image null, and an object
    // without a picture then measures 0 x 0.
    void renderText() {
        textImage = QImage();
        if (p.text.isEmpty()) return;
        QFont f = QFont();
        f.setPixelSize(std::max(1, p.textPixelSize));
        const QFontMetrics fm(f);
        QImage img(std::max(1, fm.horizontalAdvance(p.text)), std::max(1, fm.height()),
                   QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        QPainter painter(&img);
        painter.setFont(f);
        painter.setPen(p.textColor);
        // The drawing position is the baseline, so the ascent keeps the tops of the letters inside
        // the image.
        painter.drawText(0, fm.ascent(), p.text);
        painter.end();
        // The object is as large as the ink of its text.
        const QRect ink = alphaBounds(img);
        if (!ink.isEmpty()) textImage = img.copy(ink);
    }

    void sourceChanged() {
        sourceOpaque = alphaBounds(source());
        measure();
        invalidate();
        centreKnown = false;
    }

    // Re-measures after a change of angle or rotate-follow and places the
    // rendered picture around the same centre; true when the top-left moved.
    bool turnAroundCentre() {
        if (!centreKnown) {
            // Taken from the old size, so it must come before measure(). A 100 x 50 object at (0,
            // 0) has its centre at (50, 25); turned to 90 degrees it is 50 x 100 and lands at (25,
            // -25).
            cx = left + width / 2.0;
            cy = top + height / 2.0;
            centreKnown = true;
        }
        measure();
        invalidate();
        const int l = static_cast<int>(std::floor(cx - width / 2.0 + 0.5));
        const int t = static_cast<int>(std::floor(cy - height / 2.0 + 0.5));
        const bool moved = l != left || t != top;
        left = l;
        top = t;
        return moved;
    }
};

CartoonBox::CartoonBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // area it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only sets the pace; the timer runs while bindKeys has a binding in place.
    keyTimer_.setInterval(5);
    connect(&keyTimer_, &QTimer::timeout, this, &CartoonBox::keyTick);
    clock_.start();
    HeldKeys::instance();
}

// Defined here because destroying the map's unique_ptrs needs the complete Object type, which the
// header only declares.
CartoonBox::~CartoonBox() = default;

// The pointer stays good while other objects come and go, since each object has its own
// allocation, but not past destroyObject for its id.
CartoonBox::Object* CartoonBox::find(int id) const {
    if (id <= 0) return nullptr;
    const auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second.get();
}

bool CartoonBox::objectExists(int id) const { return find(id) != nullptr; }

// Sorted only when asked for after a change. The list holds plain pointers, so creating,
// destroying or relayering an object must set orderDirty_.
const std::vector<CartoonBox::Object*>& CartoonBox::paintOrder() const {
    if (orderDirty_) {
        paintOrder_.clear();
        for (const auto& [id, o] : objects_) paintOrder_.push_back(o.get());
        std::sort(paintOrder_.begin(), paintOrder_.end(), [](const Object* a, const Object* b) {
            return a->p.layer != b->p.layer ? a->p.layer < b->p.layer : a->order < b->order;
        });
        orderDirty_ = false;
    }
    return paintOrder_;
}

// Repaints the old and new places together, so nothing is left behind where the object was. An
// empty `before` means the place did not change.
void CartoonBox::changed(Object& o, const QRect& before) {
    if (o.visible) update(before.united(o.rect()));
}

int CartoonBox::createObject(const CartoonObject& tmpl, int left, int top, bool visible) {
    auto o = std::make_unique<Object>();
    o->id = nextId_++;
    o->p = tmpl;
    // The remainder of a negative number is negative in C++, hence the second step: -90 becomes
    // 270.
    o->p.angle = ((tmpl.angle % 360) + 360) % 360;
    o->p.flip = std::clamp(tmpl.flip, 0, 3);
    o->p.zoomX = std::max(1, tmpl.zoomX);
    o->p.zoomY = std::max(1, tmpl.zoomY);
    o->left = left;
    o->top = top;
    o->visible = visible;
    o->order = nextOrder_++;
    o->renderText();
    o->sourceChanged();
    const int id = o->id;
    // Still valid after the move into the map, which hands over the pointer and leaves the object
    // where it is.
    Object& ref = *o;
    objects_.emplace(id, std::move(o));
    orderDirty_ = true;
    changed(ref, QRect());
    return id;
}

void CartoonBox::destroyObject(int id) {
    Object* o = find(id);
    if (!o) return;
    // Asked for while the rectangle can still be read; after the erase `o` dangles.
    if (o->visible) update(o->rect());
    // Removes the binding with its object, which also stops the key timer.
    if (bound_.id == id) bindKeys(0, 0, 0, {});
    objects_.erase(id);
    orderDirty_ = true;
}

void CartoonBox::setPicture(int id, const QByteArray& bytes) {
    Object* o = find(id);
    if (!o) return;
    const QRect before = o->rect();
    o->picture = decodePicture(bytes);
    o->sourceChanged();
    changed(*o, before);
}

bool CartoonBox::hasPicture(int id) const {
    const Object* o = find(id);
    return o && !o->picture.isNull();
}

void CartoonBox::setText(int id, const QString& text) {
    Object* o = find(id);
    if (!o) return;
    const QRect before = o->rect();
    o->p.text = text;
    o->renderText();
    o->sourceChanged();
    changed(*o, before);
}

QString CartoonBox::text(int id) const {
    const Object* o = find(id);
    return o ? o->p.text : QString();
}

void CartoonBox::setLayer(int id, int layer) {
    Object* o = find(id);
    if (!o) return;
    o->p.layer = layer;
    // Setting a layer, even the same one, puts the object above its equals.
    o->order = nextOrder_++;
    orderDirty_ = true;
    changed(*o, QRect());
}

int CartoonBox::layer(int id) const {
    const Object* o = find(id);
    return o ? o->p.layer : 0;
}

void CartoonBox::setObjectVisible(int id, bool visible) {
    Object* o = find(id);
    if (!o || o->visible == visible) return;
    o->visible = visible;
    // Calls update() itself because changed() skips hidden objects and would leave a newly hidden
    // one on the screen.
    update(o->rect());
}

bool CartoonBox::isObjectVisible(int id) const {
    const Object* o = find(id);
    return o && o->visible;
}

void CartoonBox::moveObject(int id, int left, int top) {
    Object* o = find(id);
    if (!o || (o->left == left && o->top == top)) return;
    const QRect before = o->rect();
    // Shifts the exact centre by the same whole distance, so its fraction survives for later
    // turns. If no centre is known, the next turn works it out afresh.
    o->cx += left - o->left;
    o->cy += top - o->top;
    o->left = left;
    o->top = top;
    changed(*o, before);
    // Sent last, with the new place stored and `o` no longer used, so a handler may query, move or
    // destroy the object.
    emit objectPositionChanged(id);
}

int CartoonBox::objectLeft(int id) const {
    const Object* o = find(id);
    return o ? o->left : 0;
}

int CartoonBox::objectTop(int id) const {
    const Object* o = find(id);
    return o ? o->top : 0;
}

int CartoonBox::objectWidth(int id) const {
    const Object* o = find(id);
    return o ? o->width : 0;
}

int CartoonBox::objectHeight(int id) const {
    const Object* o = find(id);
    return o ? o->height : 0;
}

void CartoonBox::setAngle(int id, int degrees) {
    Object* o = find(id);
    if (!o) return;
    const int a = ((degrees % 360) + 360) % 360;
    if (a == o->p.angle) return;
    const QRect before = o->rect();
    // Remembered before the change: going from 30 degrees to 0 ends unturned but must still be
    // redrawn.
    const bool wasTurned = o->turned();
    o->p.angle = a;
    if (!wasTurned && !o->turned()) return;  // stored, not drawn
    const bool moved = o->turnAroundCentre();
    changed(*o, before);
    if (moved) emit objectPositionChanged(id);
}

int CartoonBox::angle(int id) const {
    const Object* o = find(id);
    return o ? o->p.angle : 0;
}

void CartoonBox::setRotateFollow(int id, bool on) {
    Object* o = find(id);
    if (!o || o->p.rotateFollow == on) return;
    const QRect before = o->rect();
    o->p.rotateFollow = on;
    // At angle 0 the flag changes nothing that is drawn, so there is nothing to measure or
    // repaint.
    if (o->p.angle == 0) return;
    const bool moved = o->turnAroundCentre();
    changed(*o, before);
    if (moved) emit objectPositionChanged(id);
}

bool CartoonBox::rotateFollow(int id) const {
    const Object* o = find(id);
    return o && o->p.rotateFollow;
}

void CartoonBox::setZoom(int id, int horizontal, int vertical) {
    Object* o = find(id);
    if (!o) return;
    const QRect before = o->rect();
    if (horizontal >= 1) o->p.zoomX = horizontal;
    if (vertical >= 1) o->p.zoomY = vertical;
    o->measure();
    o->invalidate();
    // A zoom holds the top-left corner, which moves the centre; a kept centre would make the next
    // turn jump.
    o->centreKnown = false;
    changed(*o, before);
}

int CartoonBox::zoomX(int id) const {
    const Object* o = find(id);
    return o ? o->p.zoomX : 0;
}

int CartoonBox::zoomY(int id) const {
    const Object* o = find(id);
    return o ? o->p.zoomY : 0;
}

void CartoonBox::setFlip(int id, int mode) {
    Object* o = find(id);
    if (!o) return;
    mode = std::clamp(mode, 0, 3);
    if (mode == o->p.flip) return;
    o->p.flip = mode;
    // A flip keeps size and place, so dropping the rendering is enough and the known centre stays
    // good.
    o->invalidate();
    changed(*o, QRect());
}

int CartoonBox::flip(int id) const {
    const Object* o = find(id);
    return o ? o->p.flip : 0;
}

int CartoonBox::objectAt(const QPoint& pt) const {
    // Walked backwards, from the topmost object down, so the first hit is the one the user sees.
    const auto& order = paintOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Object& o = **it;
        if (!o.visible || o.p.opacity <= 0 || !o.rect().contains(pt)) continue;
        const QPoint local = pt - QPoint(o.left, o.top);
        o.ensureCache(QRect(local, QSize(1, 1)));
        const QPoint inCache = local - o.cacheArea.topLeft();
        if (!o.cache.valid(inCache)) continue;
        // Any alpha above zero counts as a hit, so faint edges can be pressed while holes let the
        // press through to objects below.
        if (qAlpha(o.cache.pixel(inCache))) return o.id;
    }
    return 0;
}

QRect CartoonBox::opaqueRect(int id) const {
    const Object* o = find(id);
    if (!o) return {};
    return o->opaque().translated(o->left, o->top);
}

void CartoonBox::paintObjects(QPainter& painter, const QRect& area) const {
    for (const Object* o : paintOrder()) {
        if (!o->visible || o->width == 0 || o->p.opacity <= 0) continue;
        const QPoint origin(o->left, o->top);
        // Only the part that holds visible pixels: the corners of a turned
        // picture and the margins of a cut-out are blended for nothing.
        QRect r = o->rect() & area;
        if (r.isEmpty()) continue;
        if (qint64(o->width) * o->height <= kWholeCachePixels) r &= o->opaque().translated(origin);
        if (r.isEmpty()) continue;
        o->ensureCache(r.translated(-origin));
        // From box to object-local to cache coordinates. With the object at (100, 100) and a cache
        // starting at local (20, 20), box point (150, 150) is local (50, 50) and cache (30, 30);
        // the draw call adds both offsets back.
        const QRect src = r.translated(-origin - o->cacheArea.topLeft()) & o->cache.rect();
        if (src.isEmpty()) continue;
        if (o->p.opacity < 255) painter.setOpacity(o->p.opacity / 255.0);
        painter.drawImage(src.topLeft() + origin + o->cacheArea.topLeft(), o->cache, src);
        if (o->p.opacity < 255) painter.setOpacity(1.0);
    }
}

void CartoonBox::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    painter.fillRect(e->rect(), Qt::white);
    paintObjects(painter, e->rect());
}

void CartoonBox::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    // The object is found before anyone hears of the press: a handler of
    // the plain press may hide what lies under the pointer.
    const int id = objectAt(pos);
    // Here 0 would mean that the button is up, so a press on empty area is kept as -1.
    leftDownId_ = id ? id : -1;
    emit leftPressed(pos.x(), pos.y());
    emit objectLeftPressed(id);
}

void CartoonBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Follows the real button state, so a press is forgotten even if its release did not reach the
    // box.
    if (!(e->buttons() & Qt::LeftButton)) leftDownId_ = 0;
    emit pointerMoved(pos.x(), pos.y(), leftDownId_);
}

void CartoonBox::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        leftDownId_ = 0;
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
    emit keyPressed(HeldKeys::virtualKey(e->key()));
    QWidget::keyPressEvent(e);
}

void CartoonBox::bindKeys(int id, int step, int intervalMs, const std::array<int, 6>& keys) {
    if (id < 1 || step < 1) {
        bound_ = Binding{};
        keyTimer_.stop();
        return;
    }
    // The -1 marks that no action has happened yet, so the first held key acts without waiting for
    // the interval.
    bound_ = Binding{id, step, intervalMs, keys, -1};
    if (keys[4] || keys[5]) setRotateFollow(id, true);
    keyTimer_.start();
}

bool CartoonBox::nudgeFits(const Object& o, int left, int top) const {
    const QRect opaque = o.opaque();
    // Without visible pixels nothing can leave the box, so the move is allowed.
    if (opaque.isEmpty()) return true;
    // Inside before and after: an object that sticks out stays where it is.
    return rect().contains(opaque.translated(o.left, o.top)) && rect().contains(opaque.translated(left, top));
}

void CartoonBox::keyTick() {
    Object* o = find(bound_.id);
    if (!o) return;
    const qint64 now = clock_.elapsed();
    // The comparison includes the interval itself: with 20 ms and an action at 100, the next can
    // come at 121 at the earliest.
    if (bound_.lastAction >= 0 && now - bound_.lastAction <= bound_.intervalMs) return;
    // Arrows and brackets typed into a caption or a size field are text.
    if (HeldKeys::textFieldHasKeyboard()) return;
    const HeldKeys& keys = HeldKeys::instance();
    int which = -1;
    // One key acts per tick and the lower index wins, so up beats left when both are held.
    for (int k = 0; k < 6; ++k) {
        if (keys.isHeld(bound_.keys[k])) {
            which = k;
            break;
        }
    }
    if (which < 0) return;
    // Set before the move is tested, so a move refused at the edge uses up the interval too.
    bound_.lastAction = now;
    if (which >= 4) {
        // setAngle wraps the result, so turning back from 0 gives 355.
        setAngle(o->id, o->p.angle + (which == 4 ? -5 : 5));
        return;
    }
    // Along the object's own turned axes: up is the direction its top faces.
    const double a = (o->turned() ? o->p.angle : 0) * kPi / 180.0;
    const double s = bound_.step;
    // Snapped so that sin 180 and cos 90 are 0, not a hair below, which the
    // cut toward zero would turn into a pixel.
    const auto snap = [](double v) { return std::round(v * 1e9) / 1e9; };
    // The step along the object's up direction, with y growing downwards. A step of 10 gives (0,
    // -10) at angle 0 and (10, 0) at 90 degrees.
    const double ux = snap(s * std::sin(a)), uy = snap(-s * std::cos(a));
    double dx = 0, dy = 0;
    // Down reverses up, and left and right are up turned by a quarter. At 90 degrees with a step
    // of 10, the right key gives (0, 10) and moves the object down the box.
    switch (which) {
    case 0: dx = ux, dy = uy; break;
    case 1: dx = -ux, dy = -uy; break;
    case 2: dx = uy, dy = -ux; break;
    case 3: dx = -uy, dy = ux; break;
    }
    const int left = static_cast<int>(o->left + dx);
    const int top = static_cast<int>(o->top + dy);
    // A step that does not fit is dropped whole, not shortened to reach the edge.
    if (nudgeFits(*o, left, top)) moveObject(o->id, left, top);
}
