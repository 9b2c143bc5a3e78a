/*
 * Races sixteen threads into the first call for a singleton and checks that one object is built
 * and handed out finished. The constructor counts its runs and sets its field last, so a double or
 * early hand-out shows in the numbers.
 */
#include "app/core/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::atomic<int> constructions{0};

class Racer : public MMSCMibSingleton<Racer> {
    friend class MMSCMibSingleton<Racer>;
    Racer() {
        ++constructions;
        // Widen the window in which a second constructor could start.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready = 42;
    }

public:
    int ready = 0;
};

TEST(Singleton, SixteenRacingThreadsConstructOnce) {
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<Racer*> seen(kThreads, nullptr);
    std::vector<int> values(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            --waiting;
            // Spins until the last thread has counted itself in, so all calls start nearly
            // together.
            while (waiting.load() > 0) {
            }
            seen[i] = Racer::instance();
            // A half-built object would still give 0 here.
            values[i] = seen[i]->ready;  // fully built when handed out
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(constructions.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(values[i], 42);
    }
    EXPECT_EQ(Racer::instance(), seen[0]);
    EXPECT_EQ(constructions.load(), 1);
}

}  // namespace
