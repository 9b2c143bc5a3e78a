/*
 * Pins how icon requests are reduced to keys and how the process-wide cache fetches once per key.
 * The key rules are checked first, then fetches are counted through the shared instance, and last
 * eight threads must all get the same pointer.
 */
#include "app/core/iconcache.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <thread>
#include <vector>

TEST(IconCache, FileTypesShareOneIconPerExtension) {
    EXPECT_NE(IconCache::keyFor("readme", 1), IconCache::keyFor("notes.txt", 1));
    EXPECT_EQ(IconCache::keyFor("a/b.c/readme", 1), "c/readme");  // split at every "."
    EXPECT_EQ(IconCache::keyFor("x.txt", 1), "txt");
    EXPECT_EQ(IconCache::keyFor("dir", 2), IconCache::keyFor("other", 5));
    EXPECT_TRUE(IconCache::keyFor("", 1).isEmpty());

    IconCache* cache = IconCache::instance();
    QPixmap out;
    EXPECT_FALSE(cache->shellIcon("", 1, out));
    // The instance outlives this test, so only growth from here counts.
    const int before = cache->fetchedCount();
    ASSERT_TRUE(cache->shellIcon("/tmp/a.orlanetest", 1, out));
    EXPECT_FALSE(out.isNull());
    EXPECT_TRUE(cache->shellIcon("/other/b.orlanetest", 1, out));
    EXPECT_EQ(cache->fetchedCount(), before + 1);
    // Without a dot the key comes from the name itself, hence a second fetch.
    EXPECT_TRUE(cache->shellIcon("/tmp/readme-orlanetest", 1, out));
    EXPECT_EQ(cache->fetchedCount(), before + 2);
}

TEST(IconCache, OneInstanceForAllThreads) {
    std::vector<std::thread> threads;
    std::vector<IconCache*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = IconCache::instance(); });
    for (auto& t : threads)
        t.join();
    for (IconCache* p : seen)
        EXPECT_EQ(p, seen[0]);
}
