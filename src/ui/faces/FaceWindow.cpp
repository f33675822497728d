/*
 * Runs the window that turns a photo into a cut-out face, and the button that opens it. Dialog,
 * paste and drop all end in startWork(), which loads the photo and finds faces on a worker;
 * photoArrived() takes the answer back on the UI thread and picks the first face. Picking, sliders
 * and brush strokes only change cut_ or the controls and then call scheduleRender(); render()
 * makes face_ from them, and saving and placing use that last rendered picture. generation_
 * decides which worker answer still counts, and settings are written from the controls.
 */
#include "faces/FaceWindow.h"

#include "faces/CutoutView.h"
#include "faces/FaceFinding.h"
#include "faces/FaceLibrary.h"
#include "faces/FaceRequest.h"
#include "faces/PhotoView.h"
#include "platform/Workers.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"
#include "platform/skin/SkinWindow.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

using skin::place;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const char* const kNoFaceFound = "没找到脸，请框出脸的位置";
const char* const kBoxDrawn = "已框出脸：可调整下面的样式，或再框一张";
const char* const kLookingForFaces = "正在找脸…";
const char* const kNoPhotoYet = "把照片拖到这里，或按 Ctrl+V 粘贴，或点“打开照片”";
constexpr int kMessageMs = 1500;
constexpr int kSettingsWriteMs = 400;

// The gamma slider runs from the smallest gamma to the largest on a
// logarithmic scale with 1.00 in the middle; each step shows, and is, a
// gamma of two decimals, so the middle is exactly 1.00.
constexpr int kGammaSteps = 100;
double gammaOfSlider(int v) {
    // v = 0 gives kMaxGamma to the power 0, which is 1; v = 100 gives kMaxGamma itself and v =
    // -100 its reciprocal, before rounding and clamping.
    const double g = std::pow(FaceLook::kMaxGamma, std::clamp(v, -kGammaSteps, kGammaSteps) / double(kGammaSteps));
    return std::clamp(std::round(g * 100) / 100, FaceLook::kMinGamma, FaceLook::kMaxGamma);
}
int gammaSliderValue(double gamma) {
    const double g = std::clamp(gamma, FaceLook::kMinGamma, FaceLook::kMaxGamma);
    // The inverse of gammaOfSlider: a gamma of 1 has logarithm 0 and lands on step 0, kMaxGamma
    // lands on 100. Other values go to the nearest step, so a gamma between two steps is changed
    // slightly by the round trip.
    return static_cast<int>(std::lround(kGammaSteps * std::log(g) / std::log(FaceLook::kMaxGamma)));
}

// The bytes a drop or the clipboard carries as a photo: encoded image data
// as it came, else the image Qt holds, as PNG. Empty when it has neither.
QByteArray imageBytesIn(const QMimeData* data) {
    // Encoded data is preferred because it reaches the loader just as the source made it; the
    // fallback below has to encode a decoded image again.
    for (const char* format : {"image/jpeg", "image/png", "image/bmp", "image/gif"}) {
        const QByteArray bytes = data->data(QString::fromLatin1(format));
        if (!bytes.isEmpty()) return bytes;
    }
    if (data->hasImage()) return pngBytes(qvariant_cast<QImage>(data->imageData()));
    return {};
}

QString localFileIn(const QMimeData* data) {
    // The first local file wins; when several are dropped the others are ignored, and web
    // addresses are passed over.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

bool carriesPhoto(const QMimeData* data) {
    // Any local file counts here, whatever its type, because a drag has to be answered at once.
    // Whether it really is a photo is found out when the worker loads it.
    return data && (data->hasImage() || !localFileIn(data).isEmpty() || data->hasFormat("image/png") ||
                    data->hasFormat("image/jpeg"));
}

}  // namespace

FaceWindow::FaceWindow(const ProgramFolder& folder, FaceWindowHooks hooks, Notifier notify)
    : QWidget(nullptr, Qt::Window), folder_(folder), hooks_(std::move(hooks)), notify_(std::move(notify)),
      settings_(loadFaceWindowSettings(folder.configIni())) {
    setObjectName("FaceWindow");
    setWindowTitle(u("照片做脸"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    // The positions in createControls are fixed pixels for this size: the right column starts at
    // 548 and is 340 wide, so it ends at 888 and leaves the same 12 pixels as the left margin.
    skin::skinWindow(this, 900, 640);
    // The controls start from settings_, which the initialiser list has already loaded, and
    // fillCategories needs the combo box made here, so this order matters.
    createControls();
    fillCategories();

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!openFrom(data)) showStatus(u("剪贴板里没有图片"));
    });
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] { undoStroke(); });
}

FaceWindow::~FaceWindow() = default;

// Lays out caption, slider and number in one row of the given width. With left 12 and width 520
// the caption takes 12 to 64, the slider 66 to 482 and the number 486 to 532. The name also forms
// the three object names, and render() looks one of them up.
SkinSlider* FaceWindow::sliderRow(const char* name, const char* caption, int left, int top, int width, int low,
                                  int high, int value, int reset, std::function<QString(int)> shown) {
    auto* label = place(new SkinLabel(this, u(caption)), (std::string("标签_") + name).c_str(), left, top, 52, 24);
    label->setFont(skin::yaheiFont(9));
    auto* slider = place(new SkinSlider(this), (std::string("滑块_") + name).c_str(), left + 54, top, width - 104, 24);
    // The range comes before the value, since a slider forces its value into the range it has at
    // that moment.
    slider->setRange(low, high);
    slider->setValue(value);
    // A double-click brings it back to where it starts in a fresh window.
    slider->setResetValue(reset);
    auto* number = place(new SkinLabel(this), (std::string("数值_") + name).c_str(), left + width - 46, top, 46, 24);
    number->setFont(skin::yaheiFont(9));
    if (!shown) shown = [](int v) { return QString::number(v); };
    // The value was set before the connection below exists, so the first text is written by hand.
    number->setText(shown(value));
    connect(slider, &QSlider::valueChanged, number, [number, shown](int v) { number->setText(shown(v)); });
    (void)label;
    return slider;
}

void FaceWindow::createControls() {
    auto* title = place(new SkinLabel(this, u("照片做脸")), "标签_标题", 12, 14, 160, 32);
    title->setFont(skin::yaheiFont(14, true));
    skin::minimiseButton(this, "按钮_最小化", 826, 17);
    skin::closeButton(this, "按钮_关闭", 866, 17);

    // Left: the photo, its status, and the cut's geometry.
    photoView_ = place(new PhotoView(this), "照片", 12, 64, 520, 420);
    photoView_->setHint(u(kNoPhotoYet));
    auto* open = place(new SkinButton(this, u("打开照片")), "按钮_打开照片", 12, 492, 90, 28);
    status_ = place(new SkinLabel(this), "标签_提示", 110, 492, 422, 28);
    status_->setFont(skin::yaheiFont(9));
    // Default settings, used for the reset values: a row starts at the remembered value but resets
    // to the default one.
    const FaceWindowSettings fresh;
    margin_ = sliderRow("边距", "边距", 12, 530, 520, 0, FaceShape::kMaxMargin, settings_.shape.margin,
                        fresh.shape.margin);
    feather_ = sliderRow("羽化", "羽化", 12, 562, 520, 0, FaceShape::kMaxFeather, settings_.shape.feather,
                         fresh.shape.feather);
    // Rotation starts at 0 and is not among the remembered settings; it belongs to the photo at
    // hand, and photoArrived() sets it back to 0.
    angle_ = sliderRow("旋转", "旋转", 12, 594, 520, -45, 45, 0, 0, [](int v) { return QStringLiteral("%1°").arg(v); });

    // Right: the cut-out, its look, the brush, and keeping it.
    cutoutView_ = place(new CutoutView(this), "脸预览", 548, 64, 340, 250);
    zoom_ = sliderRow("缩放", "缩放", 548, 318, 340, 25, 400, 100, 100, [](int v) { return QStringLiteral("%1%").arg(v); });
    styles_ = new QButtonGroup(this);
    const std::pair<FaceStyle, const char*> styleButtons[] = {
        {FaceStyle::Colour, "原色"}, {FaceStyle::Grey, "灰度"}, {FaceStyle::Levels, "色阶"}, {FaceStyle::Ink, "墨线"}};
    int x = 548;
    for (const auto& [style, text] : styleButtons) {
        auto* b = place(new SkinButton(this, u(text)), (std::string("按钮_") + text).c_str(), x, 348, 80, 26);
        b->setCheckable(true);
        b->setChecked(style == settings_.look.style);
        // The colour is set by hand here because the handler that recolours toggled buttons is
        // connected further down.
        b->setTextColor(b->isChecked() ? QColor(255, 200, 0) : QColor(Qt::white));
        // The style's own number serves as the button's id, which look() casts back to a
        // FaceStyle.
        styles_->addButton(b, static_cast<int>(style));
        x += 87;
    }
    levels_ = sliderRow("色阶", "色阶数", 548, 380, 340, FaceLook::kMinLevels, FaceLook::kMaxLevels, settings_.look.levels,
                        fresh.look.levels);
    threshold_ = sliderRow("阈值", "阈值", 548, 408, 280, 0, 255, settings_.thresholdShown, settings_.thresholdShown);
    autoThreshold_ = place(new SkinCheckBox(this, u("自动")), "选择框_自动阈值", 834, 408, 56, 24);
    // A look without a threshold means the automatic one; look() keeps the same convention by
    // leaving it unset while this box is checked.
    autoThreshold_->setChecked(!settings_.look.threshold);
    brightness_ = sliderRow("亮度", "亮度", 548, 436, 340, -100, 100, settings_.look.brightness, fresh.look.brightness);
    contrast_ = sliderRow("对比度", "对比度", 548, 464, 340, -100, 100, settings_.look.contrast, fresh.look.contrast);
    gamma_ = sliderRow("伽马", "伽马", 548, 492, 340, -kGammaSteps, kGammaSteps, gammaSliderValue(settings_.look.gamma),
                       gammaSliderValue(fresh.look.gamma),
                       [](int v) { return QString::number(gammaOfSlider(v), 'f', 2); });
    brush_ = sliderRow("画笔", "画笔", 548, 520, 220, FaceWindowSettings::kMinBrush, FaceWindowSettings::kMaxBrush,
                       settings_.brush, fresh.brush);
    brushModes_ = new QButtonGroup(this);
    auto* erase = place(new SkinButton(this, u("擦除")), "按钮_擦除", 772, 520, 56, 24);
    auto* restore = place(new SkinButton(this, u("恢复")), "按钮_恢复", 832, 520, 56, 24);
    for (auto* b : {erase, restore}) {
        b->setCheckable(true);
        // The order of adding matters: the stroke handler tells the two modes apart by 恢复 being
        // the last button of the group.
        brushModes_->addButton(b);
    }
    erase->setChecked(true);
    erase->setTextColor(QColor(255, 200, 0));
    category_ = place(new SkinComboBox(this), "组合框_脸库", 548, 556, 190, 28);
    save_ = place(new SkinButton(this, u("保存到脸库")), "按钮_保存到脸库", 746, 556, 142, 28);
    place_ = place(new SkinButton(this, u("放到画板")), "按钮_放到画板", 548, 594, 340, 30);

    connect(open, &QPushButton::clicked, this, [this] { openWithDialog(); });
    connect(photoView_, &PhotoView::facePicked, this, [this](int index) { pickFace(index); });
    connect(photoView_, &PhotoView::boxDrawn, this, [this](QRect box) {
        // A drawn box joins the found faces as the last one: after two found faces it gets index
        // 2, and it can be picked again later like them.
        faces_.push_back(box);
        pickFace(static_cast<int>(faces_.size()) - 1);
        // The box is the face now: "no face found" no longer holds.
        showStatus(u(kBoxDrawn));
    });
    for (QButtonGroup* group : {styles_, brushModes_}) {
        // An exclusive group reports both the button going off and the one coming on, so this one
        // handler restores white on the first and highlights the second.
        connect(group, &QButtonGroup::buttonToggled, this, [](QAbstractButton* b, bool on) {
            static_cast<SkinButton*>(b)->setTextColor(on ? QColor(255, 200, 0) : QColor(Qt::white));
        });
    }
    connect(styles_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        // A change of style arrives twice, once for each button involved; only the one switched on
        // is acted upon.
        if (on) lookChanged();
    });
    for (SkinSlider* s : {levels_, brightness_, contrast_, gamma_})
        connect(s, &QSlider::valueChanged, this, [this] { lookChanged(); });
    // Moving the threshold by hand (mouse, wheel or keys) ends the automatic one.
    connect(threshold_, &QAbstractSlider::actionTriggered, this, [this] { autoThreshold_->setChecked(false); });
    connect(threshold_, &QSlider::valueChanged, this, [this] { lookChanged(); });
    // The threshold's own start is the automatic one.
    connect(threshold_, &SkinSlider::reset, this, [this] { autoThreshold_->setChecked(true); });
    connect(autoThreshold_, &QCheckBox::toggled, this, [this] { lookChanged(); });
    for (SkinSlider* s : {margin_, feather_, angle_}) connect(s, &QSlider::valueChanged, this, [this] { shapeChanged(); });
    // The slider counts in percent, so its range of 25 to 400 becomes a zoom of 0.25 to 4.0, which
    // lies inside the view's own limits.
    connect(zoom_, &QSlider::valueChanged, this, [this](int v) { cutoutView_->setZoom(v / 100.0); });
    connect(brush_, &QSlider::valueChanged, this, [this](int v) { cutoutView_->setBrushRadius(v); });
    // The brush slider got its value before the connection above was made, so the view is told the
    // starting radius directly.
    cutoutView_->setBrushRadius(brush_->value());
    connect(cutoutView_, &CutoutView::strokeStarted, this, [this](QPointF at) {
        if (!cutter_ || picked_ < 0) return;
        // Strokes are kept in the photo's coordinates, not the cut-out's, so they stay on the same
        // spot of the photo when margin or rotation changes the geometry.
        const QTransform toPhoto = cutter_->geometry().toFace().inverted();
        // The square root of the determinant is the length scale from photo to cut-out. If the
        // cut-out is twice as large, the determinant is 4 and s is 2, so a brush of 10 cut-out
        // pixels is stored as a radius of 5 in the photo.
        const double s = std::sqrt(std::abs(cutter_->geometry().toFace().determinant()));
        // The first value is true for 擦除 and false for 恢复.
        cut_.strokes.push_back({brushModes_->checkedButton() != brushModes_->buttons().back(),
                                brush_->value() / s, {toPhoto.map(at)}});
        stroking_ = true;
        scheduleRender();
    });
    connect(cutoutView_, &CutoutView::strokeMoved, this, [this](QPointF at) {
        // stroking_ is set only by a start that was accepted, so a drag begun without a picked
        // face adds no points.
        if (!stroking_ || cut_.strokes.empty() || !cutter_) return;
        cut_.strokes.back().points.push_back(cutter_->geometry().toFace().inverted().map(at));
        scheduleRender();
    });
    connect(cutoutView_, &CutoutView::strokeEnded, this, [this] { stroking_ = false; });
    // Changed settings are written a moment after the last change, so a
    // crash loses none of them and a dragged slider writes once.
    settingsWrite_ = new QTimer(this);
    settingsWrite_->setSingleShot(true);
    settingsWrite_->setInterval(kSettingsWriteMs);
    connect(settingsWrite_, &QTimer::timeout, this, [this] { rememberSettings(); });
    // Starting a running timer begins its wait again, so a slider being dragged keeps putting the
    // write off until it rests for kSettingsWriteMs.
    const auto changed = [this] { settingsWrite_->start(); };
    for (SkinSlider* s : {levels_, threshold_, brightness_, contrast_, gamma_, margin_, feather_, brush_})
        connect(s, &QSlider::valueChanged, this, changed);
    connect(styles_, &QButtonGroup::idToggled, this, changed);
    connect(autoThreshold_, &QCheckBox::toggled, this, changed);
    connect(save_, &QPushButton::clicked, this, [this] { saveFace(); });
    connect(place_, &QPushButton::clicked, this, [this] { placeFace(); });
    // Sets the enabled state of the style-dependent controls for the first time and queues a
    // render, which disables saving and placing as long as there is no face.
    lookChanged();
}

FaceLook FaceWindow::look() const {
    FaceLook look;
    // checkedId() is -1 when no button is checked; the lower bound of 0 keeps that from being cast
    // to a style.
    look.style = static_cast<FaceStyle>(std::max(0, styles_->checkedId()));
    look.levels = levels_->value();
    if (!autoThreshold_->isChecked()) look.threshold = threshold_->value();
    look.brightness = brightness_->value();
    look.contrast = contrast_->value();
    look.gamma = gammaOfSlider(gamma_->value());
    return look;
}

void FaceWindow::lookChanged() {
    const FaceStyle style = look().style;
    // Levels and threshold act in one style each, so their controls can be used only there; their
    // values survive a change of style.
    levels_->setEnabled(style == FaceStyle::Levels);
    threshold_->setEnabled(style == FaceStyle::Ink);
    autoThreshold_->setEnabled(style == FaceStyle::Ink);
    scheduleRender();
}

void FaceWindow::shapeChanged() {
    // Copies all three values whichever slider moved. pickFace() also comes through here, which is
    // how the remembered margin and feather reach cut_ without a slider being touched.
    cut_.shape.margin = margin_->value();
    cut_.shape.feather = feather_->value();
    cut_.shape.angle = angle_->value();
    scheduleRender();
}

void FaceWindow::showStatus(const QString& text) { status_->setText(text); }

// ---- photos in -------------------------------------------------------------

void FaceWindow::openPhoto(const QByteArray& bytes) {
    startWork([bytes] { return loadPhoto(bytes); });
}

void FaceWindow::openPhotoFile(const std::filesystem::path& path) {
    // Only the path is captured: the file is read on the worker, so a slow disk does not hold up
    // the window. A reading problem is passed on in the same PhotoLoad as a decoding problem.
    startWork([path] {
        const PhotoFile file = readPhotoFile(path);
        if (file.problem != PhotoProblem::None) return PhotoLoad{Photo{}, file.problem};
        return loadPhoto(file.bytes);
    });
}

bool FaceWindow::openFrom(const QMimeData* data) {
    if (!data) return false;
    const QString file = localFileIn(data);
    const QByteArray bytes = imageBytesIn(data);
    // Image data goes before a file address when both are offered. True means that loading was
    // started, not that the photo turned out to be readable; that is reported later by
    // photoArrived().
    if (!bytes.isEmpty()) openPhoto(bytes);
    else if (!file.isEmpty()) openPhotoFile(file.toStdString());
    else return false;
    return true;
}

void FaceWindow::openWithDialog() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString file = QFileDialog::getOpenFileName(this, u("打开照片"), pictures,
                                                      u("图片 (*.jpg *.jpeg *.png *.bmp *.gif);;所有文件 (*)"));
    if (!file.isEmpty()) openPhotoFile(file.toStdString());
}

void FaceWindow::startWork(std::function<PhotoLoad()> load) {
    // Each request takes a new number, and only the answer carrying the latest one is used. If a
    // second photo is asked for while number 1 is loading, answer 1 meets generation_ 2 and is
    // dropped.
    const int generation = ++generation_;
    busy_ = true;
    showStatus(u(kLookingForFaces));
    QPointer<FaceWindow> self(this);
    // The worker must not touch the window, which may be closed meanwhile. It merely carries the
    // guarded pointer along, and the pointer is tested in the posted call, on the thread that owns
    // the window.
    startWorker([self, generation, load = std::move(load)] {
        PhotoLoad photo = load();
        std::vector<QRect> faces;
        if (photo.problem == PhotoProblem::None) faces = findFaces(photo.photo);
        postToUi([self, generation, photo = std::move(photo), faces = std::move(faces)]() mutable {
            if (self) self->photoArrived(generation, std::move(photo), std::move(faces));
        });
    });
}

void FaceWindow::photoArrived(int generation, PhotoLoad load, std::vector<QRect> faces) {
    if (generation != generation_) {  // a newer photo was asked for meanwhile
        ++dropped_;
        return;
    }
    busy_ = false;
    // On failure the previous photo, its faces and the current cut-out stay as they are; only the
    // status and the message change.
    if (load.problem != PhotoProblem::None) {
        const QString why = photoProblemTextZh(load.problem);
        showStatus(why);
        if (notify_) notify_(kMessageMs, QString(), QString(), why);
        emit photoDone();
        return;
    }
    // The cutter was built from photo_, so it is dropped before that photo is replaced and a new
    // one is built afterwards.
    cutter_.reset();
    photo_ = std::move(load.photo);
    cutter_ = std::make_unique<FaceCutter>(photo_);
    faces_ = std::move(faces);
    photoView_->setPhoto(photo_.image, photo_.size);
    // May fire shapeChanged() while the old pick is still in place. That does no harm, since the
    // render it queues runs after this method has finished.
    angle_->setValue(0);
    if (faces_.empty()) {
        // The cutter already exists, so a box drawn by hand can be picked and rendered without
        // loading the photo again.
        picked_ = -1;
        face_ = QImage();
        cutoutView_->setFace(face_);
        photoView_->setFaces(faces_, -1);
        photoView_->setHint(u(kNoFaceFound));
        showStatus(u(kNoFaceFound));
    } else {
        photoView_->setHint(QString());
        showStatus(QStringLiteral("找到 %1 张脸：点一张脸选中它，或拖动框出别处").arg(faces_.size()));
        pickFace(0);
    }
    emit photoDone();
}

// ---- the face ----------------------------------------------------------------

void FaceWindow::pickFace(int index) {
    // Rejects an index outside the list, so callers may pass on what the view reports without
    // checking it.
    if (index < 0 || index >= static_cast<int>(faces_.size())) return;
    picked_ = index;
    cut_.box = faces_[static_cast<size_t>(index)];
    // Strokes belong to the face they were painted on; picking, even the same face again, starts
    // without any.
    cut_.strokes.clear();
    shapeChanged();
    photoView_->setHint(QString());
    photoView_->setFaces(faces_, picked_);
}

void FaceWindow::undoStroke() {
    if (cut_.strokes.empty()) return;
    cut_.strokes.pop_back();
    scheduleRender();
}

void FaceWindow::scheduleRender() {
    if (renderQueued_) return;
    renderQueued_ = true;
    // One render per turn of the event loop, however many values changed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rendering, so that a change made during render() can queue another turn
        // instead of being lost.
        renderQueued_ = false;
        render();
    });
}

void FaceWindow::render() {
    const bool haveFace = cutter_ && picked_ >= 0;
    save_->setEnabled(haveFace);
    place_->setEnabled(haveFace);
    // The buttons above are updated first, because they must also be disabled when there is
    // nothing to render.
    if (!haveFace) return;
    const FaceLook current = look();
    // The copy gives face_ pixels of its own, independent of the image the cutter handed out.
    face_ = cutter_->render(cut_, current).copy();
    if (current.style == FaceStyle::Ink && !current.threshold) {
        // Showing the automatic threshold must not count as a change: unblocked, valueChanged
        // would queue another render and a settings write. Blocking also silences the number
        // beside the slider, which is why its text is set by hand below.
        const QSignalBlocker quiet(threshold_);
        threshold_->setValue(cutter_->usedThreshold());
        // The label is found by the name sliderRow() builds from its first argument, so renaming
        // the threshold row there means changing this lookup too.
        findChild<SkinLabel*>(u("数值_阈值"))->setText(QString::number(cutter_->usedThreshold()));
    }
    cutoutView_->setFace(face_);
}

// ---- keeping it ----------------------------------------------------------------

void FaceWindow::fillCategories() {
    // Kept across the refill, so rebuilding the list does not lose a category name the user has
    // typed.
    const QString typed = category_->text();
    category_->removeAllItems();
    if (hooks_.categories) {
        // Items of this combo box are counted from 1, as the last fallback below also assumes. The
        // text shown is the typed one, else the remembered one, else the first item.
        int k = 1;
        for (const std::string& name : hooks_.categories())
            category_->insertItemAt(k++, QString::fromStdString(name));
    }
    if (!typed.isEmpty()) category_->setText(typed);
    else if (!settings_.category.isEmpty()) category_->setText(settings_.category);
    else if (category_->count() > 0) category_->setText(category_->itemTextAt(1));
}

void FaceWindow::saveFace() {
    if (face_.isNull()) return;
    const QString category = category_->text();
    const SavedFace saved = saveFaceToCategory(folder_, category, face_);
    // An empty path means nothing was written; the reason is in saved.error, and the settings are
    // left unwritten on this way out.
    if (saved.file.empty()) {
        showStatus(saved.error);
        if (notify_) notify_(kMessageMs, QString(), QString(), saved.error);
        return;
    }
    showStatus(QStringLiteral("已保存到“%1”：%2")
                   .arg(category, QString::fromStdString(saved.file.filename().string())));
    // The owner is told before the list is refilled, so it can take in the new category before
    // fillCategories() asks it for the names.
    if (hooks_.saved) hooks_.saved(category.toStdString(), saved.newCategory);
    if (saved.newCategory) fillCategories();
    rememberSettings();
}

void FaceWindow::placeFace() {
    if (face_.isNull() || !hooks_.place) return;
    // The face is handed over as PNG bytes, which keep its transparency.
    hooks_.place(pngBytes(face_));
    showStatus(u("已放到画板"));
    rememberSettings();
}

void FaceWindow::rememberSettings() {
    settings_.look = look();
    // Stored apart from the look, which has no threshold in automatic mode; the slider can then
    // start at the last shown position next time.
    settings_.thresholdShown = threshold_->value();
    settings_.shape.margin = margin_->value();
    settings_.shape.feather = feather_->value();
    settings_.brush = brush_->value();
    settings_.category = category_->text();
    saveFaceWindowSettings(folder_.configIni(), settings_);
}

void FaceWindow::closeEvent(QCloseEvent* e) {
    // The settings are written right here, so a pending delayed write is no longer needed.
    settingsWrite_->stop();
    rememberSettings();
    ++generation_;  // a photo still being read is dropped
    QWidget::closeEvent(e);
}

void FaceWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Leaving the event unaccepted refuses the drag, and no drop follows.
    if (!carriesPhoto(e->mimeData())) return;
    // Copy is forced because the photo is only read; a source offering a move must not remove its
    // file.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void FaceWindow::dropEvent(QDropEvent* e) {
    if (openFrom(e->mimeData())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    }
}

// ---- the button that opens it ---------------------------------------------------

FaceWindowButton::FaceWindowButton(QWidget* button, const ProgramFolder& folder, FaceWindowHooks hooks,
                                   Notifier notify)
    : QObject(button), folder_(folder), hooks_(std::move(hooks)), notify_(std::move(notify)) {
    button->setAcceptDrops(true);
    // Lets this object handle drops for the button without subclassing it. It is the button's
    // child, so the two end together.
    button->installEventFilter(this);
    // A widget that is not a button still takes drops; it just has no click to open the window
    // with.
    if (auto* b = qobject_cast<QAbstractButton*>(button)) connect(b, &QAbstractButton::clicked, this, [this] { open(); });
}

FaceWindow* FaceWindowButton::open() {
    // The window deletes itself on closing, so this test relies on window_ being null after that;
    // while the window is open, the same one is brought to the front.
    if (!window_) {
        window_ = new FaceWindow(folder_, hooks_, notify_);
        window_->show();
    }
    window_->raise();
    window_->activateWindow();
    return window_;
}

bool FaceWindowButton::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::DragEnter) {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // False passes the event on to the button's own handling, as for the event types not dealt
        // with here.
        if (!carriesPhoto(e->mimeData())) return false;
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        // Opens the window before looking at the data, so a drop brings it up even when nothing
        // can be loaded from it.
        if (open()->openFrom(e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        }
        // The drop ends here whether or not a photo was taken from it; the button itself does not
        // see it.
        return true;
    }
    return false;
}
