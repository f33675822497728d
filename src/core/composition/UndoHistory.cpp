/*
 * Turns a composition's change signals into undo steps by comparing snapshots. A change only sets
 * a flag and starts a timer; once no gesture or quiet period holds the step open, the composition
 * is copied and compared with the state at the last step's end, and the older state goes on the
 * undo stack if they differ. Undo and redo close a pending step first, then move states between
 * the two stacks and write back what differs.
 */
#include "composition/UndoHistory.h"

namespace {

// A moving picture is the same whatever frame it shows.
bool samePixels(const PlacedPicture& a, const PlacedPicture& b) {
    if (a.moving() || b.moving()) return a.moving() == b.moving();
    return a.source().cacheKey() == b.source().cacheKey();
}

// A property left out here is lost twice: closeStep sees no step in its change, and apply does not
// put it back.
bool samePicture(const PlacedPicture& a, const PlacedPicture& b) {
    return samePixels(a, b) && a.rect() == b.rect() && a.zoomX() == b.zoomX() &&
           a.zoomY() == b.zoomY() && a.angle() == b.angle() && a.rotateFollow() == b.rotateFollow() &&
           a.flip() == b.flip() && a.layer() == b.layer() && a.order() == b.order() && a.visible() == b.visible() &&
           a.opacity() == b.opacity();
}

}  // namespace

UndoHistory::UndoHistory(Composition& composition, int limit, QObject* parent)
    : QObject(parent), composition_(composition), limit_(std::max(1, limit)) {
    current_ = take();
    turnEnd_.setSingleShot(true);
    // At zero the timer fires once the events already waiting are handled, so changes made
    // together share a step.
    turnEnd_.setInterval(0);
    quiet_.setSingleShot(true);
    connect(&turnEnd_, &QTimer::timeout, this, &UndoHistory::maybeClose);
    connect(&quiet_, &QTimer::timeout, this, &UndoHistory::maybeClose);
    connect(&composition_, &Composition::pictureChanged, this, &UndoHistory::noteChange);
    connect(&composition_, &Composition::captionChanged, this, &UndoHistory::noteChange);
}

UndoHistory::State UndoHistory::take() const {
    State s;
    for (const auto& [id, p] : composition_.pictures()) {
        auto& kept = s.pictures.emplace(id, *p).first->second;
        kept.forgetRendering();
    }
    for (int i = 0; i < Composition::kCaptionCount; ++i) s.captions[static_cast<size_t>(i)] = composition_.caption(i);
    return s;
}

void UndoHistory::noteChange() {
    // The writes apply makes are signalled back here and must not count as a new step.
    if (restoring_) return;
    changed_ = true;
    if (!turnEnd_.isActive()) turnEnd_.start();
}

void UndoHistory::beginGesture() {
    if (gestureOpen_) return;
    // What came before the gesture is a step of its own.
    closeStep();
    gestureOpen_ = true;
}

void UndoHistory::endGesture() {
    if (!gestureOpen_) return;
    gestureOpen_ = false;
    // The turn's timer may have fired in vain during the gesture, so the step is closed from here.
    maybeClose();
}

void UndoHistory::holdOpen(int quietMs) { quiet_.start(quietMs); }

void UndoHistory::maybeClose() {
    if (gestureOpen_ || quiet_.isActive()) return;
    closeStep();
}

void UndoHistory::closeStep() {
    quiet_.stop();
    turnEnd_.stop();
    if (!changed_) return;
    changed_ = false;
    State now = take();
    // Equal sizes keep `b` from running past its end in the loop below.
    bool same = now.captions == current_.captions && now.pictures.size() == current_.pictures.size();
    for (auto a = now.pictures.begin(), b = current_.pictures.begin(); same && a != now.pictures.end(); ++a, ++b)
        same = a->first == b->first && samePicture(a->second, b->second);
    if (same) return;  // changed and changed back, or set to what it was
    undo_.push_back(std::move(current_));
    // With a limit of 200, the 201st step drops the oldest state.
    if (static_cast<int>(undo_.size()) > limit_) undo_.pop_front();
    redo_.clear();
    current_ = std::move(now);
}

bool UndoHistory::undo() {
    gestureOpen_ = false;
    closeStep();
    if (undo_.empty()) return false;
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
    apply(current_);
    return true;
}

bool UndoHistory::redo() {
    gestureOpen_ = false;
    // A pending change that becomes a step here empties `redo_`, so redo then returns false.
    closeStep();
    if (redo_.empty()) return false;
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
    apply(current_);
    return true;
}

void UndoHistory::apply(const State& state) {
    restoring_ = true;
    std::vector<int> gone;
    for (const auto& [id, p] : composition_.pictures())
        if (!state.pictures.count(id)) gone.push_back(id);
    for (int id : gone) composition_.removePicture(id);
    for (const auto& [id, p] : state.pictures) {
        const PlacedPicture* now = composition_.picture(id);
        if (!now || !samePicture(*now, p)) composition_.putPicture(id, p);
    }
    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        const Caption& c = state.captions[static_cast<size_t>(i)];
        if (!(composition_.caption(i) == c)) composition_.setCaption(i, c);
    }
    // Cleared before the signal, so that changes made by directly connected slots are recorded.
    restoring_ = false;
    emit restored();
}
