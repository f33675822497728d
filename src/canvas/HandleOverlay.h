#pragma once

#include <QPoint>
#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>

class Composition;
struct CanvasState;
class SkinLabel;

// The transparent 400 x 400 pane over the canvas that carries the two
// caption labels and the eight handles of the caption last touched. The
// labels are the captions' handles for the mouse: whatever they hold (text,
// font, colour, box, shown or not) goes into the composition, whose
// renderer paints the captions; a label paints only its highlight. Only
// its labels take the mouse: the pane's mask is the union of its visible
// labels, so a press anywhere else reaches the canvas beneath.
//
// A caption is moved by pressing it and dragging, and resized by dragging
// one of the handles (the opposite edge or corner stays put). While the
// timer runs (from a press on a caption), the handles follow the caption
// every 50 ms. The canvas stops the pane with stopForBoxPress(),
// stopForMainWindowRelease() and hideForSliderChange().
class HandleOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kHighlight = 0x17AB8370;
    static constexpr int kTimerMs = 50;
    static constexpr int kHandleSide = 8;
    // A caption never gets smaller than this by a handle drag: one that
    // small is still there to grab.
    static constexpr int kMinCaptionSide = 8;

    HandleOverlay(CanvasState& state, Composition& composition, QWidget* parent = nullptr);

    // 标签EX10 (tag 1) and 标签EX11 (tag 2); nullptr for any other tag.
    SkinLabel* caption(int tag) const;
    // 标签EX1 to 标签EX8, k from 1.
    SkinLabel* handle(int k) const;
    QTimer* timer() const { return timer_; }
    // The composition whose captions the labels stand for.
    Composition& composition() const { return composition_; }
    // Sets the text of caption `tag`. A caption that shows no text lets the
    // mouse through to the canvas, like the rest of the pane: an emptied
    // caption must not keep pictures under its box from being pressed.
    void setCaptionText(int tag, const QString& text);
    // The outline (none at width 0) and the fit of caption `tag`, which its
    // label does not carry.
    void setCaptionOutline(int tag, const QColor& color, int width);
    void setCaptionFit(int tag, bool fit);

    void ShowCaptionHandles(bool show);
    // Puts the eight handles around the caption with tag OverlayTarget.
    void placeHandles();

    // Where handle k (1-8) lies around a caption with geometry r.
    static QPoint handlePlace(int k, const QRect& r);
    // The caption geometry after dragging handle k by `delta` from `start`.
    static QRect resized(int k, const QRect& start, QPoint delta);

    // A left press in the box: handles hidden, highlights cleared, timer off.
    void stopForBoxPress();
    // A left release on MainWindow: highlights cleared, timer off; the
    // handles stay where they are.
    void stopForMainWindowRelease();
    // A change of the nudge slider: handles hidden.
    void hideForSliderChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CanvasState& s_;
    Composition& composition_;
    std::array<SkinLabel*, 2> captions_{};
    std::array<SkinLabel*, 8> handles_{};
    struct Look {
        QColor outlineColor{Qt::black};
        int outlineWidth = 0;
        bool fit = false;
    };
    std::array<Look, 2> looks_{};
    QTimer* timer_;

    // The drag in progress: a caption move (handle 0) or a resize from
    // handle 1-8 of `target_`.
    SkinLabel* target_ = nullptr;
    int dragHandle_ = -1;
    QPoint pressGlobal_;
    QRect startGeometry_;

    void setTarget(SkinLabel* label);
    void captionPressed(SkinLabel* label, QPoint globalPos);
    void handlePressed(int k, QPoint globalPos);
    void dragTo(QPoint globalPos);
    void clearHighlights();
    void tick();
    void updateMask();
    // Puts what caption label `label` holds into the composition.
    void syncCaption(SkinLabel* label);
    // Makes caption label `index` + 1 hold what the composition has (after
    // an undo, say); its own changes meanwhile are not synced back half-done.
    void followCaption(int index);
    bool following_ = false;
};
