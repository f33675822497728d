#include "composition/PlacedPicture.h"

#include "composition/MovingFrames.h"
#include "composition/VectorState.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pictures up to this many rendered pixels are cached whole; larger ones
// (a huge zoom) only around the part that is drawn.
constexpr qint64 kWholeCachePixels = qint64(2048) * 2048;
constexpr int kPartialCacheMargin = 256;

// The picture zoomed to w x h and mirrored. The last one made is kept:
// turning a picture step by step makes only the turn anew each step.
QImage zoomedAndMirrored(const QImage& source, int w, int h, Flip flip) {
    struct Kept {
        qint64 source = 0;
        int w = 0, h = 0;
        Flip flip = Flip::None;
        QImage image;
    };
    thread_local Kept kept;
    if (!kept.image.isNull() && kept.source == source.cacheKey() && kept.w == w && kept.h == h && kept.flip == flip)
        return kept.image;
    if (w == source.width() && h == source.height() && flip == Flip::None) return source;
    vectorstate::clearUpperHalves();
    QImage image =
        (w == source.width() && h == source.height()) ? source : source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (flip != Flip::None) image = image.mirrored(mirrorsLeftRight(flip), mirrorsUpDown(flip));
    kept = Kept{source.cacheKey(), w, h, flip, image};
    return image;
}

}  // namespace

namespace {

QRect scanAlphaBounds(const QImage& img) {
    const QImage argb = img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_ARGB32_Premultiplied
                            ? img
                            : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = argb.width(), h = argb.height();
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        int first = 0;
        while (first < w && !qAlpha(row[first])) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (!qAlpha(row[last])) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

QRect alphaBounds(const QImage& img) {
    if (img.isNull()) return {};
    if (!img.hasAlphaChannel()) return img.rect();
    // A decoded picture is placed again and again (each scene of a batch or
    // a service sets it anew): its bounds are kept by the image's key, which
    // changes whenever its pixels do.
    static std::mutex mutex;
    static std::vector<std::pair<qint64, QRect>> kept;  // most recent last
    constexpr std::size_t kKept = 256;
    const qint64 key = img.cacheKey();
    {
        const std::lock_guard lock(mutex);
        const auto it = std::find_if(kept.rbegin(), kept.rend(), [&](const auto& k) { return k.first == key; });
        if (it != kept.rend()) return it->second;
    }
    const QRect bounds = scanAlphaBounds(img);
    const std::lock_guard lock(mutex);
    if (kept.size() >= kKept) kept.erase(kept.begin());
    kept.emplace_back(key, bounds);
    return bounds;
}

std::uint64_t PlacedPicture::newStamp() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void PlacedPicture::setSource(const QImage& picture) {
    moving_.reset();
    frameIndex_ = 0;
    origin_.clear();
    source_ = picture;
    sourceOpaque_ = alphaBounds(source_);
    measure();
    invalidate();
    centreKnown_ = false;
}

void PlacedPicture::setMoving(std::shared_ptr<const MovingFrames> frames) {
    if (!frames || frames->count() == 0) {
        setSource(QImage());
        return;
    }
    setSource(frames->frame(0));
    moving_ = std::move(frames);
}

bool PlacedPicture::moves() const { return moving_ && moving_->count() > 1; }

bool PlacedPicture::showFrame(int index) {
    if (!moving_ || index == frameIndex_ || index < 0 || index >= moving_->count()) return false;
    frameIndex_ = index;
    source_ = moving_->frame(index);
    sourceOpaque_ = moving_->opaque(index);
    // Every frame has the first one's size: the place and size stay.
    invalidate();
    return true;
}

bool PlacedPicture::moveTo(int left, int top) {
    if (left == left_ && top == top_) return false;
    cx_ += left - left_;
    cy_ += top - top_;
    left_ = left;
    top_ = top;
    changed();
    return true;
}

void PlacedPicture::setZoom(int horizontal, int vertical) {
    if (horizontal >= 1) zoomX_ = horizontal;
    if (vertical >= 1) zoomY_ = vertical;
    measure();
    invalidate();
    centreKnown_ = false;
}

bool PlacedPicture::setAngle(int degrees) {
    const int a = ((degrees % 360) + 360) % 360;
    if (a == angle_) return false;
    const bool wasTurned = turned();
    angle_ = a;
    changed();
    if (!wasTurned && !turned()) return false;  // stored, not drawn
    return turnAroundCentre();
}

bool PlacedPicture::setRotateFollow(bool on) {
    if (rotateFollow_ == on) return false;
    rotateFollow_ = on;
    if (angle_ == 0) return false;
    return turnAroundCentre();
}

void PlacedPicture::setFlip(Flip f) {
    if (f == flip_) return;
    flip_ = f;
    invalidate();
}

void PlacedPicture::setLayer(int layer, std::uint64_t order) {
    layer_ = layer;
    order_ = order;
    changed();
}

void PlacedPicture::setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    changed();
}

void PlacedPicture::setOpacity(int o) {
    if (o == opacity_) return;
    opacity_ = o;
    changed();
}

void PlacedPicture::invalidate() {
    changed();
    cacheValid_ = false;
    opaqueValid_ = false;
    inkValid_ = false;
    cache_ = QImage();
}

void PlacedPicture::measure() {
    if (source_.isNull()) {
        zoomedW_ = zoomedH_ = width_ = height_ = 0;
        return;
    }
    zoomedW_ = std::max<int>(1, static_cast<int>(std::lround(source_.width() * double(zoomX_) / 1000.0)));
    zoomedH_ = std::max<int>(1, static_cast<int>(std::lround(source_.height() * double(zoomY_) / 1000.0)));
    if (!turned()) {
        width_ = zoomedW_;
        height_ = zoomedH_;
        return;
    }
    const double a = angle_ * kPi / 180.0;
    const double c = std::fabs(std::cos(a)), sn = std::fabs(std::sin(a));
    width_ = std::max<int>(1, static_cast<int>(std::lround(zoomedW_ * c + zoomedH_ * sn)));
    height_ = std::max<int>(1, static_cast<int>(std::lround(zoomedW_ * sn + zoomedH_ * c)));
}

QTransform PlacedPicture::transform() const {
    QTransform t;
    t.translate(width_ / 2.0, height_ / 2.0);
    if (turned()) t.rotate(angle_);
    t.scale((mirrorsLeftRight(flip_) ? -1.0 : 1.0) * zoomedW_ / source_.width(),
            (mirrorsUpDown(flip_) ? -1.0 : 1.0) * zoomedH_ / source_.height());
    t.translate(-source_.width() / 2.0, -source_.height() / 2.0);
    return t;
}

void PlacedPicture::ensureCache(const QRect& need) const {
    // Beyond the ink every pixel is transparent: a part wanted there alone
    // is never made. What is made still starts at the rendering's corner:
    // Qt's smoothed turn rounds its sampling by where a row starts, and a
    // rendering begun elsewhere would differ at its edges by up to a
    // sixteenth of their contrast.
    const QRect whole(0, 0, width_, height_);
    const QRect wanted = need & inkLocal();
    if (cacheValid_ && (wanted.isEmpty() || cacheArea_.contains(wanted))) return;
    QRect area = whole;
    if (qint64(width_) * height_ > kWholeCachePixels) {
        area = whole & need.adjusted(-kPartialCacheMargin, -kPartialCacheMargin, kPartialCacheMargin,
                                     kPartialCacheMargin);
    }
    render(area);
}

void PlacedPicture::render(const QRect& area) const {
    cacheArea_ = area;
    cacheValid_ = true;
    if (area.isEmpty()) {
        cache_ = QImage();
        return;
    }
    // Scale with area averaging first where the result is small enough:
    // it looks far better than a filtered transform when shrinking.
    const bool prescale = qint64(zoomedW_) * zoomedH_ <= kWholeCachePixels;
    QImage scaled;
    if (prescale) {
        scaled = zoomedAndMirrored(source_, zoomedW_, zoomedH_, flip_);
        if (!turned() && area == QRect(0, 0, width_, height_)) {
            cache_ = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return;
        }
    }
    QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    vectorstate::clearUpperHalves();
    QPainter painter(&img);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-area.x(), -area.y());
    if (prescale) {
        painter.translate(width_ / 2.0, height_ / 2.0);
        if (turned()) painter.rotate(angle_);
        painter.drawImage(QPointF(-zoomedW_ / 2.0, -zoomedH_ / 2.0), scaled);
    } else {
        painter.setTransform(transform(), true);
        painter.drawImage(QPointF(0, 0), source_);
    }
    painter.end();
    cache_ = std::move(img);
}

namespace {

// Where the pixels of `opaque` (a source's opaque part) go through `t`:
// smoothing reads a source pixel beyond those it shows and spreads into the
// next pixel or two on the far side, which a turn by its diagonal makes
// up to one and a half.
QRect carried(const QTransform& t, const QRect& opaque) {
    return t.mapRect(QRectF(opaque.adjusted(-1, -1, 1, 1))).toAlignedRect().adjusted(-2, -2, 2, 2);
}

}  // namespace

QRect PlacedPicture::inkLocal() const {
    if (inkValid_) return inkLocal_;
    inkValid_ = true;
    inkLocal_ = source_.isNull() || sourceOpaque_.isEmpty()
                    ? QRect()
                    : carried(transform(), sourceOpaque_) & QRect(0, 0, width_, height_);
    return inkLocal_;
}

QRect PlacedPicture::inkRect() const { return inkLocal().translated(left_, top_); }

QRect PlacedPicture::opaqueLocal() const {
    if (opaqueValid_) return opaqueLocal_;
    opaqueValid_ = true;
    if (source_.isNull() || sourceOpaque_.isEmpty()) {
        opaqueLocal_ = QRect();
    } else if (qint64(width_) * height_ <= kWholeCachePixels) {
        ensureCache(QRect(0, 0, width_, height_));
        opaqueLocal_ = alphaBounds(cache_).translated(cacheArea_.topLeft());
    } else {
        opaqueLocal_ = transform().mapRect(QRectF(sourceOpaque_)).toAlignedRect() & QRect(0, 0, width_, height_);
    }
    return opaqueLocal_;
}

QRect PlacedPicture::opaqueRect() const { return opaqueLocal().translated(left_, top_); }

bool PlacedPicture::hit(const QPoint& pt) const {
    if (!visible_ || opacity_ <= 0 || !rect().contains(pt)) return false;
    const QPoint local = pt - QPoint(left_, top_);
    ensureCache(QRect(local, QSize(1, 1)));
    const QPoint inCache = local - cacheArea_.topLeft();
    return cache_.valid(inCache) && qAlpha(cache_.pixel(inCache)) != 0;
}

void PlacedPicture::paint(QPainter& painter, const QRect& area) const {
    if (!drawn()) return;
    const QPoint origin(left_, top_);
    // Only the part that holds visible pixels: the corners of a turned
    // picture and the margins of a cut-out are blended for nothing.
    const QRect r = rect() & area & inkRect();
    if (r.isEmpty()) return;
    ensureCache(r.translated(-origin));
    const QRect src = r.translated(-origin - cacheArea_.topLeft()) & cache_.rect();
    if (src.isEmpty()) return;
    vectorstate::clearUpperHalves();
    if (opacity_ < 255) painter.setOpacity(opacity_ / 255.0);
    painter.drawImage(src.topLeft() + origin + cacheArea_.topLeft(), cache_, src);
    if (opacity_ < 255) painter.setOpacity(1.0);
}

bool PlacedPicture::turnAroundCentre() {
    if (!centreKnown_) {
        cx_ = left_ + width_ / 2.0;
        cy_ = top_ + height_ / 2.0;
        centreKnown_ = true;
    }
    measure();
    invalidate();
    const int l = static_cast<int>(std::floor(cx_ - width_ / 2.0 + 0.5));
    const int t = static_cast<int>(std::floor(cy_ - height_ / 2.0 + 0.5));
    const bool moved = l != left_ || t != top_;
    left_ = l;
    top_ = t;
    return moved;
}
