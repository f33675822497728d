#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <memory>

class MovingFrames;
class QPainter;
struct SlotRide;

// Mirroring of a picture on its own axes.
enum class Flip : int { None = 0, LeftRight = 1, UpDown = 2, Both = 3 };
// A scene names the two axes apart.
constexpr Flip flipOf(bool leftRight, bool upDown) {
    return static_cast<Flip>((leftRight ? 1 : 0) | (upDown ? 2 : 0));
}
constexpr bool mirrorsLeftRight(Flip f) { return f == Flip::LeftRight || f == Flip::Both; }
constexpr bool mirrorsUpDown(Flip f) { return f == Flip::UpDown || f == Flip::Both; }

// A picture laid on the canvas: its pixels (shared with every other holder
// of the same decoded picture, never copied), place, zoom per axis, angle,
// flips, layer and visibility, with the geometry rules of the canvas:
// a zoom keeps the top-left corner, a turn keeps the centre. `left`, `top`,
// `width` and `height` are those of the rendered picture (after zoom and
// turn). The transformed pixels are cached; only the part needed is made
// when the rendering would be huge.
class PlacedPicture {
public:
    const QImage& source() const { return source_; }
    // A still picture in place of whatever it showed.
    void setSource(const QImage& picture);
    // The bytes (a file's) the picture was decoded from, when it was; a new
    // source forgets them.
    const QByteArray& origin() const { return origin_; }
    void setOrigin(const QByteArray& bytes) { origin_ = bytes; }

    // A moving picture, shown at its first frame; null frames make it a
    // picture without pixels.
    void setMoving(std::shared_ptr<const MovingFrames> frames);
    const std::shared_ptr<const MovingFrames>& moving() const { return moving_; }
    bool moves() const;
    int frameIndex() const { return frameIndex_; }
    // Shows another frame of the moving picture; the place, zoom, turn and
    // flips stay. False when that frame was already shown.
    bool showFrame(int index);

    // A face fitted to a slot of a moving body, which follows the slot
    // frame by frame; null for a picture placed by hand.
    const std::shared_ptr<const SlotRide>& ride() const { return ride_; }
    void setRide(std::shared_ptr<const SlotRide> ride) { ride_ = std::move(ride); }

    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }
    QRect rect() const { return QRect(left_, top_, width_, height_); }
    // True when the place really changed.
    bool moveTo(int left, int top);

    int zoomX() const { return zoomX_; }
    int zoomY() const { return zoomY_; }
    // Per-mille; a value below 1 leaves that axis as it is.
    void setZoom(int horizontal, int vertical);

    int angle() const { return angle_; }
    bool rotateFollow() const { return rotateFollow_; }
    // Taken modulo 360; only drawn turned with rotate-follow on. True when
    // the top-left corner moved to keep the centre.
    bool setAngle(int degrees);
    bool setRotateFollow(bool on);

    Flip flip() const { return flip_; }
    void setFlip(Flip f);

    int layer() const { return layer_; }
    std::uint64_t order() const { return order_; }
    // The layer and the stacking order within it (higher paints above).
    void setLayer(int layer, std::uint64_t order);

    bool visible() const { return visible_; }
    void setVisible(bool v);
    int opacity() const { return opacity_; }
    void setOpacity(int o);

    bool turned() const { return rotateFollow_ && angle_ != 0; }
    bool drawn() const { return visible_ && width_ > 0 && opacity_ > 0; }

    // Pixel at p (picture-area coordinates) is not transparent.
    bool hit(const QPoint& p) const;
    // Rectangle of the non-transparent pixels in picture-area coordinates.
    QRect opaqueRect() const;
    // A rectangle holding every pixel the picture paints, found without
    // making its pixels: the source's opaque part carried through the zoom,
    // turn and flips, with the pixel or two its smoothing may spread.
    QRect inkRect() const;
    // Paints the part within `area` (picture-area coordinates).
    void paint(QPainter& painter, const QRect& area) const;

    // Lets go of the transformed pixels (made again when next painted), so
    // that a copy kept aside holds no more than the shared source.
    void forgetRendering() const { cacheValid_ = false; cache_ = QImage(); cacheArea_ = QRect(); }

    // Changes whenever anything that shows changes and is never handed out
    // twice, by any picture: two pictures with one stamp (a copy kept aside
    // and the picture it was taken from) paint the same pixels.
    std::uint64_t stamp() const { return stamp_; }

    // Painting order: layer first, then the order within it.
    static bool below(const PlacedPicture* a, const PlacedPicture* b) {
        return a->layer_ != b->layer_ ? a->layer_ < b->layer_ : a->order_ < b->order_;
    }

private:
    QImage source_;
    QByteArray origin_;
    QRect sourceOpaque_;
    std::shared_ptr<const MovingFrames> moving_;
    std::shared_ptr<const SlotRide> ride_;
    int frameIndex_ = 0;
    int left_ = 0, top_ = 0;
    int zoomX_ = 1000, zoomY_ = 1000;
    int angle_ = 0;
    bool rotateFollow_ = false;
    Flip flip_ = Flip::None;
    int layer_ = 0;
    std::uint64_t order_ = 0;
    bool visible_ = true;
    int opacity_ = 255;
    int zoomedW_ = 0, zoomedH_ = 0;
    int width_ = 0, height_ = 0;
    // Exact centre kept across turns, so that turning back and forth does
    // not walk the picture away by rounding; forgotten when a zoom or a new
    // picture changes the size around the top-left corner.
    bool centreKnown_ = false;
    double cx_ = 0, cy_ = 0;
    std::uint64_t stamp_ = newStamp();

    mutable QImage cache_;
    mutable QRect cacheArea_;  // local part of the rendering held in cache_
    mutable bool cacheValid_ = false;
    mutable QRect opaqueLocal_;
    mutable bool opaqueValid_ = false;
    mutable QRect inkLocal_;
    mutable bool inkValid_ = false;

    static std::uint64_t newStamp();
    void changed() { stamp_ = newStamp(); }
    void invalidate();
    void measure();
    QTransform transform() const;
    void ensureCache(const QRect& need) const;
    void render(const QRect& area) const;
    QRect opaqueLocal() const;
    QRect inkLocal() const;
    bool turnAroundCentre();
};

// Smallest rectangle holding every pixel that is not fully transparent.
QRect alphaBounds(const QImage& img);
