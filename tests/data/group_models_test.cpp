// The group, dormitory and authorisation models against the stand-in web
// service, with the message service's group calls and the notices replaced
// by recorders.

#include "app/core/textconv.h"
#include "app/data/auth_datadriver.h"
#include "app/data/dorm_datadriver.h"
#include "model_fixture.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

// The message service sends groups and members as text: a result number, then items, each ended by
// # and split into fields by commas. refreshGroups() reads the groups and then the members of each
// one. The test first checks how replies are cut up, then the fields, then the look-ups over the
// cached groups.
TEST_F(ModelTest, GroupsAndMembersAreReadAsTheServiceSendsThem) {
    // The piece after the last # is dropped, so 1#5,A#6,B# gives groups 5 and 6, while 1#5,T gives
    // none because its item is that last piece. An id that is not a number becomes 0 and the group
    // is kept.
    struct Case {
        const char* reply;
        bool ok;
        std::vector<int> ids;  // of the cache afterwards
    } cases[] = {
        {"1#", true, {}},
        {"1#5,Title,t2,3,4,5,t6,t7,9#", true, {5}},
        {"1#abc,T#", true, {0}},
        {"1#5,T", true, {}},  // the only item is the last piece
        {"1#5,A#6,B#", true, {5, 6}},
        {"-1#", false, {6}},  // refused: the cache stays
        {"", false, {6}},     // no answer: the cache stays
    };
    Group_DataDriver groups;
    // One group is put in beforehand, so that the first reply, a success without items, has
    // something to remove.
    groups.setGroups({PrintGroupInfo()});
    QList<PrintGroupInfo> seed;
    PrintGroupInfo six;
    six.id = 6;
    seed.append(six);
    for (const Case& c : cases) {
        msg.groupsReply = c.reply;
        // The failing cases start from group 6 alone, so a cache that was kept can be told from
        // one that was emptied.
        if (!c.ok) groups.setGroups(seed);
        EXPECT_EQ(groups.refreshGroups(), c.ok) << c.reply;
        std::vector<int> ids;
        groups.groupIds(ids);
        if (c.ids.empty()) {
            QList<PrintGroupInfo> now;
            groups.getGroups(now);
            EXPECT_TRUE(now.isEmpty()) << c.reply;
        } else {
            EXPECT_EQ(ids, c.ids) << c.reply;
        }
    }

    msg.groupsReply = "1#5,Title,t2,3,4,5,t6,t7,9#7,Three,x#";
    // Field 1 is the e-mail, field 2 the machine and field 3 the nick; the tenth is the uid. The
    // second member has an empty machine field, which makes it offline, and its item simply ends
    // after three fields. The third has empty fields in between, which must keep their places for
    // uc to be read as the uid.
    msg.membersReplies[5] = "1#a@x.cn,MACA,nA,h,d,m,1.1.1.1,2.2.2.2,e,ua#b@x.cn,,nB#c@x.cn,MACC,nC,,,,,,,uc#";
    msg.membersReplies[7] = "-2#";
    ASSERT_TRUE(groups.refreshGroups());
    QList<PrintGroupInfo> list;
    groups.getGroups(list);
    ASSERT_EQ(list.size(), 2);
    const PrintGroupInfo& g = list[0];
    EXPECT_EQ(g.title, "Title");
    EXPECT_EQ(g.text2, "t2");
    // The sum of 3, 4 and 5 checks three fields in one line.
    EXPECT_EQ(g.number3 + g.number4 + g.number5, 12);
    EXPECT_EQ(g.text7, "t7");
    EXPECT_EQ(g.state, 9);
    ASSERT_EQ(g.members.size(), 3);
    // Online members first in reverse reply order, then the offline one.
    EXPECT_EQ(g.members[0].email(), "c@x.cn");
    EXPECT_EQ(g.members[1].email(), "a@x.cn");
    EXPECT_EQ(g.members[2].email(), "b@x.cn");
    EXPECT_EQ(g.members[1].mobile(), "m");
    EXPECT_EQ(g.members[1].wlanIp(), "2.2.2.2");
    EXPECT_EQ(g.members[1].uid(), "ua");
    EXPECT_EQ(g.members[2].isOnline(), 0);
    // A member refusal leaves the group without members; three fields keep
    // the rest at their defaults.
    EXPECT_EQ(list[1].title, "Three");
    EXPECT_EQ(list[1].number3, 0);
    EXPECT_TRUE(list[1].members.isEmpty());

    // Look-ups: the first group in list order; an empty machine text
    // matches nobody.
    UserInformation_Model found;
    EXPECT_TRUE(groups.findMember("a@x.cn", found));
    EXPECT_EQ(found.nick(), "nA");
    EXPECT_FALSE(groups.findMember("nobody@x.cn", found));
    QList<UserInformation_Model> byMac;
    groups.findMembersByUidAndMac("ua", "", byMac);
    EXPECT_TRUE(byMac.isEmpty());
    // Part of the machine text is enough, as ACA is found in MACA.
    groups.findMembersByUidAndMac("ua", "ACA", byMac);
    EXPECT_EQ(byMac.size(), 1);
}

// A shop record is taken only with status 200. Status 201, which counts as a success for the
// follow writes, is a failure here.
TEST_F(ModelTest, ShopRecordsAndTheirFailures) {
    Group_DataDriver groups;
    struct Case {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"status":200,"id":3,"shop_name":"店","city":1,"school":2,"alipay":"a","qq":"q","tel":"t","service_area":"s","a4_price":15,"memo":"m"})",
         true},
        {R"({"status":201,"id":3})", false},
        {R"({"status":200,"a4_price":"15"})", false},  // a wrongly typed member fails the record
        {"not json", false},
    };
    for (const Case& c : cases) {
        web.clear();
        web.script("/partner/3", standin::WebReply::json(c.body));
        PrintGroupOperator shop;
        EXPECT_EQ(groups.getShopInfo(3, shop), c.ok) << c.body;
        ASSERT_EQ(web.records().size(), 1u);
        EXPECT_EQ(web.records()[0].target, "/partner/3?format=json");
        EXPECT_EQ(web.records()[0].header("Authorization"), "Token  tok");
        // After a failure the price is still 0, the value of a fresh record, and the text "15" is
        // not turned into a number.
        EXPECT_EQ(shop.a4Price, c.ok ? 15 : 0);
        if (c.ok) EXPECT_EQ(shop.shopName, QStringLiteral("店"));
    }
    // Without a token nothing is asked.
    Login_DataDriver::instance()->reset();
    web.clear();
    PrintGroupOperator shop;
    EXPECT_FALSE(groups.getShopInfo(3, shop));
    EXPECT_FALSE(groups.joinOrLeave("x@y.cn", false));
    EXPECT_EQ(web.count(), 0u);
}

// Follows the requests that change who is in a group and the notices they set off. The shared
// group model is used here, and its members come from the scripted message service.
TEST_F(ModelTest, MembershipRequestsAndTheirNotices) {
    Group_DataDriver& groups = *Group_DataDriver::instance();
    web.script("/group/guser/", standin::WebReply::json("{\"status\":1}"));
    // The flag chooses the form: false joins by the operator's e-mail with add, true leaves by the
    // group id with del. The plus sign has to survive the form encoding, where a bare one would
    // mean a space.
    EXPECT_TRUE(groups.joinOrLeave("op+1@x.cn", false));
    EXPECT_TRUE(groups.joinOrLeave("12", true));
    auto r = web.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].formValue("email"), "op+1@x.cn");
    EXPECT_EQ(r[0].formValue("flag"), "add");
    EXPECT_EQ(r[1].formValue("gid"), "12");
    EXPECT_EQ(r[1].formValue("flag"), "del");

    // add_user carries the token and, accepted, tells the group's online
    // members (the signed-in user included) to refresh their groups.
    msg.groupsReply = "1#12,G#";
    msg.membersReplies[12] = "1#me@x.cn,M1#off@x.cn,#on@x.cn,M3#";
    web.clear();
    web.script("/group/add_user/", standin::WebReply::json("{\"status\":1}"));
    EXPECT_TRUE(groups.addUser(12, "u&2"));
    r = web.records();
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0].path, "/group/add_user/");
    EXPECT_EQ(r[0].formValue("gid"), "12");
    EXPECT_EQ(r[0].formValue("uid"), "u&2");
    EXPECT_EQ(r[0].header("Authorization"), "Token  tok");
    const std::vector<Notice> expected = {{"on@x.cn", "M3", "GROUP_PRINTER,10"}, {"me@x.cn", "M1", "GROUP_PRINTER,10"}};
    EXPECT_EQ(msg.notices, expected);

    // Refused: no notice.
    msg.notices.clear();
    web.script("/group/add_user/", standin::WebReply::json("{\"status\":0}"));
    EXPECT_FALSE(groups.addUser(12, "u2"));
    EXPECT_TRUE(msg.notices.empty());

    // notifyGroups refreshes before each id while the refreshes fail, once
    // when the first succeeds.
    msg.groupCalls = 0;
    msg.groupsReply = "-1#";
    groups.notifyGroups({1, 2, 3}, "GROUP_PRINTER,20");
    EXPECT_EQ(msg.groupCalls, 3);
    msg.groupCalls = 0;
    msg.groupsReply = "1#12,G#";
    // The refresh for id 1 succeeds, so 2 and 12 use the same cache. Groups 1 and 2 are not in it
    // and send nothing; the two notices come from the online members of group 12.
    groups.notifyGroups({1, 2, 12}, "GROUP_PRINTER,20");
    EXPECT_EQ(msg.groupCalls, 1);
    EXPECT_EQ(msg.notices.size(), 2u);
    msg.notices.clear();
    bool refresh = false;
    groups.notifyMember("nobody", "GROUP_PRINTER,40", refresh);
    EXPECT_TRUE(msg.notices.empty());
}

// The preset file holds one group id. It is joined when it is at least 10000 and not among the
// user's groups: 9999 is too small, 10000 is joined, and 10001 is already known. The call returns
// true in each of these cases, so joined, left at -1 when nothing was done, tells them apart.
TEST_F(ModelTest, PresetGroupIsJoinedOnlyWhenNewAndAboveTheLimit) {
    struct Case {
        const char* content;  // nullptr: no file
        bool addsUser;
    } cases[] = {{nullptr, false}, {"9999", false}, {"10000", true}, {"10001", false}, {"abc", false}};
    msg.groupsReply = "1#10001,Known#";
    web.script("/group/add_user/", standin::WebReply::json("{\"status\":1}"));
    const QString preset = home.path() + "/hn.gs";
    for (const Case& c : cases) {
        web.clear();
        QFile::remove(preset);
        if (c.content) {
            // The file is closed at the end of this block, which writes its contents out before
            // joinPresetGroup() reads them.
            QFile f(preset);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        int joined = -1;
        EXPECT_TRUE(Group_DataDriver::instance()->joinPresetGroup(joined, preset));
        EXPECT_EQ(to("/group/add_user/").size(), c.addsUser ? 1u : 0u) << (c.content ? c.content : "none");
        EXPECT_EQ(joined, c.addsUser ? 10000 : -1);
    }
}

// refreshDorms() sends one list request for each cached group and then asks for the seats of the
// printing places. The test covers failure, the combined list, a call made while another is
// waiting, and the count of remaining paper, which is kept apart from the list.
TEST_F(ModelTest, DormitoriesSeatsAndPaper) {
    msg.groupsReply = "1#1,A#2,B#";
    ASSERT_TRUE(Group_DataDriver::instance()->refreshGroups());
    web.clear();
    web.script("/group/dorm_list/", standin::WebReply::json(R"({"status":0})"));
    Dorm_DataDriver dorms;
    // Both groups' requests fail: false and an empty list.
    EXPECT_FALSE(dorms.refreshDorms());
    EXPECT_EQ(web.count(), 2u);

    // Group 2 lists a printing place and a dormitory; only the printing
    // place is asked for its seats.
    web.clear();
    web.script("/group/dorm_list/",
               standin::WebReply::json(R"({"status":1,"dlist":[{"id":31,"name":"楼","print":true},{"id":32,"name":"B","print":false}]})"));
    web.script("//group/list_seat/",
               standin::WebReply::json(R"({"status":1,"slist":[{"id":7,"name":"S1","flag":1,"printer":9}]})"));
    EXPECT_TRUE(dorms.refreshDorms());
    QList<DormListInfo> list;
    dorms.getDorms(list);
    ASSERT_EQ(list.size(), 4);  // both groups got the same scripted reply
    EXPECT_EQ(list[0].groupId(), 1);
    EXPECT_EQ(list[0].dormId(), 31);
    // The name is kept in the program's local encoding, not in the UTF-8 of the reply, so the
    // expected text is converted too.
    EXPECT_EQ(list[0].name(), utf8ToLocal("楼"));
    ASSERT_EQ(list[0].seats().size(), 1);
    EXPECT_EQ(list[0].seats()[0].printer, 9);
    EXPECT_TRUE(list[1].seats().isEmpty());
    int seatRequests = 0;
    for (const auto& r : web.records()) {
        if (r.path == "//group/list_seat/") {
            ++seatRequests;
            EXPECT_EQ(r.formValue("did"), "31");
        }
    }
    // Two groups with one printing place each make two seat requests, both for 31; dormitory 32
    // must not be asked for.
    EXPECT_EQ(seatRequests, 2);
    // The probe is both question and answer: its id is looked up and the rest is filled in. For an
    // id that is not in the list it stays untouched, so the name set here survives.
    DormListInfo probe;
    probe.setDormId(99);
    probe.setName("keep");
    dorms.findDorm(probe);
    EXPECT_EQ(probe.name(), "keep");
    probe.setDormId(32);
    dorms.findDorm(probe);
    EXPECT_EQ(probe.name(), "B");

    // A refresh asked again while one waits for its reply on the same
    // thread returns at once without a request.
    web.clear();
    web.script("/group/dorm_list/", [] {
        auto r = standin::WebReply::json(R"({"status":1,"dlist":[]})");
        r.delayMs = 300;
        return r;
    }());
    bool nested = false;
    size_t countAtNested = 0;
    // The timer fires after 100 ms, while the first reply is held back for 300 ms, and so runs
    // inside the event loop in which the outer call waits. The nested call gives true without a
    // request, so its result does not mean that new data has arrived. Both requests counted below
    // belong to the outer call, one for each group.
    QTimer::singleShot(100, [&] {
        countAtNested = web.count();
        nested = dorms.refreshDorms();
        EXPECT_EQ(web.count(), countAtNested);
    });
    EXPECT_TRUE(dorms.refreshDorms());
    EXPECT_TRUE(nested);
    EXPECT_EQ(web.count(), 2u);

    web.script("/user/print_remain/", standin::WebReply::json(R"({"status":1,"num":42})"));
    EXPECT_TRUE(dorms.refreshRemainPaper());
    EXPECT_EQ(web.records().back().formValue("uid"), "u1");
    EXPECT_EQ(dorms.remainPaperNum(), 42);
    web.script("/user/print_remain/", standin::WebReply::json(R"({"status":0,"num":1})"));
    EXPECT_FALSE(dorms.refreshRemainPaper());
    // The refused reply carries the number 1, which must not replace the 42 read before.
    EXPECT_EQ(dorms.remainPaperNum(), 42);
    dorms.reset();
    EXPECT_EQ(dorms.remainPaperNum(), 0);
}

// Covers the requests others sent to the user, a request to a group owner, the user check, and
// what clear() leaves in place.
TEST_F(ModelTest, AuthorisationRequestsAndTheUserCheck) {
    Auth_DataDriver auth;
    AuthRequest old;
    old.uid = "old";
    auth.setRequestsToMe({old});
    web.script("/group/list_auth/", standin::WebReply::json(R"({"status":0})"));
    EXPECT_FALSE(auth.refreshRequestsToMe());
    QList<AuthRequest> toMe;
    auth.getRequestsToMe(toMe);
    EXPECT_EQ(toMe.size(), 1);
    web.script("/group/list_auth/", standin::WebReply::json(R"({"status":1})"));
    // An accepted reply without auth_list means that there are no requests, so the old entry goes.
    // The refused one before it left that entry alone.
    EXPECT_TRUE(auth.refreshRequestsToMe());
    auth.getRequestsToMe(toMe);
    EXPECT_TRUE(toMe.isEmpty());
    web.script("/group/list_auth/",
               standin::WebReply::json(R"({"status":1,"auth_list":[{"uid":"u9","email":"e@x.cn","nick":"N","answer":"A","time":"t"}]})"));
    EXPECT_TRUE(auth.refreshRequestsToMe());
    auth.getRequestsToMe(toMe);
    ASSERT_EQ(toMe.size(), 1);
    EXPECT_EQ(toMe[0].answer, "A");
    EXPECT_EQ(web.records().back().formValue("puid"), "u1");
    EXPECT_EQ(web.records().back().header("Authorization"), "Token  tok");

    // Asking the owner: notice 40 only when the service took the request.
    msg.groupsReply = "1#3,G#";
    // The notice needs the owner's e-mail and machine, while the call is given only the uid uo.
    // Both come from this member item, where uo is the tenth field.
    msg.membersReplies[3] = "1#owner@x.cn,MO,n,,,,,,,uo#";
    web.script("/group/go_auth/", standin::WebReply::json(R"({"status":0})"));
    EXPECT_FALSE(auth.requestAuthorisation("uo", "my answer"));
    EXPECT_TRUE(msg.notices.empty());
    web.script("/group/go_auth/", standin::WebReply::json(R"({"status":1})"));
    EXPECT_TRUE(auth.requestAuthorisation("uo", "my answer"));
    ASSERT_EQ(msg.notices.size(), 1u);
    EXPECT_EQ(msg.notices[0], (Notice{"owner@x.cn", "MO", "GROUP_PRINTER,40"}));
    ASSERT_EQ(to("/group/go_auth/").size(), 2u);
    EXPECT_EQ(to("/group/go_auth/")[1].formValue("answer"), "my answer");
    EXPECT_EQ(to("/group/go_auth/")[1].formValue("puid"), "uo");

    // Status 0 and 1 are both valid results, with state -1 and 1, so ok alone does not tell them
    // apart. Status 2 fails. A dormitory id sent as text fails the whole record and leaves the id
    // at 0.
    struct Check {
        const char* reply;
        bool ok;
        int state, dorm;
    } checks[] = {
        {R"({"status":0,"did":7})", true, -1, 7},
        {R"({"status":1})", true, 1, 0},
        {R"({"status":2})", false, -1, 0},
        {R"({"status":0,"did":"7"})", false, -1, 0},
        {"<html>", false, -1, 0},
    };
    for (const Check& c : checks) {
        web.script("/user/user_check/", standin::WebReply::json(c.reply));
        // A new result for each reply, so that the state -1 and dormitory 0 of a failure are its
        // starting values and not those of the case before.
        UserCheckResult r;
        r.email = "me@x.cn";
        EXPECT_EQ(auth.checkUser(r), c.ok) << c.reply;
        EXPECT_EQ(r.state, c.state) << c.reply;
        EXPECT_EQ(r.dormId, c.dorm) << c.reply;
    }

    MyAuthRequest mine;
    auth.setMyRequests({mine});
    // clear() drops the requests sent to the user, one of which is still held from above, but
    // keeps the user's own requests, as the last check shows.
    auth.clear();
    EXPECT_EQ(auth.mySetting().auth, -1);
    auth.getRequestsToMe(toMe);
    EXPECT_TRUE(toMe.isEmpty());
    QList<MyAuthRequest> mineNow;
    auth.getMyRequests(mineNow);
    EXPECT_EQ(mineNow.size(), 1);
}
