#pragma once

#include "composition/Composition.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <deque>
#include <map>

// Undo and redo for a composition, as whole states between steps. Changes
// the composition reports in one turn of the event loop make one step; a
// gesture (a drag, a turn) makes one step from its begin to its end, and a
// burst (wheel notches, a held key, typing) makes one step until it pauses.
// A state holds the pictures as values that share their source pixels with
// the composition, so a step costs the same for any size of picture.
class UndoHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultLimit = 200;

    explicit UndoHistory(Composition& composition, int limit = kDefaultLimit, QObject* parent = nullptr);

    // Every change from begin to end is one step. A begin while a gesture is
    // open, or an end without one, changes nothing.
    void beginGesture();
    void endGesture();
    // Keeps the present step open until `quietMs` pass with no further call.
    void holdOpen(int quietMs);
    // Ends the present step now, when anything changed in it.
    void closeStep();

    // Each returns false when there is nothing to go back or forward to.
    bool undo();
    bool redo();
    int undoCount() const { return static_cast<int>(undo_.size()); }
    int redoCount() const { return static_cast<int>(redo_.size()); }

signals:
    // An undo or redo changed the composition.
    void restored();

private:
    struct State {
        std::map<int, PlacedPicture> pictures;
        std::array<Caption, Composition::kCaptionCount> captions;
    };

    Composition& composition_;
    int limit_;
    State current_;  // as of the last step's end
    std::deque<State> undo_;
    std::deque<State> redo_;
    bool gestureOpen_ = false;
    bool changed_ = false;
    bool restoring_ = false;
    QTimer turnEnd_;
    QTimer quiet_;

    void noteChange();
    void maybeClose();
    State take() const;
    void apply(const State& state);
};
