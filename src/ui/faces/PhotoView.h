#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

// The photo of the face window, fitted into the view, with a box around
// every face. A click picks the face under it; a drag draws a box of its
// own, which becomes a face like the others. Places are in the photo's own
// pixels.
class PhotoView : public QWidget {
    Q_OBJECT
public:
    explicit PhotoView(QWidget* parent = nullptr);

    // `image` shows a photo of `photoSize` pixels (it may be decoded
    // smaller). A null image shows `hint` instead.
    void setPhoto(const QImage& image, QSize photoSize);
    void setFaces(const std::vector<QRect>& faces, int picked);
    void setHint(const QString& hint);

    // The view's place of a point of the photo, and back.
    QPointF toView(QPointF inPhoto) const;
    QPointF toPhoto(QPointF inView) const;

signals:
    void facePicked(int index);
    void boxDrawn(QRect inPhoto);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage image_;
    QImage shown_;  // the photo scaled to the view once, not at every paint
    QSize photoSize_;
    QRectF placed_;  // where the photo lies in the view
    std::vector<QRect> faces_;
    int picked_ = -1;
    QString hint_;
    std::optional<QPoint> pressAt_;
    QPoint dragTo_;
    bool dragging_ = false;

    void fit();
    QRect dragBox() const;
};
