/*
 * Takes pictures and scene JSON dropped on the canvas, the caption overlay or the asset lists.
 * While a drag hovers, the event filter judges it by formats, file names or the start of its text,
 * and decoding waits for the drop. On the canvas a drop is tried as a scene, then as a moving
 * picture, then as a still one; on a list it is written into the folder that folderFor picks, and
 * the list is filled again. List items count from 1 and the category vectors from 0, so item 3 is
 * element 2.
 */
#include "app/PictureDrops.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MessageWindow.h"
#include "assets/AssetBrowsers.h"
#include "canvas/CanvasController.h"
#include "canvas/CartoonBox.h"
#include "canvas/HandleOverlay.h"
#include "canvas/OwnPictures.h"
#include "composition/UndoHistory.h"
#include "platform/Limits.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// ShowMessage waits this long while dispatching events, so other handlers can run before a refusal
// returns to its caller.
constexpr int kRefusedMessageMs = 1500;
const char* const kNotAPicture = "不是图片";

// Any URL passes, even one that turns out to be no picture; the drop itself finds that out and
// refuses it.
bool mightCarryPicture(const QMimeData* data) {
    if (!data) return false;
    if (data->hasUrls() || data->hasImage()) return true;
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/"))) return true;
    return false;
}

// The pictures a drop carries, each with a name to keep: the local files
// that decode as pictures, else the image data as one.
// A moving picture is kept as the GIF it is.
struct Carried {
    // One of picture and moving is filled and the other stays empty; copyInto tells the two kinds
    // apart by moving.
    QImage picture;
    QString stem;
    QByteArray moving;
};
std::vector<Carried> picturesIn(const QMimeData* data) {
    std::vector<Carried> out;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString stem = QFileInfo(url.toLocalFile()).completeBaseName();
        // The moving form is asked for first, because a file taken as a decoded QImage would keep
        // a single frame.
        QByteArray moving = ownpictures::movingPictureFromFile(url.toLocalFile());
        if (!moving.isEmpty()) {
            out.push_back({QImage(), stem, std::move(moving)});
            continue;
        }
        QImage picture = ownpictures::pictureFromFile(url.toLocalFile()).image;
        if (!picture.isNull()) out.push_back({std::move(picture), stem, QByteArray()});
    }
    // The image data counts only when no local file gave a picture, so a drop offering both a file
    // and its image is not copied twice.
    if (out.empty()) {
        QByteArray moving = ownpictures::movingPictureFrom(data);
        QImage picture = moving.isEmpty() ? ownpictures::pictureFrom(data).image : QImage();
        if (!moving.isEmpty() || !picture.isNull()) out.push_back({std::move(picture), u("图片"), std::move(moving)});
    }
    return out;
}


// Goes by the name alone, in any letter case: "A.JSON" counts, whatever it holds.
bool isSceneFile(const QUrl& url) {
    return url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

bool looksLikeScene(const QString& text) { return text.trimmed().startsWith('{'); }

// Cheap enough for every drag move: nothing is read.
bool mightCarryScene(const QMimeData* data) {
    if (!data) return false;
    for (const QUrl& url : data->urls())
        if (isSceneFile(url)) return true;
    // Text is looked at only when there are no URLs, so a path offered as text beside a dropped
    // file is not mistaken for a scene.
    return !data->hasUrls() && data->hasText() && looksLikeScene(data->text());
}

}  // namespace

void refuseNotAPicture() { ShowMessage(kRefusedMessageMs, QString(), QString(), u(kNotAPicture)); }

// The first ".json" file wins and later ones are ignored. Content that is too long still yields a
// CarriedScene, with empty json, so the drop is refused as a scene and not tried as a picture.
std::optional<CarriedScene> sceneIn(const QMimeData* data) {
    if (!mightCarryScene(data)) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!isSceneFile(url)) continue;
        const std::filesystem::path path(url.toLocalFile().toStdString());
        return CarriedScene{readRegularFile(path.string(), kMaxSceneFileBytes), path.parent_path()};
    }
    QByteArray text = data->text().toUtf8();
    // The limit is on the UTF-8 bytes, not the characters; text of exactly the limit is kept.
    if (text.size() > kMaxSceneFileBytes) text.clear();
    return CarriedScene{std::move(text), std::filesystem::current_path()};
}

// True means that the scene was handed to the canvas, not that it opened: a later failure is
// reported by the after callback.
bool openSceneOnCanvas(const MainWindowControls& controls, const CarriedScene& scene) {
    // The captions' fields hold a step open while typed into; the scene
    // sets them, but typing after it is no part of it.
    if (scene.json.isEmpty()) {
        ShowMessage(kRefusedMessageMs, QString(), QString(),
                    u("场景无法打开：它无法读取，或大于 %1 MB").arg(megabytesOf(kMaxSceneFileBytes)));
        return false;
    }
    // The callbacks may run after this function has returned, so they hold a guarded pointer,
    // which turns null if the history is destroyed first.
    QPointer<UndoHistory> history(controls.undoHistory);
    CanvasController::SceneShowing showing;
    // Closing the open step here keeps earlier typing out of the scene's step; closing again in
    // after keeps later typing out of it.
    showing.before = [history] {
        if (history) history->closeStep();
    };
    showing.after = [history](const SceneResult<int>& opened) {
        if (history) history->closeStep();
        if (!opened) ShowMessage(kRefusedMessageMs, QString(), QString(), u("场景无法打开：") + opened.error().message);
    };
    controls.canvasController->openScene(scene.json, scene.folder, std::move(showing));
    return true;
}

// None gives no reason to show, so it shares the general message.
void refusePicture(PictureProblem problem) {
    if (problem == PictureProblem::None || problem == PictureProblem::NotAPicture) {
        refuseNotAPicture();
        return;
    }
    ShowMessage(kRefusedMessageMs, QString(), QString(), pictureProblemTextZh(problem));
}

// Tries names until one is free: with "cat.png" and "cat (2).png" present, the stem "cat" gives
// "cat (3).png". The name is free only at the moment of looking and nothing reserves it, so a
// writer must still open it as a new file.
std::filesystem::path freePictureName(const std::filesystem::path& folder, const QString& stem, const QString& extension) {
    const QString base = stem.isEmpty() ? u("图片") : stem;
    std::error_code ec;
    for (int n = 1;; ++n) {
        const QString name =
            n == 1 ? base + "." + extension : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(extension);
        const std::filesystem::path p = folder / name.toStdString();
        if (!std::filesystem::exists(p, ec)) return p;
    }
}

PictureDrops::PictureDrops(AppState& state, const MainWindowControls& controls)
    : QObject(controls.canvasController), s_(state), c_(controls) {
    // The lists get their drops through their viewports, so the filter is installed there and
    // folderFor compares its target with the viewports, not with the lists.
    QWidget* box = c_.canvasController->box();
    // The captions' letters lie over the canvas: what lands on them is the
    // canvas's too.
    for (QWidget* w : {box, static_cast<QWidget*>(c_.handleOverlay), static_cast<QWidget*>(c_.faceCategoryList->viewport()),
                       static_cast<QWidget*>(c_.faceList->viewport()), static_cast<QWidget*>(c_.bodyList->viewport())}) {
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
}

bool PictureDrops::dropOnCanvas(const QMimeData* data, std::optional<QPoint> at) {
    // The scene comes first: once the data looks like one, its result is final and no picture is
    // tried.
    if (const std::optional<CarriedScene> scene = sceneIn(data)) return openSceneOnCanvas(c_, *scene);
    const QByteArray moving = ownpictures::movingPictureFrom(data);
    if (!moving.isEmpty()) return c_.canvasController->PlaceOwnMovingPicture(moving, at) != 0;
    const DecodedPicture picture = ownpictures::pictureFrom(data);
    if (!picture.ok()) {
        refusePicture(picture.problem);
        return false;
    }
    c_.canvasController->PlaceOwnPicture(picture.image, at);
    return true;
}

int PictureDrops::copyInto(const QMimeData* data, const std::filesystem::path& folder) {
    std::error_code ec;
    // No usable folder means nothing copied, and no message.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return 0;
    int copied = 0;
    for (const Carried& c : picturesIn(data)) {
        const bool moving = !c.moving.isEmpty();
        QFile file(QString::fromStdString(freePictureName(folder, c.stem, moving ? u("gif") : u("png")).string()));
        // NewOnly: a file that appeared meanwhile is never replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        // A GIF's bytes are written unchanged and must all arrive; a still picture is encoded as
        // PNG. On failure the new file is removed, so no partial picture stays in the category.
        if (moving ? file.write(c.moving) == c.moving.size() : c.picture.save(&file, "PNG")) ++copied;
        else file.remove();
    }
    if (copied == 0) refuseNotAPicture();
    return copied;
}

// An empty path means that the drop has no category to go to; copyInto then returns 0.
std::filesystem::path PictureDrops::folderFor(QObject* target, const QPoint& at) const {
    const std::filesystem::path cache = s_.cacheDir();
    if (target == c_.faceCategoryList->viewport() || target == c_.faceList->viewport()) {
        // A drop on the category list goes to the category under the mouse, one on the face list
        // to the selected category, or to the first when none is selected.
        int item = target == c_.faceList->viewport() ? c_.faceCategoryList->selectedItem()
                                                     : c_.faceCategoryList->itemAt(at);
        if (item < 1 && target == c_.faceList->viewport()) item = 1;
        if (item < 1 || item > static_cast<int>(s_.FaceCategories.size())) return {};
        return cache / "face" / s_.FaceCategories[static_cast<size_t>(item - 1)];
    }
    if (target == c_.bodyList->viewport()) {
        const int item = std::max(1, s_.SelectedBodyCategory);
        if (item > static_cast<int>(s_.BodyCategories.size())) return {};
        const std::string choice = c_.bodyChoiceCombo->text().toStdString();
        // An empty choice stands for kNoFace, as in LoadBodyList, so the copy lands in the folder
        // that list reads.
        return cache / "body" / s_.BodyCategories[static_cast<size_t>(item - 1)] / (choice.empty() ? kNoFace : choice);
    }
    return {};
}

// Runs only after a successful copy, for which folderFor has already checked the body category's
// range.
void PictureDrops::reloadAfterCopy(QObject* target) {
    if (target == c_.bodyList->viewport()) {
        const int item = std::max(1, s_.SelectedBodyCategory);
        LoadBodyList(s_, c_, s_.BodyCategories[static_cast<size_t>(item - 1)], c_.bodyChoiceCombo->text().toStdString());
        return;
    }
    // The selected category is loaded again, even if the drop went to another one. When the face
    // list shows something other than a face category it is left alone.
    const int item = std::max(1, c_.faceCategoryList->selectedItem());
    if (s_.GalleryMode == FaceListSource::FaceCategory && item <= static_cast<int>(s_.FaceCategories.size()))
        LoadFaceList(s_, c_, s_.FaceCategories[static_cast<size_t>(item - 1)]);
}

bool PictureDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt's drag enter and drag move events derive from QDropEvent, so one cast serves both.
        auto* e = static_cast<QDropEvent*>(event);
        const bool onCanvas = watched == c_.canvasController->box() || watched == static_cast<QObject*>(c_.handleOverlay);
        // This test matters for scene text: a ".json" file is a URL and passes the picture test
        // anyway.
        const bool scene = onCanvas && mightCarryScene(e->mimeData());
        if (!scene && !mightCarryPicture(e->mimeData())) return false;
        // Copy is forced because after a move the source program may delete its original.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        bool taken = false;
        QWidget* box = c_.canvasController->box();
        if (watched == box || watched == static_cast<QObject*>(c_.handleOverlay)) {
            // The position is relative to the widget that was hit; going through global
            // coordinates turns a point on the overlay into the box's own.
            const QPoint at = box->mapFromGlobal(static_cast<QWidget*>(watched)->mapToGlobal(e->position().toPoint()));
            taken = dropOnCanvas(e->mimeData(), at);
        } else {
            const std::filesystem::path folder = folderFor(watched, e->position().toPoint());
            taken = copyInto(e->mimeData(), folder) > 0;
            if (taken) reloadAfterCopy(watched);
        }
        e->setDropAction(Qt::CopyAction);
        if (taken) e->accept();
        else e->ignore();
        // A refused drop is consumed too, so the widget's own drop handling does not run.
        return true;
    }
    default:
        return false;
    }
}
