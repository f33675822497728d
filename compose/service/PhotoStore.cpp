/*
 * Keeps photos in memory under a hash of their bytes, in a list that runs from the most to the
 * least recently used. Keeping and finding both take the lock, drop what has expired, then look
 * the id up, which moves a hit to the front. Room is made from the back, and the byte total
 * changes with each entry added or dropped.
 */
#include "PhotoStore.h"

#include "composition/MemoryBudget.h"

#include <QCryptographicHash>

namespace service {

PhotoStore::PhotoStore()
    : PhotoStore(Limits{kMaxKeptPhotos, static_cast<std::size_t>(memory::shareOf(memory::Share::KeptPhotos)),
                        std::chrono::seconds(kKeptPhotoSeconds)}) {}

std::string PhotoStore::idOf(const QByteArray& photo) {
    return QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string PhotoStore::keep(const QByteArray& photo, Clock::time_point now) {
    std::string id = idOf(photo);
    const std::lock_guard lock(mutex_);
    dropOld(now);
    // A photo already kept is only marked used, so it is never charged twice.
    if (touch(id, now)) return id;
    const std::size_t charge = chargeOf(static_cast<std::size_t>(photo.size()));
    // The id is returned even though nothing is kept, so a later find may miss. This check also
    // lets the eviction below end: an emptied store always has room for the photo.
    if (!fits(static_cast<std::size_t>(photo.size()))) return id;
    while (!kept_.empty() && (kept_.size() >= limits_.photos || bytes_ + charge > limits_.bytes)) dropLast();
    kept_.push_front({id, QByteArray(photo.constData(), photo.size()), now});
    bytes_ += charge;
    return id;
}

std::optional<QByteArray> PhotoStore::find(const std::string& id, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    dropOld(now);
    if (const Kept* kept = touch(id, now)) return kept->photo;
    return std::nullopt;
}

std::size_t PhotoStore::size() const {
    const std::lock_guard lock(mutex_);
    return kept_.size();
}

std::size_t PhotoStore::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

void PhotoStore::dropLast() {
    bytes_ -= chargeOf(static_cast<std::size_t>(kept_.back().photo.size()));
    kept_.pop_back();
}

PhotoStore::Kept* PhotoStore::touch(const std::string& id, Clock::time_point now) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->id != id) continue;
        it->used = now;
        // Splicing relinks the node without copying the photo. The returned pointer is good only
        // while the caller holds the lock.
        kept_.splice(kept_.begin(), kept_, it);
        return &kept_.front();
    }
    return nullptr;
}

void PhotoStore::dropOld(Clock::time_point now) {
    while (!kept_.empty() && now - kept_.back().used > limits_.keep) dropLast();
}

}  // namespace service
