/*
 * Converts between a scene's units and the composition's: canvas pixels and picture-area pixels,
 * zoom factors and per-mille, opacity from 0 to 1 and from 0 to 255. putScene turns each
 * ScenePicture into a Placement, lays out a PlacedPicture by it and adds that, then sets the
 * captions. sceneOf walks the paint order and undoes these steps, so a change in one direction
 * needs its counterpart in the other.
 */
#include "scene/SceneComposition.h"

#include "composition/Defaults.h"
#include "composition/MovingFrames.h"

#include <QFont>

#include <algorithm>
#include <cmath>

namespace {

// Rounds before clamping, so a tiny zoom never becomes 0: 0.0004 gives 0, then 1.
int perMille(double zoom) { return std::clamp(static_cast<int>(std::lround(zoom * 1000)), 1, 20000); }

// Canvas coordinates to the picture area's.
const QPoint kToArea = -Composition::kPictureArea.topLeft();

// The unturned top-left corner that, turned about the centre as
// placedPicture turns it, puts the turned rectangle's edge at `start`:
// placedPicture puts it at floor(x + (zoomed - turned) / 2 + 0.5), which
// gives `start` back whether the difference of the sides is even or odd.
int unturnedStart(int start, int turnedSide, int zoomedSide) {
    // With start 10, a turned side of 141 and a zoomed side of 100 this is floor(30.5) = 30, and
    // placedPicture's floor(30 - 20.5 + 0.5) is 10 again.
    return static_cast<int>(std::floor(start + (turnedSide - zoomedSide) / 2.0));
}

}  // namespace

Placement placementOf(const ScenePicture& p) {
    Placement placement;
    // The default place is used unshifted, as it is in picture-area coordinates already.
    placement.topLeft = p.topLeft ? *p.topLeft + kToArea : kDefaultPicturePlace;
    placement.zoomX = perMille(p.zoomX);
    placement.zoomY = perMille(p.zoomY);
    placement.angle = static_cast<int>(std::lround(p.angle));
    placement.flip = flipOf(p.flipX, p.flipY);
    placement.layer = p.layer;
    // Opacity is kept in steps of 1/255: 0.5 becomes 128, which sceneOf gives back as about 0.502.
    placement.opacity = std::clamp(static_cast<int>(std::lround(p.opacity * 255)), 0, 255);
    return placement;
}

PlacedPicture placedPicture(const QImage& image, const Placement& l) {
    PlacedPicture p;
    p.setSource(image);
    place(p, l);
    return p;
}

void place(PlacedPicture& p, const Placement& l) {
    p.setZoom(l.zoomX, l.zoomY);
    // The corner is that of the unturned picture, so it is set before the angle.
    p.moveTo(l.topLeft.x(), l.topLeft.y());
    p.setRotateFollow(true);
    p.setAngle(l.angle);
    p.setFlip(l.flip);
    p.setLayer(l.layer, p.order());
    p.setOpacity(l.opacity);
}

Caption captionOf(const SceneCaption& c) {
    QFont font(c.font);
    font.setPointSizeF(c.size);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    font.setUnderline(c.underline);
    font.setStrikeOut(c.strikeOut);
    return Caption{c.text, font, c.color, c.box, true, c.outlineColor, c.outlineWidth, c.fit, c.centred};
}

SceneCaption sceneCaptionOf(const Caption& c) {
    SceneCaption s;
    s.text = c.text;
    s.font = c.font.family();
    // pointSizeF() is -1 for a font sized in pixels; the default size stands in.
    s.size = c.font.pointSizeF() > 0 ? c.font.pointSizeF() : kDefaultCaptionPointSize;
    s.bold = c.font.bold();
    s.italic = c.font.italic();
    s.underline = c.font.underline();
    s.strikeOut = c.font.strikeOut();
    s.color = c.color;
    s.box = c.box;
    s.outlineColor = c.outlineColor;
    s.outlineWidth = c.outlineWidth;
    s.fit = c.fit;
    s.centred = c.centred;
    return s;
}

std::vector<int> putScene(Composition& composition, const Scene& scene, const std::vector<LoadedPicture>& pictures) {
    std::vector<int> ids;
    const std::vector<ScenePictureAt> laid = picturesOf(scene);
    // pictures[i] belongs to laid[i]; the shorter list ends the loop.
    for (size_t i = 0; i < laid.size() && i < pictures.size(); ++i) {
        PlacedPicture p = placedPicture(pictures[i].picture, placementOf(*laid[i].picture));
        // Frames have the still's size: the place stays.
        if (pictures[i].moving) p.setMoving(pictures[i].moving);
        ids.push_back(composition.addPicture(std::move(p)));
    }
    putCaptions(composition, scene);
    return ids;
}

void putCaptions(Composition& composition, const Scene& scene) {
    // Two entries, indexed by caption number: kCaptionCount must not be larger.
    const std::optional<SceneCaption>* captions[] = {&scene.top, &scene.bottom};
    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        Caption c = *captions[i] ? captionOf(**captions[i]) : defaultCaption(i);
        if (!*captions[i]) c.text.clear();
        composition.setCaption(i, c);
    }
}

Scene sceneOf(const Composition& composition, const std::function<PictureRef(const PlacedPicture&)>& sourceOf) {
    Scene scene;
    for (const PlacedPicture* p : composition.paintOrder()) {
        if (!p->drawn() || p->source().isNull()) continue;
        ScenePicture s;
        s.source = sourceOf(*p);
        // width() and height() of a turned picture are those of its turned rectangle, so the
        // zoomed sides are worked out from the source: 200 pixels at 755 per-mille give 151.
        const int zoomedW = std::max(1, static_cast<int>(std::lround(p->source().width() * p->zoomX() / 1000.0)));
        const int zoomedH = std::max(1, static_cast<int>(std::lround(p->source().height() * p->zoomY() / 1000.0)));
        QPoint topLeft(p->left(), p->top());
        if (p->turned()) {
            topLeft = QPoint(unturnedStart(p->left(), p->width(), zoomedW), unturnedStart(p->top(), p->height(), zoomedH));
            s.angle = p->angle();
        }
        s.topLeft = topLeft - kToArea;
        s.zoomX = p->zoomX() / 1000.0;
        s.zoomY = p->zoomY() / 1000.0;
        s.flipX = mirrorsLeftRight(p->flip());
        s.flipY = mirrorsUpDown(p->flip());
        s.layer = p->layer();
        s.opacity = p->opacity() / 255.0;
        scene.faces.push_back(std::move(s));
    }
    std::optional<SceneCaption>* captions[] = {&scene.top, &scene.bottom};
    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        const Caption& c = composition.caption(i);
        if (c.shown && !c.text.isEmpty()) *captions[i] = sceneCaptionOf(c);
    }
    return scene;
}
