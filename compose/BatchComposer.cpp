/*
 * Makes scenes into encoded pictures as a pipeline. The calling thread loads and paints, then
 * queues a job on two lists under one mutex: one hands work to the encoding threads, the other
 * keeps input order. Whichever worker finds the oldest job encoded passes it, and any encoded ones
 * right behind it, to the callback with the mutex released.
 */
#include "BatchComposer.h"

#include <malloc.h>

BatchComposer::BatchComposer(const Composer& composer, Finish finish)
    : composer_(composer), finish_(std::move(finish)) {
    // Each scene paints into a fresh canvas, freed once encoded. Kept in the
    // heap rather than handed back to the system, the memory of one is
    // reused by the next instead of being faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    for (auto& t : threads_) t = std::thread([this] { run(); });
}

BatchComposer::~BatchComposer() { close(); }

void BatchComposer::add(Scene scene, const PictureSource& pictures, OutputTarget target) {
    auto job = std::make_shared<Job>();
    job->out.target = std::move(target);
    const SceneResult<ScenePictures> loaded = composer_.loadPictures(scene, pictures);
    if (Composer::moves(scene, loaded)) {
        // Its frames are painted and encoded here, captions and all.
        SceneResult<QByteArray> bytes = composer_.encodeMoving(scene, loaded, &job->out.note);
        if (bytes) job->out.bytes = std::move(bytes).value();
        else job->out.error = bytes.error();
    } else {
        SceneResult<QImage> picture = composer_.paintPictures(scene, loaded, true);
        if (picture) {
            job->picture = std::move(picture).value();
            // QImage shares its pixels until written to, so painting captions here leaves the
            // composer's kept canvas without them.
            Composer::paintCaptions(job->picture, scene);
        } else {
            job->out.error = picture.error();
        }
    }
    job->out.scene = std::move(scene);
    queue(std::move(job));
}

// Queued like a painted scene so that it keeps its place; the error makes the workers skip
// encoding.
void BatchComposer::refuse(ComposeError error) {
    auto job = std::make_shared<Job>();
    job->out.error = std::move(error);
    queue(std::move(job));
}

void BatchComposer::queue(std::shared_ptr<Job> job) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return unfinished_.size() < kWaiting; });
    unfinished_.push_back(job);
    unencoded_.push_back(std::move(job));
    ready_.notify_one();
}

void BatchComposer::close() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or a worker about to sleep could miss the wake-up and never be
        // joined.
        closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void BatchComposer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return closed_ || !unencoded_.empty(); });
        // Reached empty only once closed, so queued jobs are still encoded first.
        if (unencoded_.empty()) return;
        const std::shared_ptr<Job> job = unencoded_.front();
        unencoded_.pop_front();
        lock.unlock();
        if (!job->out.error && job->out.bytes.isEmpty()) {
            SceneResult<QByteArray> bytes = Composer::encode(job->picture, job->out.scene);
            // Frees the pixels now, as the job may wait long for its turn.
            job->picture = QImage();
            if (bytes) job->out.bytes = std::move(bytes).value();
            else job->out.error = bytes.error();
        }
        lock.lock();
        job->encoded = true;
        if (finishing_) continue;  // that thread finishes this one too, in turn
        finishing_ = true;
        // If job 2 is encoded before job 1, its worker stops here; the one that encodes job 1 then
        // finishes both.
        while (!unfinished_.empty() && unfinished_.front()->encoded) {
            const std::shared_ptr<Job> next = unfinished_.front();
            unfinished_.pop_front();
            room_.notify_one();
            lock.unlock();
            finish_(next->out);
            lock.lock();
        }
        finishing_ = false;
    }
}
