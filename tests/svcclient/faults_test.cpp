// Faults that independent checks found in the service client: a long
// unframed reply cut to its first burst, and a sign-out that hung while the
// service kept or closed the push channel.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"

TEST(SvcFaults, AnUnframedReplyArrivesWholeUpToTheBuffer) {
    struct Case {
        int sent;      // bytes the service answers with
        int expected;  // bytes the caller gets
    };
    // 23,296 bytes (16 packets) is what the first receive used to give.
    // 23,296 = 16 x 1,456 ends on a packet boundary: whole once nothing more comes.
    const std::vector<Case> cases = {
        {2, 2}, {1456, 1456}, {23296, 23296}, {23297, 23297}, {40000, 40000}, {65535, 65535}, {70000, 65535},
    };
    QStringList args;
    for (const Case& c : cases) args << "--reply" << QString("51=@fill:%1:x").arg(c.sent);
    StandIn standIn(args);
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn, 5000);
    std::vector<char> login(SVC_REPLY_CAPACITY, 0);
    int loginLen = 0;
    ASSERT_EQ(Client_UserLogin("t@x.cn", "pw", "127.0.0.1", login.data(), &loginLen), 0);

    for (const Case& c : cases) {
        std::vector<char> reply(SVC_REPLY_CAPACITY, '#');
        int len = -1;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(Client_getuserinfo("t@x.cn", reply.data(), &len), 0) << c.sent;
        EXPECT_LT(timer.elapsed(), 4000) << c.sent;  // within the time-out, not by it
        EXPECT_EQ(len, c.expected) << c.sent;
        EXPECT_EQ(std::string(reply.data(), static_cast<size_t>(std::max(len, 0))).find_first_not_of('x'),
                  std::string::npos)
            << c.sent;
        if (c.expected < SVC_REPLY_CAPACITY) {
            EXPECT_EQ(reply[c.expected], '\0') << c.sent;
        }
    }
}

TEST(SvcFaults, SignOutReturnsWithinASecondWhateverTheServiceDoesWithTheChannel) {
    // A long heartbeat: the channel's reader waits in its receive for more
    // than a minute unless the sign-out wakes it.
    const std::vector<std::string> modes = {"close", "keep", "drop", "silent"};
    for (const std::string& mode : modes) {
        StandIn standIn({"--heartbeat-ms", "20000", "--on-logout", QString::fromStdString(mode)});
        ASSERT_TRUE(standIn.running());
        useStandIn(standIn, 5000);
        ASSERT_EQ(signIn("a@x.cn", "@C++axcn0"), 0) << mode;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(DBuserlogout("a@x.cn", "", nullptr, nullptr, 0), 0) << mode;
        EXPECT_LT(timer.elapsed(), 1000) << mode;
        // The sign-out reached the service unless it never answers.
        const auto nats = canonical(collect(standIn, 0, 2, 0, 2000), "nat");
        bool loggedOut = false;
        for (const std::string& n : nats) loggedOut = loggedOut || n.rfind("nat logout", 0) == 0;
        EXPECT_TRUE(loggedOut) << mode;
        // A new sign-in works after any of them.
        ASSERT_EQ(signIn("a@x.cn", "@C++axcn0"), 0) << mode;
        timer.restart();
        DBuserlogout("a@x.cn", "", nullptr, nullptr, 0);
        EXPECT_LT(timer.elapsed(), 1000) << mode;
    }
}
