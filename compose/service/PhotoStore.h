#pragma once

#include "platform/Limits.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace service {

// Photos sent once (to find their faces) and kept for a while, so that the
// faces cut out of them can be asked for by the photo's id instead of the
// photo itself on every change. The id is the SHA-256 of the photo's bytes
// in hex: a client that lost it, or a server that forgot the photo, sends
// the photo again and gets the same id. Bounded in photos, bytes and time;
// the least recently used go first. Used from any thread.
class PhotoStore {
public:
    struct Limits {
        std::size_t photos = kMaxKeptPhotos;
        std::size_t bytes = static_cast<std::size_t>(kMaxKeptPhotoBytes);
        std::chrono::seconds keep{kKeptPhotoSeconds};  // since the photo was last used
    };
    using Clock = std::chrono::steady_clock;

    explicit PhotoStore(Limits limits) : limits_(limits) {}
    PhotoStore() : PhotoStore(Limits{}) {}

    // Keeps `photo` (a photo larger than the whole store is not kept) and
    // returns its id.
    std::string keep(const QByteArray& photo, Clock::time_point now = Clock::now());
    // The photo of `id`, if still kept; using it keeps it longer.
    std::optional<QByteArray> find(const std::string& id, Clock::time_point now = Clock::now());

    static std::string idOf(const QByteArray& photo);
    std::size_t size() const;

private:
    struct Kept {
        std::string id;
        QByteArray photo;
        Clock::time_point used;
    };
    const Limits limits_;
    mutable std::mutex mutex_;
    std::list<Kept> kept_;  // most recently used first
    std::size_t bytes_ = 0;

    void dropOld(Clock::time_point now);
    // The photo kept under `id`, marked used at `now`; null when none is.
    Kept* touch(const std::string& id, Clock::time_point now);
};

}  // namespace service
