// Many callers at once: every reply must land in its own caller's buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"

TEST(SvcThreads, EightThreadsOfOneHundredRequestsEachGetTheirOwnReplies) {
    // Each thread uses its own request, answered with its own text: a length
    // and a letter that no other thread's reply has.
    const std::vector<int> commands = {51, 39, 41, 66, 36, 54, 33, 72};
    // Thread 0 expects 100 times 'a', thread 1 expects 201 times 'b', and thread 7 expects 807
    // times 'h'. A reply that went astray is thus wrong in both length and letter.
    auto replyOf = [](size_t i) { return std::string(100 * (i + 1) + i, static_cast<char>('a' + i)); };
    QStringList args;
    for (size_t i = 0; i < commands.size(); ++i)
        args << "--reply" << QString("%1=%2").arg(commands[i]).arg(QString::fromStdString(replyOf(i)));
    StandIn standIn(args);
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn, 10000);
    std::vector<char> login(SVC_REPLY_CAPACITY, 0);
    int loginLen = 0;
    ASSERT_EQ(Client_UserLogin("t@x.cn", "pw", "127.0.0.1", login.data(), &loginLen), 0);

    using Call = std::function<int(char*, int*)>;
    // Runs parallel to commands: the call at index i must send the request numbered commands[i],
    // or its reply won't match replyOf(i). Add or reorder entries in both lists together.
    const std::vector<Call> calls = {
        [](char* b, int* l) { return Client_getuserinfo("t@x.cn", b, l); },
        [](char* b, int* l) { return Client_GetUserMsg("t@x.cn", b, l); },
        [](char* b, int* l) { return Client_IsHaveEmail("t@x.cn", b, l); },
        [](char* b, int* l) { return Client_GetUserUndeterminedFriends("t@x.cn", b, l); },
        [](char* b, int* l) { return Client_SelectUserDravinDot("t@x.cn", b, l); },
        [](char* b, int* l) { return Client_UserActiveShareLimits("t@x.cn", b, l); },
        [](char* b, int* l) { return SelectGroupMembers(3, b, l); },  // announced
        [](char* b, int* l) { return Client_GetShares("t@x.cn", b, l, 0); },  // announced
    };

    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < calls.size(); ++t) {
        // t is copied because the loop goes on changing it. The rest can be captured by reference
        // since the threads are joined before those variables go out of scope.
        threads.emplace_back([&, t] {
            const std::string expected = replyOf(t);
            std::vector<char> buf(SVC_REPLY_CAPACITY);
            for (int i = 0; i < 100; ++i) {
                // Refilled each round, so that bytes left from the previous, identical reply can't
                // pass for a new one; the -1 does the same for the length.
                std::fill(buf.begin(), buf.end(), '#');
                int len = -1;
                if (calls[t](buf.data(), &len) != 0) {
                    ++failed;
                    continue;
                }
                // The byte after the reply must be zero; a '#' there would show that the
                // terminator was not written.
                if (len != static_cast<int>(expected.size()) || std::string(buf.data(), expected.size()) != expected ||
                    buf[expected.size()] != '\0')
                    ++wrong;
            }
        });
    }
    // The totals are final only once all threads have ended.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}
