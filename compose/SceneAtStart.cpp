/*
 * Splits one still scene between the caller, who loads and paints the pictures, and a helper
 * thread that prepares fonts, draws the captions and encodes. Two one-way flags order the work:
 * make() writes canvas_ or error_ before it releases picturesPainted_, and the helper touches them
 * only after that. A moving scene is encoded by the caller alone. appStarted() must come before
 * make(), whose join would otherwise wait forever.
 */
#include "SceneAtStart.h"

#include <fontconfig/fontconfig.h>

SceneAtStart::SceneAtStart(const Composer& composer, const Scene& scene)
    : composer_(composer), scene_(scene), format_(outputFormatOf(scene)), helper_([this] { captionAndEncode(); }) {}

SceneAtStart::~SceneAtStart() {
    if (!helper_.joinable()) return;
    // Set before the flags are released, so that a helper woken by either one sees it and leaves.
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
    const SceneResult<ScenePictures> loaded = composer_.loadPictures(scene_, pictures);
    if (Composer::moves(scene_, loaded)) {
        // Every frame is painted, captions and all, and encoded here; the
        // helper has nothing to do.
        cancelled_.store(true);
        QString note;
        SceneResult<QByteArray> bytes = composer_.encodeMoving(scene_, loaded, &note);
        release(picturesPainted_);
        helper_.join();
        if (!bytes) return bytes.error();
        return ComposedPicture{std::move(bytes).value(), format_, note};
    }
    // Kept for no later scene, the canvas takes the captions without a copy.
    SceneResult<QImage> canvas = composer_.paintPictures(scene_, loaded, false);
    if (canvas) canvas_ = std::move(canvas).value();
    else error_ = canvas.error();
    // Released on failure too: the helper then finds canvas_ null and leaves error_ as it is.
    release(picturesPainted_);
    helper_.join();
    if (error_) return *error_;
    return ComposedPicture{std::move(bytes_), format_, {}};
}

void SceneAtStart::captionAndEncode() {
    if ((scene_.top && !scene_.top->text.isEmpty()) || (scene_.bottom && !scene_.bottom->text.isEmpty())) FcInit();
    appStarted_.wait(false);
    if (cancelled_.load()) return;
    Composer::prepareCaptions(scene_);
    picturesPainted_.wait(false);
    if (cancelled_.load() || canvas_.isNull()) return;
    Composer::paintCaptions(canvas_, scene_);
    SceneResult<QByteArray> bytes = Composer::encode(canvas_, scene_);
    canvas_ = QImage();
    if (bytes) bytes_ = std::move(bytes).value();
    else error_ = bytes.error();
}
