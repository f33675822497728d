#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace service {

// Asset thumbnails as made (PNG bytes), by the asset's id and content and
// the side asked for, within a bound in bytes (what each entry really
// holds, its key included); the least recently used go first. Used from
// any thread.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t bytes) : limit_(bytes) {}
    // Bytes: the thumbnails' share of the memory budget as set now.
    ThumbnailCache();

    using Key = std::pair<std::string, int>;
    std::optional<std::string> find(const Key& key);
    // Keeps `png` under `key`, pushing out the least recently used as it
    // needs; one larger than the whole cache is not kept.
    void keep(const Key& key, const std::string& png);
    // What the entries hold.
    std::size_t bytes() const;

private:
    struct Entry {
        Key key;
        std::string png;
    };
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::map<Key, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;

    static std::size_t chargeOf(const Key& key, const std::string& png);
};

}  // namespace service
