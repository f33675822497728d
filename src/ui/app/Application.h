#pragma once

#include "app/AppState.h"
#include "online/Endpoints.h"

#include <QPointer>

#include <filesystem>
#include <memory>

class MainWindow;
class QApplication;

// Start and end of the program: the shared state, the start workers and
// MainWindow.
class Application {
public:
    // The shared state takes its start values; the endpoints are read from
    // config.ini's [site] section.
    explicit Application(const std::filesystem::path& runDirectory);
    // Runs ExitCleanup.
    ~Application();

    // Start order: MainWindow with its creation sequence run to its end,
    // shown; the presence worker once MainWindow's first frame is on the
    // screen.
    void start();
    MainWindow* mainWindow() const;
    AppState& state() { return state_; }
    const Endpoints& endpoints() const { return endpoints_; }

private:
    AppState state_;
    Endpoints endpoints_;
    QPointer<MainWindow> mainWindow_;

    // Frees the shared state's memory, the picture group and the canvas menu.
    void ExitCleanup();
};

// The process's QApplication. Where Qt's scaling (QT_SCALE_FACTOR, or the
// screen's own) would make MainWindow bigger than the primary screen's free
// area, the application is made again with a smaller factor at which the
// window fits, down to natural size, so that its title strip and its
// buttons stay on the screen.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv);

// What the process sets up once its QApplication exists, before Application:
// the floating-point environment, the picture reader's memory limit, Qt's
// own texts in Chinese, colour emoji first among the fonts' substitutes and
// the dispatcher that hands worker results to the UI thread. The program and
// the start-up benchmark both start through it.
void prepareProcess(QApplication& qapp);

// Ends the program with exit code 0: leaves every running event loop, after
// which RunUntilEnd finishes the process. Callable from any handler on the UI
// thread, also from inside a wait.
void endProgram();

// Runs the event loop until endProgram, then the end: MainWindow is destroyed
// (its about-to-be-destroyed handler runs), late worker results are shut
// out, the picture on the clipboard is handed to the clipboard keeper where
// no clipboard manager takes it (keepClipboardAfterEnd), ExitCleanup runs, Qt
// shuts down and the process exits with code 0.
// Workers still running, also ones blocked on a server, are cut off.
[[noreturn]] void RunUntilEnd(std::unique_ptr<Application> app, std::unique_ptr<QApplication> qapp);
