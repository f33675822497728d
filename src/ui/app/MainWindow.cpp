#include "app/MainWindow.h"

#include "app/AppState.h"
#include "app/Application.h"
#include "app/MessageWindow.h"
#include "assets/AssetBrowsers.h"
#include "assets/Galleries.h"
#include "app/MainShortcuts.h"
#include "app/PictureDrops.h"
#include "app/UndoGestures.h"
#include "canvas/CanvasCommands.h"
#include "captions/CaptionLookMenu.h"
#include "composition/UndoHistory.h"
#include "canvas/CanvasController.h"
#include "canvas/CartoonBox.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "captions/CaptionColorPanel.h"
#include "captions/CaptionDesign.h"
#include "captions/CaptionEditing.h"
#include "captions/CaptionPresets.h"
#include "composition/Composition.h"
#include "export/SaveAndCopy.h"
#include "export/SavePicture.h"
#include "faces/FaceWindow.h"
#include "online/Endpoints.h"
#include "online/NoticeWindow.h"
#include "online/OnlineContext.h"
#include "online/Presence.h"
#include "online/SettingsWindow.h"
#include "platform/DesktopLinks.h"
#include "platform/Ini.h"
#include "platform/skin/IconList.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinArt.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"
#include "platform/skin/WindowDrag.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

using skin::place;

void openUrl(const std::string& url) { openLink(url, ShowMessage); }

}  // namespace

MainWindow::MainWindow(AppState& state, const Endpoints& endpoints, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), state_(state), endpoints_(endpoints),
      composition_(new Composition(this)) {
    setObjectName("MainWindow");
    setWindowTitle(u("Mugsmithv3.0"));
    setFixedSize(kSize);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanel);
    setPalette(pal);

    createControls();
    runCreationSequence();
}

MainWindow::~MainWindow() {
    // About to be destroyed: the user goes offline (waits at most about 2 s).
    reportOffline(endpoints_);
}

void MainWindow::createControls() {
    c_.skinCorner = place(new PictureBox(this), "窗口EX1", 0, 1, 48, 48);
    c_.topStrip = place(new PictureBox(this), "图片框EX1", 0, 0, 1110, 56);
    c_.topStrip->setStretch(true);
    c_.topStrip->setPicture(skinart::titleStrip(1110, 56, u("Mugsmith")));
    c_.skinCorner->lower();

    c_.joinGroupButton = place(new SkinButton(this), "按钮EX4", 240, 1, 144, 57);
    c_.joinGroupButton->setPicture(skinart::glyphButton("group", 144, 57));
    c_.fontSourceLabel = place(new SkinLabel(this, u("赞")), "标签EX3", 456, 32, 56, 32);
    c_.fontSourceLabel->setFont(skin::yaheiFont(12));
    c_.helpButton = place(new SkinButton(this, u("使用帮助")), "按钮EX2_使用帮助", 830, 5, 66, 56);
    c_.helpButton->setTextOnly(true);
    c_.settingsButton = place(new SkinButton(this), "按钮EX2_设置", 903, 0, 66, 56);
    c_.settingsButton->setPicture(skinart::glyphButton("settings", 66, 56));
    c_.minimiseButton = place(new SkinButton(this), "按钮EX3_最小化", 969, 0, 66, 56);
    c_.minimiseButton->setPicture(skinart::glyphButton("minimise", 66, 56));
    c_.exitButton = place(new SkinButton(this), "按钮EX1_退出", 1034, 0, 66, 56);
    c_.exitButton->setPicture(skinart::glyphButton("close", 66, 56));

    c_.bodyCategoryList = place(new IconList(this), "图标列表框EX1_body类", 0, 56, 78, 585);
    c_.bodyChoiceCombo = place(new SkinComboBox(this), "组合框EX1_身体", 81, 60, 200, 25);
    c_.bodyList = place(new IconList(this), "图标列表框EX1_身体", 82, 90, 200, 550);
    c_.sliderCaption = place(new SkinLabel(this, u("幅度控制：")), "标签EX4", 291, 82, 72, 24);
    c_.nudgeSlider = place(new SkinSlider(this), "滑块条EX1", 352, 82, 342, 24);
    c_.canvasFrame = place(new PictureBox(this), "图片框EX3", 290, 109, 408, 412);
    c_.canvasFrame->setStretch(true);
    c_.canvasFrame->setPicture(skinart::canvasFrame(408, 412));
    c_.layerList = place(new IconList(this), "图标列表框EX1_图层", 709, 113, 76, 393);
    c_.clearCaption1Button = place(new SkinButton(this, u("清空文字")), "按钮EX2", 709, 530, 60, 23);
    c_.clearCaption2Button = place(new SkinButton(this, u("清空文字")), "按钮EX3", 709, 562, 60, 23);
    c_.clearCanvasButton = place(new SkinButton(this, u("清空画板")), "按钮EX5", 709, 598, 60, 23);
    c_.galleryCombo = place(new SkinComboBox(this), "组合框EX1_图库", 790, 61, 116, 25);
    c_.galleryButton = place(new SkinButton(this, u("个人图库")), "按钮EX1", 911, 62, 79, 25);
    c_.faceList = place(new IconList(this), "图标列表框EX1_脸型", 791, 90, 200, 550);
    // The face categories leave room below them for the face window's button.
    c_.faceCategoryList = place(new IconList(this), "图标列表框EX1_face类", 998, 56, 106, 553);
    // Inside the window with room to spare, under the categories' visible part.
    c_.faceWindowButton = place(new SkinButton(this, u("照片做脸")), "按钮EX_照片做脸", 1000, 613, 92, 25);
    c_.bottomStrip = place(new PictureBox(this), "图片框EX2", -8, 641, 1110, 26);
    c_.bottomStrip->setStretch(true);
    c_.bottomStrip->setPicture(skinart::bottomStrip(1110, 26));
    c_.siteLinkLeft = place(new SkinLabel(this), "标签EX1", 0, 641, 192, 25);
    c_.siteLinkLeft->setCursor(Qt::PointingHandCursor);
    c_.onlineLabel = place(new SkinLabel(this, u("共有：0 人在斗图")), "标签EX5_在线人数", 203, 643, 117, 23);
    c_.onlineLabel->hide();
    c_.siteLinkRight = place(new SkinLabel(this), "标签EX2", 984, 641, 118, 25);
    c_.siteLinkRight->setCursor(Qt::PointingHandCursor);
    // The links' words lie above the links, so the hover highlight never hides
    // them; they let the mouse through to the link below.
    const std::pair<SkinLabel*, QString> linkWords[] = {{c_.siteLinkLeft, u("访问 Mugsmith 主页")},
                                                        {c_.siteLinkRight, u("官方网站 »")}};
    for (const auto& [link, text] : linkWords) {
        auto* words = new SkinLabel(this, text);
        words->setGeometry(link->geometry().adjusted(10, 0, -10, 0));
        words->setAlignment(Qt::AlignCenter);
        words->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(link, &SkinLabel::mouseEntered, words, [words] { words->setTextColor(QColor(10, 60, 10)); });
        connect(link, &SkinLabel::mouseLeft, words, [words] { words->setTextColor(Qt::white); });
    }

    c_.updateTimer = new QTimer(this);
    c_.updateTimer->setObjectName(u("时钟1"));
    c_.onlineTimer = new QTimer(this);
    c_.onlineTimer->setObjectName(u("时钟2"));

    // Strips lie under the controls that sit on them.
    c_.bottomStrip->lower();
    c_.topStrip->lower();
    topDrag_ = std::make_unique<StripDrag>(c_.topStrip);
    bottomDrag_ = std::make_unique<StripDrag>(c_.bottomStrip);

    connect(c_.minimiseButton, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(c_.exitButton, &QPushButton::clicked, this, [this] { onExitClicked(); });
    connect(c_.helpButton, &SkinButton::mouseEntered, this, [this] { c_.helpButton->setTextColor(QColor(255, 0, 0)); });
    connect(c_.helpButton, &SkinButton::mouseLeft, this, [this] { c_.helpButton->setTextColor(QColor(255, 255, 255)); });
    connect(c_.helpButton, &QPushButton::clicked, this, [this] { openUrl(endpoints_.HelpPageUrl); });
    connect(c_.joinGroupButton, &QPushButton::clicked, this, [this] { openUrl(endpoints_.JoinGroupLink); });
    connect(c_.settingsButton, &QPushButton::clicked, this, [this] { openSettingsWindow(online_); });
    for (SkinLabel* link : {c_.siteLinkLeft, c_.siteLinkRight}) {
        connect(link, &SkinLabel::mouseEntered, link, [link] { link->setHighlight(qRgba(46, 254, 26, 255)); });
        connect(link, &SkinLabel::mouseLeft, link, [link] { link->setHighlight(0); });
        connect(link, &SkinLabel::leftPressed, this, [this] { openUrl(endpoints_.SiteBase); });
    }
}

void MainWindow::runCreationSequence() {
    // The face list shows a face category, not a gallery.
    state_.GalleryMode = FaceListSource::FaceCategory;
    // The online count, now and every 30 s, starts after the first frame.
    online_ = std::make_shared<OnlineContext>(state_, endpoints_, [] { endProgram(); });
    online_->notify = ShowMessage;
    // Picture group, body list and combo box, face list.
    InitialisePictureGroup(state_);
    SetUpBodyList(state_, c_);
    SetUpFaceList(state_, c_);
    // Layer list.
    CanvasController::setUpLayerList(c_.layerList, c_.fontSourceLabel->font());
    // The categories with the first category's pictures, and the common
    // look of the lists, come right after the first frame.
    // Glued panes.
    c_.canvasWindow = new CanvasWindow(*composition_, this);
    c_.canvasController = new CanvasController(state_, state_, c_, c_, this);
    c_.canvasController->copyPictureToClipboard = CopyPictureToClipboard;  // gallery-mode clicks
    // A moving picture beyond its limits says why it was not placed.
    connect(c_.canvasController->box(), &CartoonBox::pictureRefused, this,
            [](const QString& why) { ShowMessage(2500, QString(), QString(), why); });
    putDesignCaptions(*composition_);
    c_.handleOverlay = new HandleOverlay(state_, *composition_, this);
    c_.canvasCommands = new CanvasCommands(state_, c_, ShowMessage, this);
    c_.captionBar = new CaptionBar(this);
    c_.captionColorPanel = new CaptionColorPanel(this);
    c_.canvasController->setOwnPanes({c_.canvasWindow, c_.handleOverlay, c_.captionBar, c_.captionColorPanel});
    // Each pane lies above the one it belongs to, as an owned window does.
    c_.canvasWindow->raise();
    c_.handleOverlay->raise();
    c_.captionBar->raise();
    c_.captionColorPanel->raise();
    placeGluedWindows();
    saveAndCopy_ = std::make_unique<SaveAndCopy>(state_, c_, c_.captionBar, *composition_, ShowMessage);
    saveAndCopy_->bindSaveButton();
    c_.canvasCommands->saveAndCopy = [this] { saveAndCopy_->run(); };  // the menu's "保存并复制"
    // The gallery combo box looks like the body combo box (same skin class).
    // config.ini with [up] up = "y" when missing.
    ensureConfigIni();
    // Caption presets.
    loadCaptionPresets();
    c_.captionEditor =
        new CaptionEditor(state_, c_, c_.handleOverlay, [this] { OpenGalleryFolder(state_, c_, ShowMessage); });
    new CaptionLookMenu(c_.handleOverlay);  // a right press on a caption: outline and fit
    // Undo starts from the picture as it is now, after the set-up.
    c_.undoHistory = new UndoHistory(*composition_, UndoHistory::kDefaultLimit, this);
    new UndoGestures(*c_.undoHistory, c_);
    c_.shortcuts = new MainShortcuts(c_, *c_.undoHistory, this);
    c_.pictureDrops = new PictureDrops(state_, c_);
    // The face window: a saved face shows in the face list, a placed one
    // lands on the canvas as a face click.
    new FaceWindowButton(c_.faceWindowButton, state_,
                         FaceWindowHooks{[this] { return state_.FaceCategories; },
                                         [this](const std::string& category, bool) {
                                             ShowFaceCategory(state_, c_, category);
                                         },
                                         [this](const QByteArray& png) { c_.canvasController->placeFace(png); }},
                         ShowMessage);
    // Gallery combo box.
    SetUpGalleries(state_, c_, ShowMessage);
    // NoticeWindow, also after the first frame.
}

void MainWindow::runAfterFirstFrame() {
    // The online count is a worker's request, the pictures wait for their
    // decoding and the notice is a window of its own: the first frame of
    // MainWindow needs none of them, so they come once it is on the screen.
    emit firstFrameShown();
    startOnlineCount(online_, c_.onlineLabel, c_.onlineTimer);
    FillBodyCategories(state_, c_);
    FillFaceCategories(state_, c_);
    GiveListsCommonLook(c_);
    openNoticeWindow(online_, this, c_.updateTimer);
}

bool MainWindow::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Paint && !firstFramePainted_) {
        firstFramePainted_ = true;
        // Queued: the frame being painted reaches the screen first.
        QTimer::singleShot(0, this, [this] { runAfterFirstFrame(); });
    }
    return handled;
}

void MainWindow::placeGluedWindows() {
    // The panes are children of MainWindow, so they keep these places on
    // every move of the window by themselves.
    c_.canvasWindow->move(kCanvasOffset);
    c_.captionBar->move(kCaptionBarOffset);
    c_.captionColorPanel->move(kCaptionBarOffset);
    c_.handleOverlay->move(kCanvasOffset);
}

void MainWindow::ensureConfigIni() {
    std::error_code ec;
    if (!std::filesystem::exists(state_.configIni(), ec)) {
        // Fails quietly when the folder config is missing; it is never made.
        ini::writeKey(state_.configIni(), "up", "up", "y");
    }
    // Settings that will not be kept are said once, here; the box stays
    // until it is closed.
    const QString file = QString::fromStdString(state_.configIni().string());
    switch (ini::fileState(state_.configIni())) {
        case ini::FileState::ReadOnly:
            ShowMessage(0, QStringLiteral("确定"), QString(),
                        QStringLiteral("设置文件 %1 不能写入：本次改动的设置不会保存。").arg(file));
            break;
        case ini::FileState::TooLarge:
            ShowMessage(0, QStringLiteral("确定"), QString(),
                        QStringLiteral("设置文件 %1 超过 1 MB：只读取了前 1 MB（到其中最后一个完整的行），"
                                       "其后的内容被略过，设置也不会写回这个文件。")
                            .arg(file));
            break;
        case ini::FileState::Fine: break;
    }
}

void MainWindow::loadCaptionPresets() {
    const auto folder = state_.RunDirectory / "config";
    for (const auto& piece : loadPresetFile(folder / "word1.txt", ShowMessage)) {
        c_.captionBar->caption1Combo()->insertItemAt(c_.captionBar->caption1Combo()->count() + 1,
                                                     QString::fromStdString(piece));
    }
    for (const auto& piece : loadPresetFile(folder / "word2.txt", ShowMessage)) {
        c_.captionBar->caption2Combo()->insertItemAt(c_.captionBar->caption2Combo()->count() + 1,
                                                     QString::fromStdString(piece));
    }
}

void MainWindow::onExitClicked() {
    SaveListChoices(state_, c_);
    emit exitRequested();
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    placeGluedWindows();
}

void MainWindow::mousePressEvent(QMouseEvent* e) { QWidget::mousePressEvent(e); }

void MainWindow::mouseReleaseEvent(QMouseEvent* e) { QWidget::mouseReleaseEvent(e); }

void MainWindow::keyPressEvent(QKeyEvent* e) { QWidget::keyPressEvent(e); }
