// The service's store of photos sent once (bounded in photos, bytes and
// time) and its thumbnails' cache (bounded in bytes).
#include "PhotoStore.h"
#include "ThumbnailCache.h"

#include <gtest/gtest.h>

namespace {

using service::PhotoStore;
using namespace std::chrono_literals;

QByteArray photoOf(char fill, int bytes) { return QByteArray(bytes, fill); }

TEST(PhotoStore, KeepsByContentAndDropsTheLeastRecentlyUsedBeyondItsLimits) {
    const PhotoStore::Clock::time_point t0{};
    PhotoStore store(PhotoStore::Limits{3, 4000, 60s});
    const std::string a = store.keep(photoOf('a', 100), t0);
    EXPECT_EQ(a, PhotoStore::idOf(photoOf('a', 100)));
    EXPECT_EQ(a.size(), 64u);
    // The same photo again is the same entry.
    EXPECT_EQ(store.keep(photoOf('a', 100), t0), a);
    EXPECT_EQ(store.size(), 1u);
    // Charged for what it holds: its bytes and its entry.
    EXPECT_GT(store.bytes(), 100u);
    const std::string b = store.keep(photoOf('b', 100), t0 + 1s);
    const std::string c = store.keep(photoOf('c', 100), t0 + 2s);
    // Using a keeps it: b is now the least recently used and goes for d.
    ASSERT_TRUE(store.find(a, t0 + 3s));
    const std::string d = store.keep(photoOf('d', 100), t0 + 4s);
    EXPECT_FALSE(store.find(b, t0 + 4s));
    for (const auto& id : {a, c, d}) EXPECT_TRUE(store.find(id, t0 + 5s));
    EXPECT_EQ(*store.find(d, t0 + 5s), photoOf('d', 100));

    // Bytes: a big photo pushes out as many as it needs; one that cannot
    // fit with its entry is not kept, and keeps the others.
    EXPECT_TRUE(store.fits(3700));
    store.keep(photoOf('e', 3700), t0 + 6s);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_LE(store.bytes(), 4000u);
    EXPECT_FALSE(store.fits(3999));
    const std::string huge = store.keep(photoOf('f', 3999), t0 + 7s);
    EXPECT_FALSE(store.find(huge, t0 + 7s));
    EXPECT_EQ(store.size(), 1u);

    // Time: a photo unused for longer than the keep is gone.
    EXPECT_TRUE(store.find(PhotoStore::idOf(photoOf('e', 3700)), t0 + 66s));
    EXPECT_FALSE(store.find(PhotoStore::idOf(photoOf('e', 3700)), t0 + 127s));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.bytes(), 0u);
    EXPECT_FALSE(store.find("not an id", t0));
}

TEST(PhotoStore, KeepsACopyOfAViewedBuffer) {
    // A photo viewing a request's body outlives that body in the store.
    std::string body(500, 'p');
    PhotoStore store(PhotoStore::Limits{3, 4000, 60s});
    const std::string id = store.keep(QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    body.assign(body.size(), 'x');
    const std::optional<QByteArray> kept = store.find(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, QByteArray(500, 'p'));
}

TEST(ThumbnailCache, DropsTheLeastRecentlyUsedToStayWithinItsBytes) {
    // It kept whatever came first and nothing once full: thumbnails of
    // assets listed again, never asked for, held the place of the new ones.
    service::ThumbnailCache cache(3 * 1200);
    const auto key = [](int i) { return service::ThumbnailCache::Key("body/" + std::to_string(i), 64); };
    for (int i = 0; i < 3; ++i) cache.keep(key(i), std::string(1000, char('a' + i)));
    ASSERT_TRUE(cache.find(key(0)));  // used: 1 is now the least recently used
    cache.keep(key(3), std::string(1000, 'd'));
    EXPECT_FALSE(cache.find(key(1)));
    for (const int i : {0, 2, 3}) EXPECT_TRUE(cache.find(key(i))) << i;
    EXPECT_EQ(*cache.find(key(3)), std::string(1000, 'd'));
    EXPECT_LE(cache.bytes(), 3u * 1200);
    EXPECT_GT(cache.bytes(), 3u * 1000);
    // Another side of the same asset is another thumbnail; one larger than
    // the whole cache is not kept and pushes nothing out.
    EXPECT_FALSE(cache.find({"body/0", 32}));
    cache.keep(key(9), std::string(4000, 'z'));
    EXPECT_FALSE(cache.find(key(9)));
    EXPECT_TRUE(cache.find(key(0)));
}

}  // namespace
