#pragma once

#include "composition/Composition.h"
#include "composition/Renderer.h"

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

// What an object of the box is: a picture of the composition, or one of the
// box's own editing marks: a handle dot (the rotation handle is one), or a
// caption mark (an empty text object that stands where a caption line is
// and can never be deleted). None for an id that names no live object.
enum class ObjectKind { None, Picture, HandleDot, CaptionMark };

// The properties an object of the box copies from its template when it is
// created. An object shows its picture when it has one, else its text.
struct CartoonObject {
    QString name;  // the template's name
    QString text;
    QColor textColor{Qt::black};
    int textPixelSize = 12;
    int zoomX = 1000;  // per-mille
    int zoomY = 1000;
    bool rotateFollow = false;  // draw the picture turned by its angle
    int layer = 0;
    int angle = 0;  // degrees clockwise from straight up
    Flip flip = Flip::None;
    int opacity = 255;
    // Pictures belong to the composition. Marks are the box's own: they are
    // drawn among the pictures but are no part of the composition, so a
    // save never shows them. Only a mark shows a text.
    ObjectKind kind = ObjectKind::Picture;
};

// The animation box: the view of a composition that the user edits. Its
// objects are named by integer ids that count up from 1 and are never
// handed out twice: the composition's pictures and the box's own editing
// marks (handle dots, the rotation handle) share one sequence. Objects are
// painted in ascending layer order; within a layer the object whose layer
// was set last (or that was created last) is on top. Every query on an id
// that names no live object gives 0 and every change to one is ignored.
//
// Geometry: left, top, width and height are those of the rendered picture
// (after zoom and rotation) in box pixels, which are the composition's
// picture-area pixels. A zoom keeps the top-left corner; a turn of an
// object with rotate-follow keeps the centre.
class FramePlayer;
class MovingFrames;

class CartoonBox : public QWidget {
    Q_OBJECT
public:
    // Shows `model`, or a composition of its own when none is given.
    explicit CartoonBox(Composition* model = nullptr, QWidget* parent = nullptr);
    ~CartoonBox() override;

    Composition& composition() const { return *model_; }

    int createObject(const CartoonObject& tmpl, int left, int top, bool visible);
    void destroyObject(int id);
    int objectCount() const { return model_->pictureCount() + static_cast<int>(marks_.size()); }
    int pictureCount() const { return model_->pictureCount(); }
    bool objectExists(int id) const;
    ObjectKind kindOf(int id) const;
    bool isPicture(int id) const { return kindOf(id) == ObjectKind::Picture; }

    // Undecodable bytes leave the object without a picture: it then shows
    // nothing, measures 0 x 0 and cannot be pressed. A moving GIF becomes a
    // moving picture that the box plays; one beyond the limits of moving
    // pictures is refused with pictureRefused.
    void setPicture(int id, const QByteArray& bytes);
    // What plays the moving pictures.
    FramePlayer& player() const { return *player_; }
    bool hasPicture(int id) const;
    // Texts belong to the box's own objects.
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
    void setFlip(int id, Flip flip);
    Flip flip(int id) const;

    // Keyboard control: every 5 ms the first held key of `keys` (up, down,
    // left, right, turn anticlockwise, turn clockwise) acts
    // on the object, at most once per `intervalMs` + 1 ms. Arrows move it by
    // `step` pixels along its own turned axes, only while all its
    // non-transparent pixels stay inside the box; the turn keys turn it by
    // 5 degrees and switch its rotate-follow on. An id or step below 1
    // removes the binding.
    void bindKeys(int id, int step, int intervalMs, const std::array<Qt::Key, 6>& keys);
    int boundObject() const { return bound_.id; }
    int boundStep() const { return bound_.step; }
    // One tick of the keyboard control (the 5 ms timer calls it).
    void keyTick();

    // The topmost visible object whose pixel at p (box coordinates) is not
    // transparent; 0 for none.
    int objectAt(const QPoint& p) const;
    // Box rectangle of the object's non-transparent pixels (empty for none).
    QRect opaqueRect(int id) const;

    // Paints the objects (pictures and marks) that meet `area` (box
    // coordinates) with `p`, which draws in box coordinates; the background
    // is the caller's.
    void paintObjects(QPainter& p, const QRect& area) const;
    // The editing marks that are shown, for the renderer.
    PictureMarks shownMarks() const;

signals:
    // The ordinary left press of the box; for one click it comes before
    // objectLeftPressed.
    void leftPressed(int x, int y);
    // Object under a left press, 0 for empty area.
    void objectLeftPressed(int id);
    // Object under the pointer when the left button goes up, 0 for none.
    void objectLeftReleased(int id);
    // Object under a right press, 0 for empty area.
    void objectRightPressed(int id);
    void objectRightReleased(int id, QPoint globalPos);
    // pressedId: the object the left button went down on, -1 if it went down
    // on empty area, 0 while the button is up.
    void pointerMoved(int x, int y, int pressedId);
    void objectPositionChanged(int id);
    // Signed wheel distance (120 a notch, positive away from the user).
    void wheelTurned(int delta);
    // A key (a Qt::Key) pressed while the box has the focus.
    void keyPressed(int key);
    // The keyboard control is about to act on the bound object.
    void keyActed();
    // A picture was not taken; `why` says so in the user's words.
    void pictureRefused(const QString& why);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Mark {
        ObjectKind kind = ObjectKind::HandleDot;
        PlacedPicture picture;
        QString text;
        QColor textColor;
        int textPixelSize = 12;
        bool hasPicture = false;
    };
    Composition* model_;
    RenderCache renderCache_;
    std::unique_ptr<Composition> ownModel_;
    std::map<int, Mark> marks_;
    FramePlayer* player_ = nullptr;
    // The moving picture decoded last, so placing it again shares its frames.
    QByteArray lastMovingBytes_;
    std::weak_ptr<const MovingFrames> lastMoving_;

    struct Binding {
        int id = 0;
        int step = 0;
        int intervalMs = 0;
        std::array<Qt::Key, 6> keys{};
        qint64 lastAction = -1;
    } bound_;
    QTimer keyTimer_;
    QElapsedTimer clock_;
    int leftDownId_ = 0;

    const PlacedPicture* find(int id) const;
    Mark* findMark(int id);
    // Runs a change on a mark and repaints what it showed and shows.
    template <typename Change>
    auto changeMark(Mark& m, Change&& f);
    std::vector<const PlacedPicture*> stackingOrder() const;
    bool nudgeFits(const PlacedPicture& o, int left, int top) const;
    void modelPictureChanged(int id, const QRect& area);
    void modelCaptionChanged(int index, const QRect& oldBox);
};
