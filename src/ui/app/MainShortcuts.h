#pragma once

#include <QObject>
#include <QPointer>

struct MainWindowControls;
class QWidget;
class UndoHistory;

// The keys of MainWindow: Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo,
// Ctrl+S saves and copies (as "保存并复制"), Ctrl+C copies the composed
// picture without saving, Ctrl+V places the clipboard's picture as a new
// picture (or opens the scene JSON it holds as the canvas's picture). While a text field has the keyboard none of them acts: there
// they keep their text meaning. A press anywhere on MainWindow outside a
// text field (a caption on the canvas included) takes the keyboard from a
// text field, so that Delete, the arrows and the bracket keys act on the
// canvas again.
class MainShortcuts : public QObject {
    Q_OBJECT
public:
    MainShortcuts(const MainWindowControls& controls, UndoHistory& history, QWidget* mainWindow);

    void undo();
    void redo();
    void saveAndCopy();
    void copyPicture();
    void pastePicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const MainWindowControls& c_;
    UndoHistory& history_;
    QPointer<QWidget> mainWindow_;
};

