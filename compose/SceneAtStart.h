#pragma once

#include "Composer.h"

#include <atomic>
#include <optional>
#include <thread>

// One scene made by two threads while the process starts. The second sets
// up fontconfig (the slowest part of the first text drawn: it reads every
// configuration file) while the caller starts the application, then loads
// the captions' fonts while the caller decodes the pictures and paints
// them; it then paints the captions over them and encodes the scene. The
// fonts load on the thread that draws with them, as Qt keeps them per
// thread.
//
//     SceneAtStart scene(composer, description);
//     QGuiApplication app(argc, argv);
//     scene.appStarted();
//     ComposedScene made = scene.make(pictures);
class SceneAtStart {
public:
    SceneAtStart(const Composer& composer, const Scene& scene);
    ~SceneAtStart();
    SceneAtStart(const SceneAtStart&) = delete;
    SceneAtStart& operator=(const SceneAtStart&) = delete;

    void appStarted();
    // Decodes and paints the pictures on this thread and waits for the rest.
    ComposedScene make(const PictureSource& pictures);

private:
    const Composer& composer_;
    const Scene scene_;
    const OutputFormat format_;
    QImage canvas_;  // this thread's until picturesPainted_
    // What the helper made of the canvas, or why not.
    QByteArray bytes_;
    std::optional<ComposeError> error_;
    std::atomic<bool> appStarted_{false};
    std::atomic<bool> picturesPainted_{false};
    std::atomic<bool> cancelled_{false};
    std::thread helper_;  // last, so that it starts once the rest exists

    static void release(std::atomic<bool>& flag);
    void captionAndEncode();
};
