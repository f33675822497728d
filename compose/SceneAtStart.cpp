#include "SceneAtStart.h"

#include <fontconfig/fontconfig.h>

SceneAtStart::SceneAtStart(const Composer& composer, const SceneDescription& scene)
    : composer_(composer), scene_(scene), helper_([this] { captionAndEncode(); }) {
    made_.format = outputFormatOf(scene_);
}

SceneAtStart::~SceneAtStart() {
    if (!helper_.joinable()) return;
    cancelled_.store(true);
    release(appStarted_);
    release(picturesPainted_);
    helper_.join();
}

void SceneAtStart::release(std::atomic<bool>& flag) {
    flag.store(true);
    flag.notify_all();
}

void SceneAtStart::appStarted() { release(appStarted_); }

ComposedScene SceneAtStart::make(const PictureSource& pictures) {
    ComposeError error;
    const ScenePictures loaded = composer_.loadPictures(scene_, pictures);
    if (Composer::moves(scene_, loaded)) {
        // Every frame is painted, captions and all, and encoded here; the
        // helper has nothing to do.
        cancelled_.store(true);
        made_.bytes = composer_.encodeMoving(scene_, loaded, error, &made_.note);
        if (made_.bytes.isEmpty()) made_.error = error;
        release(picturesPainted_);
        helper_.join();
        return std::move(made_);
    }
    // Kept for no later scene, the canvas takes the captions without a copy.
    canvas_ = composer_.paintPictures(scene_, loaded, error, false);
    if (canvas_.isNull()) made_.error = error;
    release(picturesPainted_);
    helper_.join();
    return std::move(made_);
}

void SceneAtStart::captionAndEncode() {
    if ((scene_.top && !scene_.top->text.isEmpty()) || (scene_.bottom && !scene_.bottom->text.isEmpty())) FcInit();
    appStarted_.wait(false);
    if (cancelled_.load()) return;
    Composer::prepareCaptions(scene_);
    picturesPainted_.wait(false);
    if (cancelled_.load() || canvas_.isNull()) return;
    Composer::paintCaptions(canvas_, scene_);
    made_.bytes = Composer::encode(canvas_, scene_);
    canvas_ = QImage();
    if (made_.bytes.isEmpty())
        made_.error = ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the picture could not be encoded")};
}
