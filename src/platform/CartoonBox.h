#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The properties an object of the box copies from its template when it is
// created. An object shows its picture when it has one, else its text.
struct CartoonObject {
    QString name;  // design name of the template
    QString text;
    QColor textColor{Qt::black};
    int textPixelSize = 12;
    int zoomX = 1000;  // per-mille
    int zoomY = 1000;
    bool rotateFollow = false;  // draw the picture turned by its angle
    int layer = 0;
    int angle = 0;  // degrees clockwise from straight up
    int flip = 0;   // 0 none, 1 left-right, 2 up-down, 3 both
    int opacity = 255;
};

// The animation box: a canvas of objects named by integer ids that count up
// from 1 and are never handed out twice. Objects are painted in ascending
// layer order; within a layer the object whose layer was set last (or that
// was created last) is on top. Every query on an id that names no live
// object gives 0 and every change to one is ignored.
//
// Geometry: left, top, width and height are those of the rendered picture
// (after zoom and rotation) in box pixels. A zoom keeps the top-left corner;
// a turn of an object with rotate-follow keeps the centre.
//
// Each object's transformed picture is cached and only the part of the box
// that changed is repainted; an object far larger than the box caches just
// the part around the box.
class CartoonBox : public QWidget {
    Q_OBJECT
public:
    explicit CartoonBox(QWidget* parent = nullptr);
    ~CartoonBox() override;

    int createObject(const CartoonObject& tmpl, int left, int top, bool visible);
    void destroyObject(int id);
    int objectCount() const { return static_cast<int>(objects_.size()); }
    bool objectExists(int id) const;

    // Undecodable bytes leave the object without a picture: it then shows
    // nothing, measures 0 x 0 and cannot be pressed.
    void setPicture(int id, const QByteArray& bytes);
    bool hasPicture(int id) const;
    void setText(int id, const QString& text);
    QString text(int id) const;

    void setLayer(int id, int layer);
    int layer(int id) const;
    void setObjectVisible(int id, bool visible);
    bool isObjectVisible(int id) const;
    // Raises objectPositionChanged only when the place really changes.
    void moveObject(int id, int left, int top);
    int objectLeft(int id) const;
    int objectTop(int id) const;
    int objectWidth(int id) const;
    int objectHeight(int id) const;
    // Taken modulo 360.
    void setAngle(int id, int degrees);
    int angle(int id) const;
    void setRotateFollow(int id, bool on);
    bool rotateFollow(int id) const;
    // A value below 1 leaves that axis as it is.
    void setZoom(int id, int horizontal, int vertical);
    int zoomX(int id) const;
    int zoomY(int id) const;
    // Clamped into 0..3.
    void setFlip(int id, int mode);
    int flip(int id) const;

    // Keyboard control: every 5 ms the first held key of `keys` (up, down,
    // left, right, turn anticlockwise, turn clockwise; virtual-key codes)
    // acts on the object, at most once per `intervalMs` + 1 ms. Arrows move
    // it by `step` pixels along its own turned axes, only while all its
    // non-transparent pixels stay inside the box; the turn keys turn it by
    // 5 degrees and switch its rotate-follow on. An id or step below 1
    // removes the binding.
    void bindKeys(int id, int step, int intervalMs, const std::array<int, 6>& keys);
    int boundObject() const { return bound_.id; }
    int boundStep() const { return bound_.step; }
    // One tick of the keyboard control (the 5 ms timer calls it).
    void keyTick();

    // The topmost visible object whose pixel at p (box coordinates) is not
    // transparent; 0 for none.
    int objectAt(const QPoint& p) const;
    // Box rectangle of the object's non-transparent pixels (empty for none).
    QRect opaqueRect(int id) const;

    // Paints the objects that meet `area` (box coordinates) with `p`, which
    // draws in box coordinates; the background is the caller's.
    void paintObjects(QPainter& p, const QRect& area) const;

signals:
    // The ordinary left press of the box; for one click it comes before
    // objectLeftPressed.
    void leftPressed(int x, int y);
    // Object under a left press, 0 for empty area.
    void objectLeftPressed(int id);
    // Object under the pointer when the left button goes up, 0 for none.
    void objectLeftReleased(int id);
    void objectRightReleased(int id, QPoint globalPos);
    // pressedId: the object the left button went down on, -1 if it went down
    // on empty area, 0 while the button is up.
    void pointerMoved(int x, int y, int pressedId);
    void objectPositionChanged(int id);
    // Signed wheel distance (120 a notch, positive away from the user).
    void wheelTurned(int delta);
    // Virtual-key code of a key pressed while the box has the focus.
    void keyPressed(int virtualKey);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Object;
    std::map<int, std::unique_ptr<Object>> objects_;
    int nextId_ = 1;
    std::uint64_t nextOrder_ = 1;
    mutable std::vector<Object*> paintOrder_;
    mutable bool orderDirty_ = false;

    struct Binding {
        int id = 0;
        int step = 0;
        int intervalMs = 0;
        std::array<int, 6> keys{};
        qint64 lastAction = -1;
    } bound_;
    QTimer keyTimer_;
    QElapsedTimer clock_;
    int leftDownId_ = 0;

    Object* find(int id) const;
    const std::vector<Object*>& paintOrder() const;
    void changed(Object& o, const QRect& before);
    bool nudgeFits(const Object& o, int left, int top) const;
};
