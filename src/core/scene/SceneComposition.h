#pragma once

#include "composition/Composition.h"
#include "scene/Scene.h"

#include <functional>
#include <memory>
#include <compare>
#include <tuple>

// The one conversion between a scene and the composition that is rendered:
// how a scene lays each picture and caption on the canvas, and the scene
// of a composition the window edits.

// How a scene's picture lies in the composition: its top-left corner in
// picture-area coordinates (before it is turned), its zoom in per-mille,
// its whole angle, its mirrors, layer and opacity (0 to 255).
struct Placement {
    QPoint topLeft;
    int zoomX = 1000, zoomY = 1000;
    int angle = 0;
    Flip flip = Flip::None;
    int layer = 0;
    int opacity = 255;

    bool operator==(const Placement&) const = default;
    std::strong_ordering operator<=>(const Placement& o) const {
        const auto tied = [](const Placement& p) {
            return std::make_tuple(p.topLeft.x(), p.topLeft.y(), p.zoomX, p.zoomY, p.angle, p.flip, p.layer, p.opacity);
        };
        return tied(*this) <=> tied(o);
    }
};
Placement placementOf(const ScenePicture& picture);

// The picture `image` laid out as `placement` says: zoomed about its
// top-left corner, then turned about its centre.
PlacedPicture placedPicture(const QImage& image, const Placement& placement);
// The same for a picture that has its pixels already and is not turned
// (a view's new object); its layer's stacking order stays the caller's.
void place(PlacedPicture& picture, const Placement& placement);

Caption captionOf(const SceneCaption& caption);
SceneCaption sceneCaptionOf(const Caption& caption);

// A decoded picture of a scene: the still, or the frames of one that
// moves (null for a still).
struct LoadedPicture {
    QImage picture;
    std::shared_ptr<const MovingFrames> moving;
};

// Lays `scene` into `composition` over the pictures it has and in place of
// its captions: `pictures` holds the decoded pictures of picturesOf(scene),
// in that order, each put above the ones before in its layer, under fresh
// ids. Returns the ids, in the same order.
std::vector<int> putScene(Composition& composition, const Scene& scene, const std::vector<LoadedPicture>& pictures);
// The scene's captions in place of the composition's; one the scene leaves
// out is emptied.
void putCaptions(Composition& composition, const Scene& scene);

// The composition as a scene of the canvas's size: its shown pictures as
// faces in painting order, each with the source `sourceOf` names for it,
// and its captions that have a text. Composing it draws what the
// composition shows.
Scene sceneOf(const Composition& composition, const std::function<PictureRef(const PlacedPicture&)>& sourceOf);
