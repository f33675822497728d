#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <vector>

// The cut-out face on a checkerboard, which shows what is transparent, at a
// zoom (1 = fitted into the view). Pressing and dragging paints a brush
// stroke; the view reports its points in the face picture's pixels.
class CutoutView : public QWidget {
    Q_OBJECT
public:
    explicit CutoutView(QWidget* parent = nullptr);

    void setFace(const QImage& face);
    void setZoom(double zoom);
    // The brush's radius in the face picture's pixels (for its outline).
    void setBrushRadius(double radius);
    // The face picture's point under a point of the view.
    QPointF toFace(QPointF inView) const;
    // The view's scale: view pixels per face pixel.
    double scale() const;

signals:
    void strokeStarted(QPointF inFace);
    void strokeMoved(QPointF inFace);
    void strokeEnded();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QImage face_;
    QImage checkerboard_;
    double zoom_ = 1.0;
    double brushRadius_ = 10;
    bool stroking_ = false;
    QPointF mouse_{-1, -1};

    QRectF placed() const;
};
