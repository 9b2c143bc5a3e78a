#include "app/core/guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Two members that only agree when every change is seen whole.
struct Tally {
    std::vector<int> items;
    long sum = 0;
};

}  // namespace

// Writers change both members under `with`; readers, through `with` and
// `snapshot`, must never see one changed without the other (or a vector
// caught in the middle of growing).
TEST(Guarded, ReadersSeeEveryChangeWhole) {
    Guarded<Tally> tally;
    constexpr int kWriters = 4, kPerWriter = 2000;
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&, r] {
            while (writing) {
                const bool whole =
                    r == 0 ? tally.with([](const Tally& t) {
                        return std::accumulate(t.items.begin(), t.items.end(), 0L) == t.sum;
                    })
                           : [&] {
                                 const Tally copy = tally.snapshot();
                                 return std::accumulate(copy.items.begin(), copy.items.end(), 0L) == copy.sum;
                             }();
                if (!whole) ++torn;
                ++reads;
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 1; i <= kPerWriter; ++i)
                tally.with([&](Tally& t) {
                    t.items.push_back(i + w);
                    std::this_thread::yield();  // a reader would land here without the lock
                    t.sum += i + w;
                });
        });
    for (auto& t : writers) t.join();
    writing = false;
    for (auto& t : readers) t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    const Tally end = tally.snapshot();
    EXPECT_EQ(end.items.size(), static_cast<size_t>(kWriters * kPerWriter));
    EXPECT_EQ(std::accumulate(end.items.begin(), end.items.end(), 0L), end.sum);
}

// Whatever the function returns leaves the lock as a copy: a reference into
// the value cannot outlive the lock.
TEST(Guarded, ResultsLeaveAsCopies) {
    Guarded<std::vector<int>> list(std::vector<int>{1, 2, 3});
    auto ref = [](std::vector<int>& v) -> std::vector<int>& { return v; };
    static_assert(std::is_same_v<decltype(list.with(ref)), std::vector<int>>);
    auto nothing = [](std::vector<int>&) {};
    static_assert(std::is_same_v<decltype(list.with(nothing)), void>);
    std::vector<int> copy = list.with(ref);
    copy.push_back(4);
    EXPECT_EQ(list.snapshot(), (std::vector<int>{1, 2, 3}));
    list.replace({7});
    const Guarded<std::vector<int>>& readOnly = list;
    EXPECT_EQ(readOnly.with([](const std::vector<int>& v) { return v.front(); }), 7);
}
