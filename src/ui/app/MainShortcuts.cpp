/*
 * Binds MainWindow's key combinations to undo, save, copy and paste, and gives the keyboard back
 * to the window when a press lands outside a text field. Both halves rest on the same test of
 * whether a text field has the keyboard: the shortcuts hold back while it is true, and the event
 * filter acts only then. Undo and redo are also handed to the canvas commands, so both routes
 * reach one history.
 */
#include "app/MainShortcuts.h"

#include "app/MainWindow.h"
#include "app/PictureDrops.h"
#include "canvas/CanvasCommands.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "canvas/OwnPictures.h"
#include "composition/Renderer.h"
#include "composition/UndoHistory.h"
#include "export/ClipboardOffer.h"
#include "platform/HeldKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

MainShortcuts::MainShortcuts(const MainWindowControls& controls, UndoHistory& history,
                             QWidget* mainWindow)
    : QObject(mainWindow), c_(controls), history_(history), mainWindow_(mainWindow) {
    const struct {
        QKeySequence keys;
        void (MainShortcuts::*run)();
    } bindings[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Z), &MainShortcuts::undo},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), &MainShortcuts::redo},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &MainShortcuts::redo},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &MainShortcuts::saveAndCopy},
        {QKeySequence(Qt::CTRL | Qt::Key_C), &MainShortcuts::copyPicture},
        {QKeySequence(Qt::CTRL | Qt::Key_V), &MainShortcuts::pastePicture},
    };
    for (const auto& b : bindings) {
        // A text field takes its own keys before a window shortcut sees them
        // (copy, paste, undo); the check covers those it does not.
        auto* shortcut = new QShortcut(b.keys, mainWindow);
        // The method pointer is copied into the lambda because the table is local to the
        // constructor and gone by the time a key is pressed.
        connect(shortcut, &QShortcut::activated, this, [this, run = b.run] {
            if (!HeldKeys::textFieldHasKeyboard()) (this->*run)();
        });
    }
    // Looked at only once, here: the canvas commands must exist before this object is made, or
    // their undo and redo stay unconnected.
    if (c_.canvasCommands) {
        c_.canvasCommands->undo = [this] { undo(); };
        c_.canvasCommands->redo = [this] { redo(); };
    }
    // Presses are seen where they enter MainWindow's window, before the
    // control under the pointer handles them.
    QCoreApplication::instance()->installEventFilter(this);
}

bool MainShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and so sees events of every object on this thread; only
    // presses arriving at MainWindow's native window pass. Their position is therefore in
    // MainWindow's own coordinates, as childAt needs.
    if (event->type() != QEvent::MouseButtonPress || !mainWindow_ ||
        watched != static_cast<QObject*>(mainWindow_->windowHandle()))
        return false;
    if (!HeldKeys::textFieldHasKeyboard()) return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (HeldKeys::isTextField(mainWindow_->childAt(at))) return false;
    // MainWindow takes the keyboard; a control that takes it on a press
    // (a button, a list) still does so next.
    mainWindow_->setFocus(Qt::MouseFocusReason);
    // False in every case: the filter only moves the focus, and the press still goes on to its
    // control.
    return false;
}

void MainShortcuts::undo() { history_.undo(); }

void MainShortcuts::redo() { history_.redo(); }

void MainShortcuts::saveAndCopy() {
    if (c_.canvasCommands) c_.canvasCommands->runCommand(CanvasCommands::Command::SaveAndCopy);
}

void MainShortcuts::copyPicture() { offerPictureOnClipboard(renderComposition(c_.canvasWindow->composition())); }

// The first form that can be read wins: moving picture, still picture, then scene, so a clipboard
// offering several places just one.
void MainShortcuts::pastePicture() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    const QByteArray moving = ownpictures::movingPictureFrom(data);
    if (!moving.isEmpty()) {
        c_.canvasController->PlaceOwnMovingPicture(moving);
        return;
    }
    const DecodedPicture picture = ownpictures::pictureFrom(data);
    if (picture.ok()) {
        c_.canvasController->PlaceOwnPicture(picture.image);
        return;
    }
    if (const std::optional<CarriedScene> scene = sceneIn(data)) {
        openSceneOnCanvas(c_, *scene);
        return;
    }
    // The reason given is the one from the still-picture attempt, the only reader here that
    // returns one.
    refusePicture(picture.problem);
}
