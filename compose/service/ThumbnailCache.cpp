/*
 * Entries sit in a list ordered by use, and a map finds each one's place in it by key. Both change
 * together under one mutex, and the byte count follows every entry added or evicted.
 */
#include "ThumbnailCache.h"

#include "composition/MemoryBudget.h"

namespace service {

ThumbnailCache::ThumbnailCache()
    : ThumbnailCache(static_cast<std::size_t>(memory::shareOf(memory::Share::Thumbnails))) {}

std::size_t ThumbnailCache::chargeOf(const Key& key, const std::string& png) {
    // The entry, its place in the index and the key held by both.
    return png.size() + 2 * key.first.size() + sizeof(Entry) + 64;
}

std::optional<std::string> ThumbnailCache::find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // Relinks the node without copying it, so the iterator kept in the index stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->png;
}

void ThumbnailCache::keep(const Key& key, const std::string& png) {
    const std::size_t charge = chargeOf(key, png);
    if (charge > limit_) return;
    const std::lock_guard lock(mutex_);
    if (index_.count(key)) return;  // made by another request meanwhile
    // With a limit of 100, 90 held and a charge of 30, entries leave from the back until at most
    // 70 remain.
    while (!entries_.empty() && bytes_ + charge > limit_) {
        bytes_ -= chargeOf(entries_.back().key, entries_.back().png);
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
    entries_.push_front({key, png});
    index_.emplace(key, entries_.begin());
    bytes_ += charge;
}

std::size_t ThumbnailCache::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace service
