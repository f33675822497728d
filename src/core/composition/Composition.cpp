/*
 * Holds the placed pictures by id and the two captions, and signals what has to be painted again
 * after an edit. Picture setters mostly run through change(), which reports the area before and
 * after; caption setters edit a copy and hand it to setCaption(), which signals only a real
 * difference. The painting order is a cached list of pointers, rebuilt on demand once it is marked
 * dirty. showTime() sets the time for moving pictures, and pictures added or replaced later start
 * from that stored time.
 */
#include "composition/Composition.h"

#include "composition/Defaults.h"
#include "composition/MovingFrames.h"

#include <algorithm>

Composition::Composition(QObject* parent) : QObject(parent) {}

Composition::~Composition() = default;

PlacedPicture* Composition::find(int id) {
    const auto it = pictures_.find(id);
    return it == pictures_.end() ? nullptr : it->second.get();
}

const PlacedPicture* Composition::picture(int id) const {
    const auto it = pictures_.find(id);
    return it == pictures_.end() ? nullptr : it->second.get();
}

int Composition::addPicture(PlacedPicture picture) {
    const int id = newId();
    if (picture.moves()) picture.showFrame(picture.moving()->frameAt(shownTime_));
    picture.setLayer(picture.layer(), newOrder());
    auto& slot = pictures_[id];
    slot = std::make_unique<PlacedPicture>(std::move(picture));
    // paintOrder_ holds raw pointers into pictures_, so the mark is set before the signal: a
    // listener asking for the painting order gets a rebuilt list.
    orderDirty_ = true;
    emit pictureChanged(id, slot->visible() ? slot->rect() : QRect());
    return id;
}

int Composition::addPicture(const QImage& picture, QPoint topLeft, int zoomX, int zoomY, int angle, Flip flip) {
    PlacedPicture p;
    p.setSource(picture);
    p.setZoom(zoomX, zoomY);
    p.moveTo(topLeft.x(), topLeft.y());
    p.setRotateFollow(true);
    p.setAngle(angle);
    p.setFlip(flip);
    return addPicture(std::move(p));
}

void Composition::removePicture(int id) {
    const auto it = pictures_.find(id);
    if (it == pictures_.end()) return;
    // The area has to be read before erase() destroys the picture.
    const QRect was = it->second->visible() ? it->second->rect() : QRect();
    pictures_.erase(it);
    orderDirty_ = true;
    emit pictureChanged(id, was);
}

void Composition::putPicture(int id, const PlacedPicture& picture) {
    auto& slot = pictures_[id];
    const QRect was = slot && slot->visible() ? slot->rect() : QRect();
    slot = std::make_unique<PlacedPicture>(picture);
    // A picture put back shows the frame of the present time, not its own.
    if (slot->moves()) slot->showFrame(slot->moving()->frameAt(shownTime_));
    // Both counters move past what came in, so newId() cannot hand out this id again: putting id 7
    // while nextId_ is 3 makes it 8.
    nextId_ = std::max(nextId_, id + 1);
    nextOrder_ = std::max(nextOrder_, picture.order() + 1);
    orderDirty_ = true;
    emit pictureChanged(id, was.united(slot->visible() ? slot->rect() : QRect()));
}

void Composition::clearPictures() {
    while (!pictures_.empty()) removePicture(pictures_.begin()->first);
}

const std::vector<const PlacedPicture*>& Composition::paintOrder() const {
    if (orderDirty_) {
        paintOrder_.clear();
        for (const auto& [id, p] : pictures_) paintOrder_.push_back(p.get());
        std::sort(paintOrder_.begin(), paintOrder_.end(), PlacedPicture::below);
        orderDirty_ = false;
    }
    return paintOrder_;
}

// Runs f on the picture and reports the area before and after as changed.
template <typename Change>
auto Composition::change(int id, Change&& f) {
    PlacedPicture* p = find(id);
    using Result = decltype(f(*p));
    // decltype does not run `f`, so the null pointer is not used; an unknown id yields a default
    // result, false for bool, and no signal.
    if (!p) return Result{};
    const QRect before = p->visible() ? p->rect() : QRect();
    Result r = f(*p);
    const QRect after = p->visible() ? p->rect() : QRect();
    // Goes out even if `f` changed nothing. Both areas count because the place a picture left
    // needs painting too.
    emit pictureChanged(id, before.united(after));
    return r;
}

void Composition::setPictureSource(int id, const QImage& picture, const QByteArray& origin) {
    change(id, [&](PlacedPicture& p) {
        p.setSource(picture);
        p.setOrigin(origin);
        // change() stores what the lambda returns, so it must return a value even where the result
        // is ignored.
        return true;
    });
}

void Composition::setPictureFrames(int id, std::shared_ptr<const MovingFrames> frames, const QByteArray& origin) {
    change(id, [&](PlacedPicture& p) {
        const MovingFrames* m = frames.get();
        p.setMoving(std::move(frames));
        p.setOrigin(origin);
        if (m) p.showFrame(m->frameAt(shownTime_));
        return true;
    });
}

bool Composition::moves() const {
    for (const auto& [id, p] : pictures_)
        if (p->visible() && p->moves()) return true;
    return false;
}

Timeline Composition::timeline() const {
    std::vector<const MovingFrames*> moving;
    for (const PlacedPicture* p : paintOrder())
        if (p->visible() && p->moves()) moving.push_back(p->moving().get());
    return makeTimeline(moving);
}

void Composition::showTime(std::int64_t loopTimeMs) {
    shownTime_ = loopTimeMs;
    for (const auto& [id, p] : pictures_) {
        if (!p->moves()) continue;
        // A hidden picture is set to its frame as well, only without a signal, so it is up to date
        // when shown again.
        if (p->showFrame(p->moving()->frameAt(loopTimeMs)) && p->visible()) emit frameShown(id, p->rect());
    }
    // Faces on a moving body's slots follow the frame it now shows.
    for (const auto& [id, p] : pictures_) {
        // Needs the first loop finished, as it reads the body's new frame index. A ride on a still
        // track needs no refit, and a face whose body is gone stays where it is.
        const SlotRide* ride = p->ride().get();
        if (!ride || !ride->track.moves()) continue;
        const PlacedPicture* body = picture(ride->bodyId);
        if (!body) continue;
        const FacePose pose = fitToSlot(p->source().size(), ride->part, ride->track.at(body->frameIndex()), *body);
        const QRect before = p->rect();
        const std::uint64_t stamp = p->stamp();
        showPose(*p, pose);
        if (p->stamp() != stamp && p->visible()) emit frameShown(id, before.united(p->rect()));
    }
}

void Composition::setPose(int id, const FacePose& pose, std::shared_ptr<const SlotRide> ride) {
    change(id, [&](PlacedPicture& p) {
        showPose(p, pose);
        p.setRide(std::move(ride));
        return true;
    });
}

bool Composition::movePicture(int id, int left, int top) {
    PlacedPicture* p = find(id);
    // An unchanged place returns before change(), so the face keeps its ride and no signal goes
    // out.
    if (!p || (p->left() == left && p->top() == top)) return false;
    return change(id, [&](PlacedPicture& q) {
        q.setRide(nullptr);
        return q.moveTo(left, top);
    });
}

void Composition::setZoom(int id, int horizontal, int vertical) {
    change(id, [&](PlacedPicture& p) {
        p.setRide(nullptr);
        p.setZoom(horizontal, vertical);
        return true;
    });
}

bool Composition::setAngle(int id, int degrees) {
    return change(id, [&](PlacedPicture& p) {
        p.setRide(nullptr);
        return p.setAngle(degrees);
    });
}

bool Composition::setRotateFollow(int id, bool on) {
    // Unlike setAngle(), this leaves the ride in place.
    return change(id, [&](PlacedPicture& p) { return p.setRotateFollow(on); });
}

void Composition::setFlip(int id, Flip flip) {
    change(id, [&](PlacedPicture& p) {
        p.setRide(nullptr);
        p.setFlip(flip);
        return true;
    });
}

void Composition::setLayer(int id, int layer) {
    const std::uint64_t order = nextOrder_;
    const bool done = change(id, [&](PlacedPicture& p) {
        p.setLayer(layer, order);
        return true;
    });
    // The lambda returns true, so false means an unknown id; no order number is used up then.
    if (!done) return;
    ++nextOrder_;
    orderDirty_ = true;
}

void Composition::setVisible(int id, bool visible) {
    PlacedPicture* p = find(id);
    if (!p || p->visible() == visible) return;
    p->setVisible(visible);
    // One area serves both ways: showing covers it, hiding uncovers it.
    emit pictureChanged(id, p->rect());
}

void Composition::setCaption(int index, const Caption& caption) {
    if (index < 0 || index >= kCaptionCount) return;
    Caption& c = captions_[static_cast<size_t>(index)];
    if (c == caption) return;
    // A hidden caption has no old area to repaint, so an empty box is reported; the new box can be
    // read from caption().
    const QRect oldBox = c.shown ? c.box : QRect();
    c = caption;
    emit captionChanged(index, oldBox);
}

template <typename Change>
void Composition::changeCaption(int index, Change&& f) {
    if (index < 0 || index >= kCaptionCount) return;
    // Works on a copy: edited in place, the caption would equal itself in setCaption() and no
    // signal would go out. The index is checked above because the array is read here, before
    // setCaption() makes its own check.
    Caption c = captions_[static_cast<size_t>(index)];
    f(c);
    setCaption(index, c);
}

void Composition::setCaptionText(int index, const QString& text) {
    changeCaption(index, [&](Caption& c) { c.text = text; });
}

void Composition::setCaptionFont(int index, const QFont& font) {
    changeCaption(index, [&](Caption& c) { c.font = font; });
}

void Composition::setCaptionColor(int index, const QColor& color) {
    changeCaption(index, [&](Caption& c) { c.color = color; });
}

void Composition::setCaptionBox(int index, const QRect& box) {
    changeCaption(index, [&](Caption& c) { c.box = box; });
}

void Composition::setCaptionShown(int index, bool shown) {
    changeCaption(index, [&](Caption& c) { c.shown = shown; });
}

void Composition::setCaptionOutline(int index, const QColor& color, int width) {
    changeCaption(index, [&](Caption& c) {
        c.outlineColor = color;
        c.outlineWidth = std::max(0, width);
    });
}

void Composition::setCaptionFit(int index, bool fit) {
    changeCaption(index, [&](Caption& c) { c.fit = fit; });
}

Caption defaultCaption(int index) {
    Caption c;
    c.font = QFont(QString::fromLatin1(kDefaultCaptionFamily));
    c.font.setPointSize(kDefaultCaptionPointSize);
    c.font.setBold(true);
    // Any index but 0 gets the lower line's box, so none reads past the array.
    c.box = kDefaultCaptionBoxes[index == 0 ? 0 : 1];
    return c;
}
