#pragma once

#include "app/AppState.h"
#include "online/Endpoints.h"

#include <QPointer>

#include <filesystem>
#include <memory>

class MainWindow;

// Start and end of the program: the shared state, the start workers and
// MainWindow. The end goes through one routine with exit code 0.
class Application {
public:
    explicit Application(const std::filesystem::path& runDirectory);
    ~Application();

    // Start order: presence worker, then MainWindow with its creation.
    void start();
    MainWindow* mainWindow() const { return mainWindow_; }
    AppState& state() { return state_; }
    const Endpoints& endpoints() const { return endpoints_; }

    // Frees the shared state's memory; run once at the end.
    void ExitCleanup();

private:
    AppState state_;
    Endpoints endpoints_;
    QPointer<MainWindow> mainWindow_;
};

// Ends the program with exit code 0 once the event loop has returned.
void EndProgram();
