#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include "composition/FaceSlots.h"
#include "scene/SceneError.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct AssetControls;
struct AssetState;
struct CanvasControls;
struct CanvasState;
struct PreparedScene;
class CanvasWindow;
class CartoonBox;
class IconList;
class QFont;
class QImage;
class QWidget;

// The canvas of MainWindow: the objects of the animation box and their ids,
// the selection and its handle dots, the layer list, and direct
// manipulation (drag, turn with dot 2, wheel zoom, keyboard nudging) with
// the press and release rules that decide what is selected.
//
// The canvas set-up makes the eight handle dots first (the second is the
// rotation handle), then the two caption marks, so the ids the user sees in
// the layer list start at 11; what an id is, the box says.
//
// Made by MainWindow once its panes exist; runs the canvas set-up and wires
// itself to the box, the asset lists, the layer list, the nudge slider and
// MainWindow's own presses and releases.
class CanvasController : public QObject {
    Q_OBJECT
public:
    CanvasController(CanvasState& state, const AssetState& assets, const CanvasControls& controls,
                     const AssetControls& lists, QWidget* mainWindow);

    // The panes glued into MainWindow that stand for windows of their own: a
    // press on them is not MainWindow's.
    void setOwnPanes(std::vector<QPointer<QWidget>> panes) { panes_ = std::move(panes); }
    ~CanvasController() override;

    // The layer list's look: 75 x 25 text rows, white, in `font` (that of
    // MainWindow's label 标签EX3), scrolled by whole rows. Run by
    // MainWindow's creation.
    static void setUpLayerList(IconList* layerList, const QFont& font);

    // The embedded pictures: the notice placed by the first asset click of
    // a run, and the picture of the rotation handle.
    static const QByteArray& noticePicture();
    static const QByteArray& rotateHandlePicture();

    CanvasWindow* canvasWindow() const;
    CartoonBox* box() const;

    // What an asset click places: a face, a body, or a gallery picture.
    enum class AssetKind { Face, Body, Gallery };
    // Creates one picture object at (20, 20); returns its id.
    int PlaceAsset(AssetKind kind);
    // Places a picture of the user's own (pasted or dropped) like a face,
    // scaled down when big, and selects it; returns its id, 0 for a null
    // picture. It goes into the body's next free face slot when there is
    // one; else a dropped one is centred on `centre` (box coordinates), where
    // it was dropped.
    int PlaceOwnPicture(const QImage& picture, std::optional<QPoint> centre = std::nullopt);
    // The same for a moving GIF's bytes; 0 when it is refused.
    int PlaceOwnMovingPicture(const QByteArray& gif, std::optional<QPoint> centre = std::nullopt);
    void faceItemClicked(int item);
    // A face made elsewhere (the face window), placed as a click on a face
    // tile places one: MainWindow's press clears the selection first.
    void placeFace(const QByteArray& picture);
    void bodyItemClicked(int item);
    void layerListClicked(int item);
    // The handler of an object press (0 for empty area).
    void SelectObject(int id);
    void TrackHandleOwner(int id);
    void ShowHandleDots(bool show);
    void PlaceHandleDots(int id);
    void RefreshLayerList();
    // Destroys every picture but the first placed in the run and the one
    // the last body click put a body on.
    void DeleteAllPictures();
    // After the pictures changed under the canvas (an undo or redo): the
    // layers listed anew, and the picture that was selected selected again,
    // with its dots, where it still exists.
    void showRestoredPictures();
    // The handle dots, in the order of their places; the second is the
    // rotation handle.
    const std::array<int, 8>& handleDots() const { return dots_; }

    // Binds the arrow and bracket keys to `id` at the nudge slider's step.
    void BindKeys(int id);
    // Zooms SelectedObjectId to z per-mille on both axes around its centre.
    void ZoomKeepingCentre(int z);

    // The canvas's picture as a scene JSON, as "复制场景" copies it: each
    // picture by its asset id where its bytes are those of a file of the
    // asset folders, else by its bytes; a GIF when something moves.
    QByteArray sceneJson() const;
    // What happens around a scene's opening, on the UI thread: `before`
    // right before the scene replaces the canvas's picture, `after` with the
    // number of pictures placed, or why it could not be opened (then
    // nothing changed and `before` did not run).
    struct SceneShowing {
        std::function<void()> before;
        std::function<void(const SceneResult<int>&)> after;
    };
    // Opens a scene JSON as the canvas's picture in place of its pictures
    // and captions; files it names are taken from `folder` when relative.
    // Its files are read and its faces cut out of their photos on a worker
    // while the window goes on; the scene then replaces the picture whole,
    // in one turn of the event loop (one step of undo), and sceneSettled
    // follows `showing.after`. A later call supersedes one still under way;
    // nothing comes once the controller is gone.
    void openScene(const QByteArray& json, const std::filesystem::path& folder, SceneShowing showing = {});

    // The clipboard routine a gallery-mode click hands its picture to; set
    // by the application (nothing is copied while it is empty).
    std::function<void(const QByteArray&)> copyPictureToClipboard;

signals:
    // A scene that openScene was asked for was shown (true) or refused.
    void sceneSettled(bool opened);
    // For the caption overlay, which stops with the canvas:
    // a left press in the box (hide the caption handles, clear the
    // highlights, stop the timer);
    void boxPressed();
    // a left release on MainWindow (clear the highlights, stop the timer);
    void mainWindowReleased();
    // a change of the nudge slider (hide the caption handles).
    void nudgeSliderChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CanvasState& s_;
    const AssetState& assets_;
    const CanvasControls& c_;
    const AssetControls& lists_;
    std::vector<QPointer<QWidget>> panes_;
    QPointer<QWidget> mainWindow_;
    CanvasWindow* canvas_;
    CartoonBox* box_;
    std::array<int, 8> dots_{};
    bool mainWindowLeftDown_ = false;

    // Face slots: the body placed last from the body list, its slots, and
    // what it showed when they were learnt (an undo may have put another
    // picture there since).
    struct ShownBody {
        int id = 0;
        std::vector<SlotTrack> faceSlots;
        qint64 picture = 0;
    };
    ShownBody body_;
    // Each body's slots, learnt once per picture file.
    std::map<std::string, std::vector<SlotTrack>> slotsByFile_;
    // The body on the canvas with slots, or null.
    const ShownBody* bodyWithSlots() const;
    // Takes picture `id` (just shown from `file`) as the body, and fits the
    // faces that held the old body's slots to the new one's, in order.
    void takeAsBody(int id, const std::string& file);
    // The first slot of the body that no face holds; -1 when none is free.
    int freeSlot() const;
    // Fits picture `id` to slot `slot` of the body.
    void fitToSlot(int id, int slot);
    // A face click that slots take: placed into the next free slot, or put
    // in place of the target face in its slot when every slot is held.
    // False when today's rule places it.
    bool placeInSlot(const QByteArray& picture);

    // Scenes openScene was asked for; only the latest is shown.
    unsigned scenesAsked_ = 0;
    // Set to give up the scene whose pictures a worker is reading.
    std::shared_ptr<std::atomic<bool>> sceneGivenUp_;
    // Shows a scene whose pictures are ready; gives how many were placed.
    int showScene(const PreparedScene& prepared);

    void setUpCanvas();
    // A new picture object at (20, 20), counted and listed as placed.
    int createPictureObject();
    // Shows a placed picture of the user's own no bigger than a face (about
    // `centre` when given) and selects it; returns the id.
    int showOwnPicture(int id, std::optional<QPoint> centre);
    void wire();
    void assetClicked(QByteArray& current, const QByteArray& picture, AssetKind kind, bool galleryBranch);
    bool isMainWindowPart(QWidget* w) const;
    // The centre of the object's rendered picture, cut toward zero.
    QPoint objectCentre(int id) const;

    // Press and release rules, and the manipulation handlers.
    void onMainWindowLeftPressed();
    void onMainWindowLeftReleased();
    void onBoxLeftPressed(int x, int y);
    void onObjectRightPressed(int id);
    void onPointerMoved(int x, int y, int pressedId);
    void onObjectLeftReleased(int id);
    void onObjectPositionChanged(int id);
    void onWheel(int delta);
    void onStripLeftReleased();
    void onSliderChanged();
};
