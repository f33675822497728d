/*
 * Turns mouse, wheel, key and typing signals into calls on the undo history. A left press and its
 * release bracket a gesture with beginGesture and endGesture, while wheel notches, keys and typing
 * have no clear end and call holdOpen with a quiet time instead. Box input arrives by signals, and
 * caption and handle presses through the event filter.
 */
#include "app/UndoGestures.h"

#include "app/MainWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CartoonBox.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "composition/UndoHistory.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"

#include <QEvent>
#include <QMouseEvent>

UndoGestures::UndoGestures(UndoHistory& history, const MainWindowControls& controls)
    : QObject(&history), history_(history), c_(controls) {
    CanvasController* canvas = c_.canvasController;
    CartoonBox* box = canvas->box();
    connect(box, &CartoonBox::leftPressed, &history_, &UndoHistory::beginGesture);
    connect(box, &CartoonBox::objectLeftReleased, &history_, &UndoHistory::endGesture);
    connect(box, &CartoonBox::wheelTurned, &history_, [this] { history_.holdOpen(kBurstQuietMs); });
    connect(box, &CartoonBox::keyActed, &history_, [this] { history_.holdOpen(kBurstQuietMs); });
    connect(&history_, &UndoHistory::restored, canvas, &CanvasController::showRestoredPictures);

    // The overlay and the caption bar may be null; the box's gestures work without them.
    if (HandleOverlay* overlay = c_.handleOverlay) {
        overlay->installEventFilter(this);
        for (int tag : {1, 2}) {
            SkinLabel* caption = overlay->caption(tag);
            caption->installEventFilter(this);
            connect(caption, &SkinLabel::wheelTurned, &history_, [this] { history_.holdOpen(kBurstQuietMs); });
        }
        for (int k = 1; k <= 8; ++k) overlay->handle(k)->installEventFilter(this);
    }
    if (CaptionBar* bar = c_.captionBar) {
        // Both captions share the one history, so typing in either holds the step open for another
        // kTypingPauseMs.
        for (QComboBox* combo : {static_cast<QComboBox*>(bar->caption1Combo()), static_cast<QComboBox*>(bar->caption2Combo())})
            connect(combo, &QComboBox::editTextChanged, &history_, [this] { history_.holdOpen(kTypingPauseMs); });
    }
}

bool UndoGestures::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    // Other buttons must not end a gesture that the left one began.
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    // A caption or handle press starts a drag; its release (which the
    // overlay takes while it holds the mouse) ends it.
    if (type == QEvent::MouseButtonRelease) history_.endGesture();
    else if (watched != c_.handleOverlay) history_.beginGesture();
    // The event is only observed; returning true would keep the press from the caption or handle
    // and stop its drag.
    return false;
}
