#pragma once

#include "composition/FaceFit.h"
#include "composition/PlacedPicture.h"
#include "composition/Timeline.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// A caption line over the pictures: plain text wrapped in its box, left and
// top aligned.
struct Caption {
    QString text;
    QFont font;
    QColor color{Qt::black};
    QRect box;  // canvas coordinates
    bool shown = true;
    // An edge of `outlineWidth` pixels around each letter (none at 0), so
    // the text reads on any picture.
    QColor outlineColor{Qt::black};
    int outlineWidth = 0;
    // The text shrinks until it fits its box instead of being cut off.
    bool fit = false;
    // Each line in the middle of the box instead of at its left.
    bool centred = false;

    bool operator==(const Caption&) const = default;
};

// The picture being made, as plain values: the pictures laid on the canvas,
// by the id the user sees, and the two captions. Views (the canvas widget,
// the caption overlay) show it and change it; the renderer paints it; none
// of it knows about widgets.
//
// Coordinates: the canvas is kCanvasSide square. Pictures are placed in the
// picture area, which lies at kPictureArea on the canvas (its own (0, 0) is
// the canvas's (-1, -1)) and clips them; captions are placed on the canvas.
class Composition : public QObject {
    Q_OBJECT
public:
    static constexpr int kCanvasSide = 400;
    static constexpr QRect kPictureArea{-1, -1, 397, 397};

    explicit Composition(QObject* parent = nullptr);
    ~Composition() override;

    // Ids and stacking orders are shared with the views' own marks, so that
    // an id is never handed out twice and a mark can be stacked among the
    // pictures.
    int newId() { return nextId_++; }
    std::uint64_t newOrder() { return nextOrder_++; }

    // Adds a picture under a fresh id from newId(), above its layer's equals.
    int addPicture(PlacedPicture picture);
    // The same for a picture placed with its top-left corner at `topLeft`
    // (picture-area coordinates), zoomed, turned about its centre and
    // mirrored.
    int addPicture(const QImage& picture, QPoint topLeft, int zoomX = 1000, int zoomY = 1000, int angle = 0,
                   Flip flip = Flip::None);
    void removePicture(int id);
    // Puts `picture` under `id` as it is, stacking order included, in place
    // of the picture there or as a picture that comes back.
    void putPicture(int id, const PlacedPicture& picture);
    void clearPictures();
    const PlacedPicture* picture(int id) const;
    int pictureCount() const { return static_cast<int>(pictures_.size()); }
    const std::map<int, std::unique_ptr<PlacedPicture>>& pictures() const { return pictures_; }
    // Pictures in painting order (lowest first).
    const std::vector<const PlacedPicture*>& paintOrder() const;

    // Changes to one picture; each emits pictureChanged with the area that
    // needs painting. The place-changing ones return true when the top-left
    // corner moved.
    // `origin`: the bytes it was decoded from (PlacedPicture::origin).
    void setPictureSource(int id, const QImage& picture, const QByteArray& origin = {});
    // A moving picture in place of what the picture showed, at the frame
    // the composition's time shows.
    void setPictureFrames(int id, std::shared_ptr<const MovingFrames> frames, const QByteArray& origin = {});
    // Moves, zooms, turns and mirrors are changes by hand: a face fitted
    // to a slot leaves it.
    bool movePicture(int id, int left, int top);
    void setZoom(int id, int horizontal, int vertical);
    bool setAngle(int id, int degrees);
    bool setRotateFollow(int id, bool on);
    void setFlip(int id, Flip flip);
    // Setting a layer, even the same one, puts the picture above its equals.
    void setLayer(int id, int layer);
    void setVisible(int id, bool visible);
    // A face fitted to a slot: at `pose` now, holding `ride`'s slot and
    // following its body's frames from then on.
    void setPose(int id, const FacePose& pose, std::shared_ptr<const SlotRide> ride);

    // Moving pictures. Time runs from one start for all of them; the
    // timeline of the shown moving pictures says when the picture changes.
    // True when a shown picture moves.
    bool moves() const;
    Timeline timeline() const;
    // Shows every moving picture at `loopTimeMs` within the timeline's loop;
    // pictures whose frame changes report it with frameShown (a frame is no
    // edit: it does not count as a change of the picture).
    void showTime(std::int64_t loopTimeMs);
    std::int64_t shownTime() const { return shownTime_; }

    static constexpr int kCaptionCount = 2;
    // Caption 0 is the upper line, 1 the lower.
    const Caption& caption(int index) const { return captions_[static_cast<size_t>(index)]; }
    // Each change emits captionChanged, and only when the caption really
    // changes, so views that show a caption and also change it never echo.
    void setCaption(int index, const Caption& caption);
    void setCaptionText(int index, const QString& text);
    void setCaptionFont(int index, const QFont& font);
    void setCaptionColor(int index, const QColor& color);
    void setCaptionBox(int index, const QRect& box);
    void setCaptionShown(int index, bool shown);
    // A width below 0 is taken as 0 (no outline).
    void setCaptionOutline(int index, const QColor& color, int width);
    void setCaptionFit(int index, bool fit);

signals:
    // `area`: picture-area coordinates that showed or show the change.
    void pictureChanged(int id, const QRect& area);
    // A moving picture shows another frame in `area` (picture-area coordinates).
    void frameShown(int id, const QRect& area);
    void captionChanged(int index, const QRect& oldBox);

private:
    std::map<int, std::unique_ptr<PlacedPicture>> pictures_;
    std::array<Caption, kCaptionCount> captions_;
    int nextId_ = 1;
    std::uint64_t nextOrder_ = 1;
    mutable std::vector<const PlacedPicture*> paintOrder_;
    mutable bool orderDirty_ = false;
    std::int64_t shownTime_ = 0;

    PlacedPicture* find(int id);
    template <typename Change>
    auto change(int id, Change&& f);
    template <typename Change>
    void changeCaption(int index, Change&& f);
};
