#pragma once

#include "Composer.h"
#include "OutputPath.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A stream of scenes made as fast as two cores allow, finished in the order
// they came: the caller's thread paints each scene while two threads encode
// the ones before it, and `finish` is called for each in input order, one
// at a time (so that a later scene naming the same file wins).
class BatchComposer {
public:
    // One scene on its way out: the caller's `target`, then its bytes or
    // the error that stopped it.
    struct Finished {
        Scene scene;
        OutputTarget target;
        QByteArray bytes;
        QString note;  // how it was cut to fit its cap, if it was
        std::optional<ComposeError> error;
    };
    using Finish = std::function<void(Finished&)>;

    BatchComposer(const Composer& composer, Finish finish);
    ~BatchComposer();  // closes
    BatchComposer(const BatchComposer&) = delete;
    BatchComposer& operator=(const BatchComposer&) = delete;

    // Paints the scene on this thread and queues it for encoding; waits
    // while a few scenes are unfinished.
    void add(Scene scene, const PictureSource& pictures, OutputTarget target);
    // A scene refused before it could be made, answered in its turn.
    void refuse(ComposeError error);
    // Waits until every scene is finished.
    void close();

private:
    struct Job {
        Finished out;
        QImage picture;
        bool encoded = false;
    };
    static constexpr size_t kWaiting = 6;

    void queue(std::shared_ptr<Job> job);
    void run();

    const Composer& composer_;
    Finish finish_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::shared_ptr<Job>> unfinished_;  // in input order
    std::deque<std::shared_ptr<Job>> unencoded_;
    bool closed_ = false;
    bool finishing_ = false;  // one thread at a time finishes
    std::array<std::thread, 2> threads_;
};
