#pragma once

#include "platform/PictureDecoder.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

struct AppState;
struct MainWindowControls;
class QImage;
class QMimeData;

// Pictures dropped from other programs: onto the canvas (a caption's
// letters included) they are placed like a face, where they were dropped (a
// scene JSON opens as the canvas's picture); onto a face category, the face list or the body list they
// are copied into that category (as PNG, the lists' format, or a moving
// picture as the GIF it is) under a name
// that never replaces a file already there. Anything else is refused with a
// short message. Made by MainWindow's creation.
class PictureDrops : public QObject {
    Q_OBJECT
public:
    PictureDrops(AppState& state, const MainWindowControls& controls);

    // The drop of `data` on each kind of target; true when it was taken.
    // On the canvas the picture is centred where it was dropped (`at`, in
    // the box's coordinates) when that is given.
    bool dropOnCanvas(const QMimeData* data, std::optional<QPoint> at = std::nullopt);
    // Copies the pictures into `folder`; returns how many were copied.
    int copyInto(const QMimeData* data, const std::filesystem::path& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& s_;
    const MainWindowControls& c_;

    std::filesystem::path folderFor(QObject* target, const QPoint& at) const;
    void reloadAfterCopy(QObject* target);
};

// Says "不是图片" for a drop or a paste that carries no picture.
void refuseNotAPicture();
// Says why a drop or a paste gave no picture: "不是图片", or the limit it
// passes or the damage found, in the words the face window uses.
void refusePicture(PictureProblem problem);

// A scene JSON that clipboard or drop data carries (as text, or as a local
// ".json" file), with the folder its relative file names are taken from.
struct CarriedScene {
    QByteArray json;
    std::filesystem::path folder;
};
std::optional<CarriedScene> sceneIn(const QMimeData* data);
// Opens it as the canvas's picture, a step of undo of its own, once its
// pictures are ready (CanvasController::openScene); says why when it cannot
// be opened. False, at once, for a scene that could not be read at all
// (empty).
bool openSceneOnCanvas(const MainWindowControls& controls, const CarriedScene& scene);

// A file name in `folder` from `stem` and `extension` ("png", "gif") that
// names no file there yet.
std::filesystem::path freePictureName(const std::filesystem::path& folder, const QString& stem,
                                      const QString& extension = QStringLiteral("png"));
