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

private:
    const MainWindowControls& c_;
    std::filesystem::path file_;
    Ask ask_;
    QTimer quiet_;

    void write();
};

// Asks with a message box over `parent`.
CanvasRecovery::Ask askWithMessageBox(QWidget* parent);
