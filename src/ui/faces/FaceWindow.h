#pragma once

#include "faces/FaceCut.h"
#include "faces/FaceLook.h"
#include "faces/FaceWindowSettings.h"
#include "faces/Photo.h"
#include "platform/Notifier.h"
#include "platform/ProgramFolder.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CutoutView;
class PhotoView;
class QAbstractButton;
class QButtonGroup;
class QMimeData;
class QTimer;
class SkinButton;
class SkinCheckBox;
class SkinComboBox;
class SkinLabel;
class SkinSlider;

// What the face window asks of the rest of the program.
struct FaceWindowHooks {
    // The face categories, for the category list.
    std::function<std::vector<std::string>()> categories;
    // A face was saved into `category` (made now when `isNew`).
    std::function<void(const std::string& category, bool isNew)> saved;
    // Places the face (PNG bytes) on the canvas as a face click does.
    std::function<void(const QByteArray& png)> place;
};

// The face window "照片做脸": a photo in (dropped, pasted, opened), its faces
// found on a worker, one picked or boxed by hand, cut out with a soft ellipse
// and a brush, turned, styled, and kept in a face category or placed on the
// canvas.
class FaceWindow : public QWidget {
    Q_OBJECT
public:
    FaceWindow(const ProgramFolder& folder, FaceWindowHooks hooks, Notifier notify);
    ~FaceWindow() override;

    // A photo to work on; what an older photo finds later is dropped.
    void openPhoto(const QByteArray& bytes);
    void openPhotoFile(const std::filesystem::path& path);
    // Image data, or a picture file, carried by a drop or the clipboard;
    // false when it carries neither.
    bool openFrom(const QMimeData* data);
    void openWithDialog();

    // The face as it would be saved now (null without one).
    QImage face() const { return face_; }
    const std::vector<QRect>& faces() const { return faces_; }
    int pickedFace() const { return picked_; }
    const FaceCut& cut() const { return cut_; }
    FaceLook look() const;
    bool busy() const { return busy_; }
    // How many results of older photos came after a newer photo was asked for, and were dropped.
    int droppedResults() const { return dropped_; }

    PhotoView* photoView() const { return photoView_; }
    CutoutView* cutoutView() const { return cutoutView_; }
    SkinLabel* statusLabel() const { return status_; }

signals:
    // A photo's faces arrived (or its problem did).
    void photoDone();

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    ProgramFolder folder_;
    FaceWindowHooks hooks_;
    Notifier notify_;
    FaceWindowSettings settings_;

    PhotoView* photoView_;
    CutoutView* cutoutView_;
    SkinLabel* status_;
    QButtonGroup* styles_;
    QButtonGroup* brushModes_;
    SkinSlider* levels_;
    SkinSlider* threshold_;
    SkinCheckBox* autoThreshold_;
    SkinSlider* brightness_;
    SkinSlider* contrast_;
    SkinSlider* gamma_;
    SkinSlider* margin_;
    SkinSlider* feather_;
    SkinSlider* angle_;
    SkinSlider* zoom_;
    SkinSlider* brush_;
    SkinComboBox* category_;
    SkinButton* save_;
    SkinButton* place_;

    Photo photo_;
    std::unique_ptr<FaceCutter> cutter_;
    std::vector<QRect> faces_;
    int picked_ = -1;
    FaceCut cut_;
    QImage face_;
    // Each photo asked for gets a number; only the last one's result counts.
    int generation_ = 0;
    bool busy_ = false;
    int dropped_ = 0;
    bool renderQueued_ = false;
    QTimer* settingsWrite_ = nullptr;
    bool stroking_ = false;

    void createControls();
    // A labelled slider at `value`; a double-click sets it to `reset`.
    SkinSlider* sliderRow(const char* name, const char* caption, int left, int top, int width, int low, int high,
                          int value, int reset, std::function<QString(int)> shown = {});
    void startWork(std::function<PhotoLoad()> load);
    void photoArrived(int generation, PhotoLoad load, std::vector<QRect> faces);
    void pickFace(int index);
    void scheduleRender();
    void render();
    void lookChanged();
    void shapeChanged();
    void undoStroke();
    void saveFace();
    void placeFace();
    void fillCategories();
    void rememberSettings();
    void showStatus(const QString& text);
};

// The button under the face categories: a click opens the face window (or
// raises it), a photo dropped on it opens the window with that photo.
class FaceWindowButton : public QObject {
    Q_OBJECT
public:
    FaceWindowButton(QWidget* button, const ProgramFolder& folder, FaceWindowHooks hooks, Notifier notify);
    FaceWindow* open();
    FaceWindow* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProgramFolder folder_;
    FaceWindowHooks hooks_;
    Notifier notify_;
    QPointer<FaceWindow> window_;
};
