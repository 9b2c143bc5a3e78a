#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/service/netidentity/stores.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class StoresTest : public TempHomeTest {
protected:
    void SetUp() override { QDir().mkpath(userDataDir()); }
};

}  // namespace

// Threads change their own transfer entries and save after each change. The
// file is written from the list under its lock, so the last write holds every
// thread's last change; a write from a copy taken earlier could land last
// and lose another thread's change.
TEST_F(StoresTest, TransferFileKeepsEveryThreadsLastChange) {
    constexpr int kThreads = 4, kChanges = 60;
    TransferStore store;
    store.load();
    std::vector<TransferRecord> list;
    for (int k = 0; k < kThreads; ++k) {
        TransferRecord t(true);
        t.setTransferId("t" + std::to_string(k));
        list.push_back(t);
    }
    store.replace(list);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&store, k] {
            for (int i = 1; i <= kChanges; ++i) store.setNumber("t" + std::to_string(k), i);
        });
    for (auto& t : threads) t.join();

    TransferStore reloaded;
    reloaded.load();
    const std::vector<TransferRecord> saved = reloaded.snapshot();
    ASSERT_EQ(saved.size(), static_cast<size_t>(kThreads));
    for (const TransferRecord& t : saved) EXPECT_EQ(t.extraNumber1(), kChanges) << t.transferId();
    EXPECT_FALSE(reloaded.hasRunning());
}

// The peer-session side lists the shares while the owner grants a user every
// share and takes the grant back again: each listing sees the grant on all
// shares or on none, never half done.
TEST_F(StoresTest, ShareListingsSeeAGrantWholeOrNotAtAll) {
    constexpr int kShares = 5, kRounds = 40;
    ShareStore store;
    store.load();
    std::vector<ShareFile> shares;
    for (int i = 0; i < kShares; ++i) {
        const QString folder = home.path() + "/share" + QString::number(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        DV_Files file;
        file.setPath(toLocal(folder));
        ShareFile s;
        s.setOwner("me@x.cn");
        s.setFile(file);
        shares.push_back(s);
    }
    ASSERT_TRUE(store.replaceAll(shares));

    std::atomic<bool> running{true};
    std::atomic<int> halfDone{0}, listings{0};
    std::thread reader([&] {
        while (running) {
            int granted = 0;
            const std::vector<ShareFile> now = store.current();
            for (const ShareFile& s : now)
                for (const FilePermission& p : s.permissions())
                    if (p.who() == "guest@x.cn") ++granted;
            if (now.size() != static_cast<size_t>(kShares) || (granted != 0 && granted != kShares)) ++halfDone;
            ++listings;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        store.with([](std::vector<ShareFile>& items) {
            for (ShareFile& s : items) {
                FilePermission p;
                p.setWho("guest@x.cn");
                s.permissions().push_back(p);
                std::this_thread::yield();
            }
        });
        EXPECT_TRUE(store.hasPermission("me@x.cn", store.snapshot()[0].file().path(), "guest@x.cn"));
        store.removePermission("me@x.cn", "guest@x.cn");
    }
    running = false;
    reader.join();
    EXPECT_EQ(halfDone.load(), 0);
    EXPECT_GT(listings.load(), 0);

    ShareStore reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.current().size(), static_cast<size_t>(kShares));
    EXPECT_FALSE(reloaded.hasPermission("me@x.cn", shares[0].file().path(), "guest@x.cn"));
}
