#include "canvas/CanvasCommands.h"

#include "canvas/CanvasControls.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasState.h"
#include "canvas/HandleOverlay.h"
#include "canvas/CartoonBox.h"
#include "platform/skin/SkinButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

constexpr int kNoSelectionMessageMs = 500;

// One layer up or down; layers have no bounds and may go negative.
void shiftLayer(CartoonBox* box, int id, int by) { box->setLayer(id, box->layer(id) + by); }

}  // namespace

CanvasCommands::CanvasCommands(CanvasState& state, const CanvasControls& controls, Notifier notify, QWidget* mainWindow)
    : QObject(mainWindow), s_(state), c_(controls), notify_(std::move(notify)), mainWindow_(mainWindow) {
    setUpMenu();

    CartoonBox* box = c_.canvasController->box();
    connect(box, &CartoonBox::objectRightReleased, this,
            [this](int, QPoint globalPos) { s_.CanvasMenu.popup(globalPos); });
    connect(box, &CartoonBox::keyPressed, this, &CanvasCommands::keyPressed);
    connect(c_.clearCanvasButton, &QPushButton::clicked, this, [this] { c_.canvasController->DeleteAllPictures(); });
    if (mainWindow) mainWindow->installEventFilter(this);

    // The overlay stops with the canvas.
    HandleOverlay* overlay = c_.handleOverlay;
    CanvasController* canvas = c_.canvasController;
    if (overlay) {
        connect(canvas, &CanvasController::boxPressed, overlay, &HandleOverlay::stopForBoxPress);
        connect(canvas, &CanvasController::mainWindowReleased, overlay, &HandleOverlay::stopForMainWindowRelease);
        connect(canvas, &CanvasController::nudgeSliderChanged, overlay, &HandleOverlay::hideForSliderChange);
    }
}

CanvasCommands::~CanvasCommands() {
    // The menu lives in the program-wide state, which may outlive us, and
    // its items call us.
    s_.CanvasMenu.clear();
}

void CanvasCommands::setUpMenu() {
    PopupMenu& menu = s_.CanvasMenu;
    menu.clear();
    menu.setSkin(0xff000000, 0xff606060, 25);
    // From the top; a row without text is a separator.
    const struct {
        Command command;
        const char* text;
    } items[] = {
        {Command::LayerUp, "上移一层"},
        {Command::LayerDown, "下移一层"},
        {{}, nullptr},
        {Command::Delete, "删除"},
        {Command::DeleteAll, "全部删除"},
        {Command::SaveAndCopy, "保存并复制"},
        {Command::CopyScene, "复制场景"},
        {Command::MirrorLeftRight, "左右镜像"},
        {Command::MirrorUpDown, "上下镜像"},
        {Command::UndoMirror, "撤销镜像"},
        {{}, nullptr},
        {Command::Undo, "撤销"},
        {Command::Redo, "重做"},
    };
    for (const auto& i : items) {
        if (!i.text) {
            menu.addSeparator(u("分割线"));
            continue;
        }
        menu.addItem(u(i.text), [this, c = i.command] { runCommand(c); });
    }
}

void CanvasCommands::runCommand(Command command) {
    CartoonBox* box = c_.canvasController->box();
    const int owner = s_.HandleOwnerId;
    switch (command) {
    case Command::LayerUp:
        shiftLayer(box, owner, +1);
        break;
    case Command::LayerDown:
        shiftLayer(box, owner, -1);
        break;
    case Command::Delete:
        deleteSelected();
        break;
    case Command::DeleteAll:
        c_.canvasController->DeleteAllPictures();
        break;
    case Command::SaveAndCopy:
        if (saveAndCopy) saveAndCopy();
        break;
    case Command::CopyScene:
        // As text: a bot or mugsmith-compose takes it as it is.
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c_.canvasController->sceneJson()));
        break;
    case Command::MirrorLeftRight:
        box->setFlip(owner, Flip::LeftRight);
        break;
    case Command::MirrorUpDown:
        box->setFlip(owner, Flip::UpDown);
        break;
    case Command::UndoMirror:
        box->setFlip(owner, Flip::None);
        break;
    case Command::Undo:
        if (undo) undo();
        break;
    case Command::Redo:
        if (redo) redo();
        break;
    }
}

void CanvasCommands::deleteSelected() {
    CanvasController* canvas = c_.canvasController;
    canvas->ShowHandleDots(false);
    const int id = s_.SelectedObjectId;
    if (canvas->box()->kindOf(id) == ObjectKind::CaptionMark) return;
    if (id == 0) {
        if (notify_) notify_(kNoSelectionMessageMs, QString(), QString(), u("请选择图层再删除"));
        return;
    }
    // SelectedObjectId keeps naming the destroyed object until the next
    // press clears it, so a second Delete finds nothing and says nothing.
    canvas->box()->destroyObject(id);
    canvas->RefreshLayerList();
}

void CanvasCommands::keyPressed(int key) {
    CartoonBox* box = c_.canvasController->box();
    const int id = s_.SelectedObjectId;
    switch (key) {
    case Qt::Key_PageUp:
        shiftLayer(box, id, +1);
        break;
    case Qt::Key_PageDown:
        shiftLayer(box, id, -1);
        break;
    case Qt::Key_Delete:
        deleteSelected();
        break;
    default:
        break;
    }
}

bool CanvasCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        // A key typed into the box comes on to MainWindow when the box leaves
        // it; the box has reported it already.
        if (mainWindow_->focusWidget() != c_.canvasController->box()) keyPressed(e->key());
    }
    return QObject::eventFilter(watched, event);
}
