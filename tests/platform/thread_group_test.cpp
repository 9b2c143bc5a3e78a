// Threads with one owner: ended threads are joined as the group goes on,
// and a join of all waits for the ones still running.

#include "platform/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

bool eventually(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(ThreadGroup, JoinAllWaitsForRunningBodiesAndTheGroupGoesOnAfterwards) {
    platform::ThreadGroup group;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    ASSERT_TRUE(group.start([&] { ++ran; }));
    ASSERT_TRUE(group.start([&ran, released] {
        released.wait();
        ++ran;
    }));
    // The first ends by itself; only the held one still counts.
    ASSERT_TRUE(eventually([&] { return group.count() == 1; }));

    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        group.joinAll();
        joined = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(joined.load()) << "joinAll returned while a body still ran";
    release.set_value();
    joiner.join();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(group.count(), 0u);

    ASSERT_TRUE(group.start([&] { ++ran; }));
    group.joinAll();
    EXPECT_EQ(ran.load(), 3);
}

// What a body holds is let go before its thread counts as ended, so an owner
// that sees the count drop may free what the body used.
TEST(ThreadGroup, ABodysCapturesAreGoneWhenItCountsAsEnded) {
    platform::ThreadGroup group;
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(group.start([held = std::move(held)] { (void)*held; }));
    ASSERT_TRUE(eventually([&] { return group.count() == 0; }));
    EXPECT_TRUE(watch.expired());
}

// A stop must not hang on a body blocked in a wait that only its wake ends,
// and must not leave a slow body running either: it reports the body that
// missed the grace period and joins it all the same.
TEST(ThreadGroup, StopWakesBlockedBodiesAndJoinsTheLateOnes) {
    platform::ThreadGroup group;
    auto woken = std::make_shared<std::promise<void>>();
    std::shared_future<void> wake = woken->get_future().share();
    std::atomic<bool> slowEnded{false};
    ASSERT_TRUE(group.start([wake] { wake.wait(); }, [woken] { woken->set_value(); }));
    ASSERT_TRUE(group.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slowEnded = true;
    }));
    ASSERT_EQ(group.count(), 2u);
    EXPECT_EQ(group.stop(std::chrono::milliseconds(50)), 1u);
    EXPECT_TRUE(slowEnded.load());
    EXPECT_EQ(group.count(), 0u);

    // A stop lets the group go on; a close does not.
    ASSERT_TRUE(group.start([] {}));
    group.close();
    EXPECT_TRUE(group.closed());
    EXPECT_FALSE(group.start([] {}));
    EXPECT_EQ(group.count(), 0u);
}

}  // namespace
