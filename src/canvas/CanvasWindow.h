#pragma once

#include "platform/CartoonBox.h"

#include <QWidget>

// The 400 x 400 pane that holds the animation box `动画框1` at (-1, -1),
// 397 x 397, and the three object templates; glued into MainWindow at
// (297, 112). The thin strip the box leaves uncovered reports its left
// release.
class CanvasWindow : public QWidget {
    Q_OBJECT
public:
    explicit CanvasWindow(QWidget* parent = nullptr);

    CartoonBox* box() const { return box_; }

    // `动画物体_控制点`: the handle dots.
    const CartoonObject& handleDotTemplate() const { return handleDot_; }
    // `动画物体_文字`: the two reserved text objects.
    const CartoonObject& textTemplate() const { return text_; }
    // `动画物体_图片`: every picture placed on the canvas.
    const CartoonObject& pictureTemplate() const { return picture_; }

signals:
    void stripLeftReleased();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CartoonBox* box_;
    CartoonObject handleDot_;
    CartoonObject text_;
    CartoonObject picture_;
};
