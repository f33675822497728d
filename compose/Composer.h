#pragma once

#include "PictureSource.h"
#include "scene/Scene.h"
#include "scene/SceneError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MovingFrames;

// The decoded pictures of a scene, the body first and then the faces in
// order.
struct ScenePictures {
    std::vector<QImage> pictures;
    // For an output that moves (GIF, WebP), the frames of each picture that
    // moves (null for a still); empty for other outputs, which show a moving
    // picture's first frame.
    std::vector<std::shared_ptr<const MovingFrames>> moving;
    // The body's face slots (tracks through its frames when a GIF is made
    // of a moving body), and the opaque part of each picture that may be
    // fitted to one (empty for the others).
    std::vector<SlotTrack> bodySlots;
    std::vector<QRectF> opaqueParts;
};

// A scene made: its encoded bytes in `format`.
struct ComposedPicture {
    QByteArray bytes;
    OutputFormat format = OutputFormat::Jpeg;
    QString note;  // how the output was cut to fit its cap; empty when it was not
};
using ComposedScene = SceneResult<ComposedPicture>;

// Makes pictures from scenes without a display: decodes the pictures with
// the program's own decoder, lays them out as a composition, paints it with
// the canvas's renderer and encodes it. Needs a QGuiApplication (for the
// fonts) once captions are painted.
//
// One Composer may be called from several threads at once. It keeps what a
// bot asks for again and again: each picture decoded once while it stays
// the same, each picture's zoomed, turned and mirrored pixels per zoom,
// angle and mirrors, and the canvas of the last scene's pictures (a scene
// with the same pictures at the same places only paints its captions).
class Composer {
public:
    Composer();
    // A moving output (GIF, WebP) is cut (every second frame dropped, then
    // its size reduced) until it fits in `maxGifBytes`.
    explicit Composer(qint64 maxGifBytes);
    ~Composer();
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // The whole way on the calling thread: a JSON scene (or one already
    // read) to encoded bytes. The scene's "output" only chooses the format
    // when "format" is not given; nothing is written.
    ComposedScene compose(const QByteArray& sceneJson, const PictureSource& pictures) const;
    ComposedScene compose(const Scene& scene, const PictureSource& pictures) const;

    // The same in steps, for callers that spread them over threads.
    // Reads and decodes the scene's pictures; needs no application object.
    SceneResult<ScenePictures> loadPictures(const Scene& scene, const PictureSource& source) const;
    // The canvas with the pictures alone, at the scene's size. With
    // `keepCanvas` the canvas is kept for a later scene on the same pictures.
    SceneResult<QImage> paintPictures(const Scene& scene, const SceneResult<ScenePictures>& pictures,
                                      bool keepCanvas) const;
    // Loads the captions' fonts and lays their texts out, so that the
    // painting that follows on the same thread (Qt keeps fonts per thread)
    // finds them ready. Emoji take the colour font, as in the window.
    static void prepareCaptions(const Scene& scene);
    // The captions over `canvas`, which paintPictures made.
    static void paintCaptions(QImage& canvas, const Scene& scene);
    // The scene's format from the table of encoders, at the scene's quality.
    static SceneResult<QByteArray> encode(const QImage& picture, const Scene& scene);
    // Whether the scene is made as a moving picture: its format moves and
    // one of its pictures does. Else it is painted and encoded as a still.
    static bool moves(const Scene& scene, const SceneResult<ScenePictures>& pictures);
    // A moving output whole, captions included, on the calling thread: the
    // moving pictures play as on the canvas, each frame drawn at the
    // scene's size. `note`, when given, says how it was cut to fit its cap
    // (empty when it was not).
    SceneResult<QByteArray> encodeMoving(const Scene& scene, const SceneResult<ScenePictures>& pictures,
                                         QString* note = nullptr) const;

private:
    struct Caches;
    // compose() once, its memory reserved in a scope of its own.
    ComposedScene composeOnce(const Scene& scene, const PictureSource& pictures) const;
    // The frames of a picture of the scene when it moves, else null; a
    // moving picture beyond the limits is refused.
    SceneResult<std::shared_ptr<const MovingFrames>> movingFramesOf(const PictureSource& source, const ScenePictureAt& at,
                                                                    const QString& version) const;
    // The body's face slots (kept per body) and the faces' opaque parts,
    // when a face of the scene may be fitted to a slot.
    void learnSlots(const Scene& scene, const PictureSource& source, const std::vector<QString>& versions,
                    ScenePictures& loaded) const;
    std::unique_ptr<Caches> caches_;
    qint64 maxGifBytes_;
};
