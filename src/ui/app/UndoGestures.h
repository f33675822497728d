#pragma once

#include <QObject>

struct MainWindowControls;
class UndoHistory;

// Tells the undo history where the user's gestures begin and end, so that
// each is one step: a press and drag in the box (a move or a turn), a press
// and drag of a caption or of a caption handle, a burst of wheel notches
// over the box or a caption, a held nudge key, and typing a caption up to
// a pause. After an undo or redo the canvas lists the layers anew and
// selects again the picture that was selected. Made by MainWindow's
// creation once the canvas, the overlay and the caption bar are wired.
class UndoGestures : public QObject {
    Q_OBJECT
public:
    // A burst ends after this long without a further notch, key step or letter.
    static constexpr int kBurstQuietMs = 500;
    static constexpr int kTypingPauseMs = 1000;

    UndoGestures(UndoHistory& history, const MainWindowControls& controls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UndoHistory& history_;
    const MainWindowControls& c_;
};
