// The service's store of photos sent once: bounded in photos, bytes and time.
#include "PhotoStore.h"

#include <gtest/gtest.h>

namespace {

using service::PhotoStore;
using namespace std::chrono_literals;

QByteArray photoOf(char fill, int bytes) { return QByteArray(bytes, fill); }

TEST(PhotoStore, KeepsByContentAndDropsTheLeastRecentlyUsedBeyondItsLimits) {
    const PhotoStore::Clock::time_point t0{};
    PhotoStore store(PhotoStore::Limits{3, 1000, 60s});
    const std::string a = store.keep(photoOf('a', 100), t0);
    EXPECT_EQ(a, PhotoStore::idOf(photoOf('a', 100)));
    EXPECT_EQ(a.size(), 64u);
    // The same photo again is the same entry.
    EXPECT_EQ(store.keep(photoOf('a', 100), t0), a);
    EXPECT_EQ(store.size(), 1u);
    const std::string b = store.keep(photoOf('b', 100), t0 + 1s);
    const std::string c = store.keep(photoOf('c', 100), t0 + 2s);
    // Using a keeps it: b is now the least recently used and goes for d.
    ASSERT_TRUE(store.find(a, t0 + 3s));
    const std::string d = store.keep(photoOf('d', 100), t0 + 4s);
    EXPECT_FALSE(store.find(b, t0 + 4s));
    for (const auto& id : {a, c, d}) EXPECT_TRUE(store.find(id, t0 + 5s));
    EXPECT_EQ(*store.find(d, t0 + 5s), photoOf('d', 100));

    // Bytes: a big photo pushes out as many as it needs; one larger than
    // the whole store is not kept, and keeps the others.
    store.keep(photoOf('e', 950), t0 + 6s);
    EXPECT_EQ(store.size(), 1u);
    const std::string huge = store.keep(photoOf('f', 1001), t0 + 7s);
    EXPECT_FALSE(store.find(huge, t0 + 7s));
    EXPECT_EQ(store.size(), 1u);

    // Time: a photo unused for longer than the keep is gone.
    EXPECT_TRUE(store.find(PhotoStore::idOf(photoOf('e', 950)), t0 + 66s));
    EXPECT_FALSE(store.find(PhotoStore::idOf(photoOf('e', 950)), t0 + 127s));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_FALSE(store.find("not an id", t0));
}

}  // namespace
