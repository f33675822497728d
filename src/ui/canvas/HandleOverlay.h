#pragma once

#include "composition/Composition.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>

struct CanvasState;
class SkinLabel;

// The transparent 400 x 400 pane over the canvas that carries the two
// caption labels and the eight handles of the caption last touched. The
// composition owns the captions; the labels show them (their box, text,
// font and colour, painting only their highlight: the renderer paints the
// captions) and are the captions' handles for the mouse: a drag changes the
// caption's box in the composition, and the labels follow the composition
// whatever changed it. A caption takes the mouse only on its letters (the
// bounds of each laid-out line, kLetterReach pixels wider) and its handles
// while they show: the pane's mask, and each caption label's, is that
// region, so a press or a drop anywhere else in a caption's box reaches the
// canvas beneath, and a caption's box never hides the other's letters.
//
// A caption is moved by pressing it and dragging, and resized by dragging
// one of the handles (the opposite edge or corner stays put). From a press
// on a caption the handles follow: they frame the caption last pressed,
// entered or left, and move with it as it changes. The canvas stops the
// pane with stopForBoxPress(), stopForMainWindowRelease() and
// hideForSliderChange().
class HandleOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kHighlight = 0x17AB8370;
    static constexpr int kHandleSide = 8;
    // A caption never gets smaller than this by a handle drag: one that
    // small is still there to grab.
    static constexpr int kMinCaptionSide = 8;
    // How far around its letters a caption still takes a press.
    static constexpr int kLetterReach = 4;
    // The handles the top-left handle's press hid show again this much later.
    static constexpr int kHandleTickMs = 50;

    HandleOverlay(CanvasState& state, Composition& composition, QWidget* parent = nullptr);

    // 标签EX10 (tag 1) and 标签EX11 (tag 2); nullptr for any other tag.
    SkinLabel* caption(int tag) const;
    // 标签EX1 to 标签EX8, k from 1.
    SkinLabel* handle(int k) const;
    // The composition whose captions the labels stand for.
    Composition& composition() const { return composition_; }
    // Whether the handles follow the caption touched (from a press on a
    // caption until the canvas stops them).
    bool following() const { return following_; }

    void ShowCaptionHandles(bool show);
    // Puts the eight handles around the caption with tag OverlayTarget.
    void placeHandles();

    // Where caption `index` (0 or 1) takes the mouse, in the pane's
    // coordinates: empty for a caption hidden or without text.
    QRegion letterRegion(int index) const { return letters_[static_cast<size_t>(index)].region; }

    // Where handle k (1-8) lies around a caption with geometry r.
    static QPoint handlePlace(int k, const QRect& r);
    // The caption geometry after dragging handle k by `delta` from `start`.
    static QRect resized(int k, const QRect& start, QPoint delta);

    // A left press in the box: handles hidden, highlights cleared, the
    // handles stop following.
    void stopForBoxPress();
    // A left release on MainWindow: highlights cleared, the handles stop
    // following and stay where they are.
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
    bool following_ = false;
    // Each caption's letter region, with what it was laid out for.
    struct Letters {
        Caption laidFor;
        QRegion region;
    };
    std::array<Letters, 2> letters_{};
    QTimer* handleTick_;
    // The caption (tag) the handles were last put around.
    int framed_ = 0;

    // The drag in progress: a caption move (handle 0) or a resize from
    // handle 1-8 of caption `dragTag_`.
    int dragTag_ = 0;
    int dragHandle_ = -1;
    QPoint pressGlobal_;
    QRect startBox_;

    void setTarget(SkinLabel* label);
    void captionPressed(SkinLabel* label, QPoint globalPos);
    void handlePressed(int k, QPoint globalPos);
    void dragTo(QPoint globalPos);
    void endDrag();
    void clearHighlights();
    // While following: shows the handles around OverlayTarget.
    void follow();
    void updateMask();
    // Makes caption label `index` + 1 show what the composition holds.
    void showCaption(int index);
    // Lays caption `index`'s letters out again when what they depend on changed.
    void updateLetters(int index);
};
