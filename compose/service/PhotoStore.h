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
// the photo again and gets the same id. Bounded in photos, bytes (what each
// kept photo really holds, its entry included) and time; the least recently
// used go first. Used from any thread.
class PhotoStore {
public:
    struct Limits {
        std::size_t photos = kMaxKeptPhotos;
        std::size_t bytes = 0;
        std::chrono::seconds keep{kKeptPhotoSeconds};  // since the photo was last used
    };
    using Clock = std::chrono::steady_clock;

    explicit PhotoStore(Limits limits) : limits_(limits) {}
    // Bytes: the kept photos' share of the memory budget as set now.
    PhotoStore();

    // Whether a photo of `bytes` could be kept at all.
    bool fits(std::size_t bytes) const { return chargeOf(bytes) <= limits_.bytes && limits_.photos > 0; }
    std::size_t capacityBytes() const { return limits_.bytes; }
    // Keeps a copy of `photo` of its own (so `photo` may view a request's
    // buffer) unless it does not fit, and returns its id.
    std::string keep(const QByteArray& photo, Clock::time_point now = Clock::now());
    // The photo of `id`, if still kept; using it keeps it longer.
    std::optional<QByteArray> find(const std::string& id, Clock::time_point now = Clock::now());

    static std::string idOf(const QByteArray& photo);
    std::size_t size() const;
    // What the kept photos hold, entries included.
    std::size_t bytes() const;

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

    // What keeping a photo of `bytes` holds: its bytes, its id and its entry.
    static std::size_t chargeOf(std::size_t bytes) { return bytes + sizeof(Kept) + 64; }
    void dropLast();
    void dropOld(Clock::time_point now);
    // The photo kept under `id`, marked used at `now`; null when none is.
    Kept* touch(const std::string& id, Clock::time_point now);
};

}  // namespace service
