#pragma once

#include <QObject>
#include <QPointer>

struct MainWindowControls;
class QWidget;
class UndoHistory;

// The keys of MainWindow: Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo,
// Ctrl+S saves and copies (as "保存并复制"), Ctrl+C copies the composed
// picture without saving, Ctrl+V places the clipboard's picture as a new
// picture. While a text field has the keyboard none of them acts: there
// they keep their text meaning.
class MainShortcuts : public QObject {
    Q_OBJECT
public:
    MainShortcuts(const MainWindowControls& controls, UndoHistory& history, QWidget* mainWindow);

    void undo();
    void redo();
    void saveAndCopy();
    void copyPicture();
    void pastePicture();

private:
    const MainWindowControls& c_;
    UndoHistory& history_;
    QPointer<QWidget> mainWindow_;
};

// True while a text field (a line edit, a text edit, an editable combo
// box's field, a spin box) has the keyboard.
bool textFieldHasKeyboard();
