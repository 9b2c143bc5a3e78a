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

}  // namespace
