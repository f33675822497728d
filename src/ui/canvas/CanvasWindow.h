#pragma once

#include "canvas/CartoonBox.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QWidget>

// The 400 x 400 pane that shows the composition: it holds the animation
// box `动画框1` at (-1, -1), 397 x 397, over the composition's picture
// area, and the three object templates; glued into MainWindow at
// (297, 112). The thin strip the box leaves uncovered is painted by the
// same renderer and reports its left release.
class CanvasWindow : public QWidget {
    Q_OBJECT
public:
    explicit CanvasWindow(Composition& composition, QWidget* parent = nullptr);

    CartoonBox* box() const { return box_; }
    Composition& composition() const { return composition_; }

    // `动画物体_控制点`: the handle dots.
    const CartoonObject& handleDotTemplate() const { return handleDot_; }
    // `动画物体_文字`: the two reserved text objects, the caption marks.
    const CartoonObject& textTemplate() const { return text_; }
    // `动画物体_图片`: every picture placed on the canvas.
    const CartoonObject& pictureTemplate() const { return picture_; }

signals:
    void stripLeftReleased();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Composition& composition_;
    RenderCache renderCache_;
    CartoonBox* box_;
    CartoonObject handleDot_;
    CartoonObject text_;
    CartoonObject picture_;
};
