#pragma once

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>

struct MainWindowControls;

// The canvas kept on disk as it changes, so that a run that ends without
// closing (a crash, a kill) loses no picture: its scene JSON is written a
// moment after the last change (whole or not at all), removed when the
// program ends as it should, and offered back ("恢复上次的画板？") at the next
// start when it is still there. Made by the application once MainWindow
// exists; a child of it.
//
// Copies of the program started on one program folder share that file: the
// copy that holds the lock beside it (canvas-scene.lock, taken with flock
// and let go by the system when the copy ends, however it ends) keeps the
// canvas; any other copy neither writes, offers nor removes it.
class CanvasRecovery : public QObject {
    Q_OBJECT
public:
    // Asks the user a yes-or-no question; true for yes.
    using Ask = std::function<bool(const QString& question)>;
    static constexpr int kQuietMs = 1000;

    CanvasRecovery(const MainWindowControls& controls, std::filesystem::path file, Ask ask, QObject* parent);
    // The program ends as it should: nothing is left to offer.
    ~CanvasRecovery() override;

    // Offers the scene a run left behind, if there is one: taken, it opens
    // as the canvas's picture (and stays kept); declined, it goes.
    void offer();
    // Whether this copy keeps the canvas (it holds the lock).
    bool keeping() const { return lock_ >= 0; }

private:
    const MainWindowControls& c_;
    std::filesystem::path file_;
    Ask ask_;
    QTimer quiet_;
    int lock_ = -1;

    void write();
};

// Asks with a message box over `parent`.
CanvasRecovery::Ask askWithMessageBox(QWidget* parent);
