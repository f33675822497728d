#pragma once

#include "PictureSource.h"
#include "SceneDescription.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MovingFrames;

// The decoded pictures of a scene, the body first and then the faces in
// order, or why one of them could not be had.
struct ScenePictures {
    std::vector<QImage> pictures;
    // For an output that moves (GIF, WebP), the frames of each picture that
    // moves (null for a still); empty for other outputs, which show a moving
    // picture's first frame.
    std::vector<std::shared_ptr<const MovingFrames>> moving;
    std::optional<ComposeError> error;
};

// A scene made: its encoded bytes in `format`, or the error that stopped it.
struct ComposedScene {
    QByteArray bytes;
    QString note;  // how the output was cut to fit its cap; empty when it was not
    OutputFormat format = OutputFormat::Jpeg;
    std::optional<ComposeError> error;

    bool ok() const { return !error; }
};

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
    ComposedScene compose(const SceneDescription& scene, const PictureSource& pictures) const;

    // The same in steps, for callers that spread them over threads.
    // Reads and decodes the scene's pictures; needs no application object.
    ScenePictures loadPictures(const SceneDescription& scene, const PictureSource& source) const;
    // The canvas with the pictures alone, at the scene's size; a null image
    // and `error` when it cannot be made. With `keepCanvas` the canvas is
    // kept for a later scene on the same pictures.
    QImage paintPictures(const SceneDescription& scene, const ScenePictures& pictures, ComposeError& error,
                         bool keepCanvas) const;
    // Loads the captions' fonts and lays their texts out, so that the
    // painting that follows on the same thread (Qt keeps fonts per thread)
    // finds them ready. Emoji take the colour font, as in the window.
    static void prepareCaptions(const SceneDescription& scene);
    // The captions over `canvas`, which paintPictures made.
    static void paintCaptions(QImage& canvas, const SceneDescription& scene);
    // The scene's format from the table of encoders, at the scene's quality;
    // empty when the encoder fails.
    static QByteArray encode(const QImage& picture, const SceneDescription& scene);
    // Whether the scene is made as a moving picture: its format moves and
    // one of its pictures does. Else it is painted and encoded as a still.
    static bool moves(const SceneDescription& scene, const ScenePictures& pictures);
    // A moving output whole, captions included, on the calling thread: the
    // moving pictures play as on the canvas, each frame drawn at the
    // scene's size. `note`, when given, says how it was cut to fit its cap
    // (empty when it was not).
    QByteArray encodeMoving(const SceneDescription& scene, const ScenePictures& pictures, ComposeError& error,
                            QString* note = nullptr) const;

private:
    struct Caches;
    // The frames of a picture of the scene when it moves, else null; a
    // moving picture beyond the limits sets `refused`.
    std::shared_ptr<const MovingFrames> movingFramesOf(const PictureSource& source, const QString& file,
                                                       const QString& version, std::optional<ComposeError>& refused) const;
    std::unique_ptr<Caches> caches_;
    qint64 maxGifBytes_;
};

// The format asked for, else the one the output name's extension names
// (outputFormatFor), JPEG for a name without one; a name whose extension
// names no format is refused by parseScene and by compose.
OutputFormat outputFormatOf(const SceneDescription& scene);
