#pragma once

#include <QObject>
#include <QPointer>

#include "platform/Notifier.h"

#include <functional>

struct CanvasControls;
struct CanvasState;
class QWidget;

// The commands on whole canvas objects: the context menu CanvasMenu (layer
// up and down, delete, delete all, save and copy, copy the scene, the three
// mirror items, undo and redo),
// Page Up / Page Down / Delete on MainWindow and on the box, and the
// clear-canvas button. Also ties HandleOverlay's stop rules to the canvas.
//
// Menu items act on HandleOwnerId (the picture last selected), the keys on
// SelectedObjectId; delete acts on SelectedObjectId either way.
//
// Made by MainWindow once the canvas controller and the overlay exist.
class CanvasCommands : public QObject {
    Q_OBJECT
public:
    // What the menu's items do; setUpMenu's table gives their order.
    enum class Command {
        LayerUp,
        LayerDown,
        Delete,
        DeleteAll,
        SaveAndCopy,
        CopyScene,
        MirrorLeftRight,
        MirrorUpDown,
        UndoMirror,
        Undo,
        Redo,
    };

    CanvasCommands(CanvasState& state, const CanvasControls& controls, Notifier notify, QWidget* mainWindow);
    ~CanvasCommands() override;

    void runCommand(Command command);
    // A key press on MainWindow or the box (a Qt::Key).
    void keyPressed(int key);
    void deleteSelected();

    // The save routine behind "保存并复制"; nothing happens while it is empty.
    std::function<void()> saveAndCopy;
    // The routines behind "撤销" and "重做"; nothing happens while empty.
    std::function<void()> undo;
    std::function<void()> redo;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CanvasState& s_;
    const CanvasControls& c_;
    Notifier notify_;
    QPointer<QWidget> mainWindow_;

    void setUpMenu();
};
