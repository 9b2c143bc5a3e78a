// The group-printer and my-printer models against the stand-in web service.

#include "app/core/textconv.h"
#include "app/data/auth_datadriver.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/myprinter_datadriver.h"
#include "model_fixture.h"

#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Fills in only the identity fields and derives the name from the code, so code P gives the name
// N-P. The rename check in GroupViewsOfTheCachedPrinters counts on that rule. Tests that depend on
// type set it on the returned record.
PrinterRecord printer(int gid, const std::string& puid, const std::string& mid, const std::string& code) {
    PrinterRecord p;
    p.gid = gid;
    p.puid = puid;
    p.mid = mid;
    p.code = code;
    p.name = "N-" + code;
    return p;
}

// Adds clean-up for state that outlives a test: the two localprinters hooks and the shared
// dormitory and group-printer models. Tests that build a local GroupPrinter_DataDriver still read
// their groups from the shared Group_DataDriver.
class GroupPrinterTest : public ModelTest {
protected:
    // The hooks go first, because a test's installer can capture its locals by reference, as the
    // one filling the installed list does; left in place it would refer to a stack frame that is
    // gone. Emptying the two shared models keeps this test's seats and records out of the next
    // one.
    void TearDown() override {
        localprinters::installLister(nullptr);
        localprinters::installGroupInstaller(nullptr);
        Dorm_DataDriver::instance()->setDorms({});
        GroupPrinter_DataDriver::instance()->clearGroupPrinters();
        ModelTest::TearDown();
    }
};

// The second record lacks remark, issue, type, color and both auth members, so the reader must
// accept a record without them. Of the two seats, the first fits printer 12 and the second names
// printer 99, which no record has.
const char kTwoPrinters[] =
    R"({"status":1,"print_list":[)"
    R"({"id":11,"puid":"p1","name":"打印机","code":"HP_1","mid":"M1","remark":"r","issue":"q","type":1,"color":2,"auth":-1,"auth_type":1},)"
    R"({"id":12,"puid":"p2","name":"B","code":"C_2","mid":"M2"}],)"
    R"("seat_print":[{"printer_id":12,"did":3,"sid":5,"flag":1},{"printer_id":99,"did":1,"sid":1,"flag":1}]})";

}  // namespace

// The table covers what a refresh does to an existing cache; the second half follows two groups
// through one refresh and checks where seats end up.
TEST_F(GroupPrinterTest, RefreshReadsEachGroupsListAndPlacesSeats) {
    struct Case {
        const char* name;
        std::vector<int> groups;
        const char* reply;
        bool ok;
        int cached;  // records afterwards; -1: the earlier cache stays
    } cases[] = {
        {"two printers, seats applied", {7}, kTwoPrinters, true, 2},
        {"refused", {7}, R"({"status":0,"print_list":[{"id":1}]})", false, 0},
        {"wrongly typed member", {7}, R"({"status":1,"print_list":[{"id":1,"type":"1"}]})", false, 0},
        {"not JSON", {7}, "<html>", false, 0},
        {"no list", {7}, R"({"status":1})", true, 0},
        {"no groups: nothing asked", {}, kTwoPrinters, false, -1},
    };
    GroupPrinter_DataDriver model;
    for (const Case& c : cases) {
        web.clear();
        // Seeds one record for every case, so the size afterwards separates the outcomes: 0 after
        // a refusal means that the old records were dropped, 1 with no groups means that they
        // stayed.
        model.setGroupPrinters({printer(1, "x", "y", "z")});
        QList<PrintGroupInfo> groups;
        for (int id : c.groups) {
            PrintGroupInfo g;
            g.id = id;
            groups.append(g);
        }
        Group_DataDriver::instance()->setGroups(groups);
        web.script("/group/list_print/", standin::WebReply::json(c.reply));
        EXPECT_EQ(model.refreshGroupPrinters(), c.ok) << c.name;
        QList<PrinterRecord> cache;
        model.copyGroupPrinters(cache);
        // A cached value of -1 stands for the seeded size of 1; the other values are compared as
        // they are.
        EXPECT_EQ(cache.size(), c.cached < 0 ? 1 : c.cached) << c.name;
        EXPECT_EQ(web.count(), c.groups.size()) << c.name;
    }
    auto r = web.records();
    // The last case had no groups and cleared the log before its refresh, so nothing may be
    // recorded here.
    ASSERT_EQ(r.size(), 0u);

    // One request per group, in order; a seat goes to the first record of
    // all gathered so far with its printer id, so the second group's seat
    // lands on the first group's copy.
    setGroups({7, 8});
    // Both groups get this reply, so the gathered ids are 11, 12, 11, 12. The seat for printer 12
    // matches index 1 both times, which is why index 3 is expected to keep sid 0.
    web.script("/group/list_print/", standin::WebReply::json(kTwoPrinters));
    ASSERT_TRUE(model.refreshGroupPrinters());
    r = web.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].formValue("gid"), "7");
    EXPECT_EQ(r[0].formValue("uid"), "u1");
    // The two blanks between the word Token and the value belong to the expected header.
    EXPECT_EQ(r[0].header("Authorization"), "Token  tok");
    EXPECT_EQ(r[1].formValue("gid"), "8");
    QList<PrinterRecord> cache;
    model.copyGroupPrinters(cache);
    ASSERT_EQ(cache.size(), 4);
    EXPECT_EQ(cache[0].gid, 7);
    // The record holds the text as utf8ToLocal converts it, not the bytes of the reply, so the
    // expected text takes the same way.
    EXPECT_EQ(cache[0].name, utf8ToLocal("打印机"));
    EXPECT_EQ(cache[0].issue, "q");
    // One sum covers four members: color 2, type 1, auth -1 and auth_type 1 give 3. The -1 shows
    // that a negative auth is read as it stands.
    EXPECT_EQ(cache[0].color + cache[0].type + cache[0].auth + cache[0].auth_type, 2 + 1 - 1 + 1);
    EXPECT_EQ(cache[0].sid, 0);
    EXPECT_EQ(cache[1].sid, 5);
    EXPECT_EQ(cache[1].did, 3);
    EXPECT_EQ(cache[3].gid, 8);
    EXPECT_EQ(cache[3].sid, 0);
    EXPECT_TRUE(model.takeChanged());

    // Seat look-up appends the printers of other machines at the seat.
    QList<PrinterRecord> atSeat{PrinterRecord()};
    // The list already holds one blank record. Of the four cached ones only index 1 has sid 5, and
    // its mid M2 is not this machine's, so 1 + 1 = 2.
    model.getGroupPrinters(5, atSeat);
    EXPECT_EQ(atSeat.size(), 2);
}

// The outer refresh waits for its reply in a nested event loop, so the timer's callback runs
// inside that call and on the same thread. A second call from there must return true at once
// without a request, since waiting for the outer one would block the very thread that has to
// finish it. A call from another thread can wait, and must.
TEST_F(GroupPrinterTest, RefreshGateReturnsReentryAtOnceAndMakesOtherThreadsWait) {
    GroupPrinter_DataDriver model;
    setGroups({7});
    auto slow = standin::WebReply::json(kTwoPrinters);
    // The timer fires at 100 ms, which leaves about 300 ms in which the nested call and the new
    // thread both find the first refresh still under way.
    slow.delayMs = 400;
    web.script("/group/list_print/", slow);

    bool nestedResult = false;
    size_t countAtNested = 0, countAfterNested = 0;
    std::atomic<bool> mainDone{false};
    // Written by the second thread and read here after the join; mainDone goes the other way while
    // both threads run, so it has to be atomic.
    std::atomic<bool> mainDoneWhenOtherReturned{false};
    std::thread other;
    // Capturing by reference works because the event loop that runs this callback is started by
    // the refresh below, while this frame is still alive.
    QTimer::singleShot(100, [&] {
        countAtNested = web.count();
        nestedResult = model.refreshGroupPrinters();
        countAfterNested = web.count();
        other = std::thread([&] {
            model.refreshGroupPrinters();
            mainDoneWhenOtherReturned = mainDone.load();
        });
    });
    EXPECT_TRUE(model.refreshGroupPrinters());
    // The other thread still has its own request to make, with the same 400 ms delay, after it
    // gets through the gate. That leaves ample time to set this flag before the thread reads it.
    mainDone = true;
    // The second request is complete only after the join, so the total of 2 can be checked only
    // from here on.
    other.join();
    EXPECT_TRUE(nestedResult);
    EXPECT_EQ(countAtNested, countAfterNested);
    EXPECT_TRUE(mainDoneWhenOtherReturned);  // it waited instead of returning
    EXPECT_EQ(web.count(), 2u);              // and then ran its own refresh
}

// Covers both ways through saveGroupPrinters: an update when the cache has a record of this user
// on this machine with the code, otherwise an addition built from the dormitory and local printer
// data.
TEST_F(GroupPrinterTest, SavePlacesMyPrinterByUpdateOrAddsItAndTellsTheGroups) {
    GroupPrinter_DataDriver& model = *GroupPrinter_DataDriver::instance();
    setGroups({7});
    // After the leading 1# each entry ends in #. A group entry starts with its id; a member entry
    // holds an address and a machine id, and these two come back in the expected notice.
    msg.groupsReply = "1#7,G#";
    msg.membersReplies[7] = "1#m@x.cn,MM#";
    web.script("/group/save_print/", standin::WebReply::json(R"({"status":1})"));
    // The save is followed by a fresh list request. Its refusal must not turn the accepted save
    // into a failure: true is still expected below.
    web.script("/group/list_print/", standin::WebReply::json(R"({"status":0})"));

    // Already one of mine (twice, in two groups): one update, with the seat.
    model.setGroupPrinters({printer(3, "u1", "OTHER", "HP_1"), printer(7, "u1", "MYMID", "HP_1"),
                            printer(9, "u1", "MYMID", "HP_1")});
    // Three records carry the code. The one in group 3 is on another machine and is passed over;
    // groups 7 and 9 both qualify, and the first of them supplies the gid, so a single request
    // goes out for group 7.
    EXPECT_TRUE(model.saveGroupPrinters(42, "HP_1"));
    auto saves = to("/group/save_print/");
    ASSERT_EQ(saves.size(), 1u);
    // Flag 2 marks an update; the additions further down carry flag 1.
    EXPECT_EQ(saves[0].formValue("flag"), "2");
    EXPECT_EQ(saves[0].formValue("gid"), "7");
    EXPECT_EQ(saves[0].formValue("sid"), "42");
    EXPECT_EQ(saves[0].formValue("mid"), "MYMID");
    EXPECT_EQ(to("/group/list_print/").size(), 1u);
    EXPECT_EQ(msg.notices, (std::vector<Notice>{{"m@x.cn", "MM", "GROUP_PRINTER,20"}}));

    // Not yet mine: the seat's dormitory gives the group, the local printer
    // its name and colour.
    DormListInfo dorm;
    dorm.setGroupId(7);
    DormSeatInfo seat;
    seat.id = 42;
    dorm.setSeats({seat});
    Dorm_DataDriver::instance()->setDorms({dorm});
    // The matching printer comes second and its printer name differs from its driver name. The
    // lookup therefore has to go by driver name, not by position, to find the name and the colour
    // 2.
    localprinters::installLister([](QList<PrinterSettingRecord>& out) {
        PrinterSettingRecord a, b;
        a.setDriverName("Other");
        b.setPrinterName("Canon X+");
        b.setDriverName("Canon_X");
        b.setColour(2);
        out << a << b;
    });
    // Seat 43 is in no dormitory, so its addition goes out with group 0 and still counts as saved.
    // Status 2 is a readable reply but no success, so the third case returns false and announces
    // nothing.
    struct Case {
        int seat;
        const char* gid;
        const char* saveReply;
        bool ok;
    } cases[] = {{42, "7", R"({"status":1})", true}, {43, "0", R"({"status":1})", true}, {42, "7", R"({"status":2})", false}};
    for (const Case& c : cases) {
        web.clear();
        msg.notices.clear();
        // With an empty cache no record of mine is found, which sends the call down the path of an
        // addition.
        model.setGroupPrinters({});
        web.script("/group/save_print/", standin::WebReply::json(c.saveReply));
        EXPECT_EQ(model.saveGroupPrinters(c.seat, "Canon_X"), c.ok);
        saves = to("/group/save_print/");
        ASSERT_EQ(saves.size(), 1u);
        const auto& s = saves[0];
        EXPECT_EQ(s.formValue("flag"), "1");
        EXPECT_EQ(s.formValue("uid"), "u1");
        EXPECT_EQ(s.formValue("name"), "Canon X+");
        // The decoded value can't show which escapes were used, so the raw body is searched: a
        // blank has to leave as %20 and a plus as %2B. The closing & shows that the value ends
        // there.
        EXPECT_NE(s.body.find("name=Canon%20X%2B&"), std::string::npos) << s.body;
        EXPECT_EQ(s.formValue("code"), "Canon_X");
        EXPECT_EQ(s.formValue("mid"), "MYMID");
        EXPECT_EQ(s.formValue("type"), "1");
        EXPECT_EQ(s.formValue("color"), "2");
        EXPECT_EQ(s.formValue("gid"), c.gid);
        EXPECT_EQ(s.formValue("sid"), std::to_string(c.seat));
        // Only a change that was taken is announced (group 0 has no members).
        EXPECT_EQ(msg.notices.size(), c.ok && c.seat == 42 ? 1u : 0u);
    }
}

// verifyPrintRight answers in three places: the return value, a code text for the reason and the
// type. The table fixes how a status maps to each, for instance status 2 to code 8 and status 5 to
// code 1.
TEST_F(GroupPrinterTest, PrintRightOfAGroupPrinter) {
    struct Case {
        const char* reply;
        bool ok;
        const char* code;
        int type;
    } cases[] = {
        {R"({"status":1,"type":3})", true, "0", 3},   // may print
        {R"({"status":1})", true, "0", 0},            // may print; the job is stored
        {R"({"status":2})", false, "8", -1},          // quota used up
        {R"({"status":5})", false, "1", -1},          // no right
        {R"({"status":1,"type":"3"})", false, "1", -1},  // unreadable type: refused
        {"", false, "x", -1},                         // no reply: the caller's code stays
    };
    GroupPrinter_DataDriver model;
    for (const Case& c : cases) {
        web.clear();
        web.script("/group/print_verify/", standin::WebReply::json(c.reply));
        // Both start with values that no reply in the table produces, so an output left alone can
        // be told from one that was written. Refusals set the code but leave the type at -1.
        std::string code = "x";
        int type = -1;
        EXPECT_EQ(model.verifyPrintRight("p+1", "HP_1", "M1", "u9", code, type, 12), c.ok) << c.reply;
        EXPECT_EQ(code, c.code) << c.reply;
        EXPECT_EQ(type, c.type) << c.reply;
        ASSERT_EQ(web.count(), 1u);
        const auto r = web.records()[0];
        EXPECT_EQ(r.path, "/group/print_verify/");
        EXPECT_EQ(r.formValue("puid"), "p+1");
        EXPECT_EQ(r.formValue("code"), "HP_1");
        EXPECT_EQ(r.formValue("mid"), "M1");
        EXPECT_EQ(r.formValue("uid"), "u9");
        EXPECT_EQ(r.formValue("num"), "12");
    }
}

// useGroupPrinter fetches the list again, then acts only if the group has exactly one printer
// besides my own. The auth and auth_type of that printer decide between doing nothing, asking its
// owner and installing it.
TEST_F(GroupPrinterTest, PresetGroupPrinterIsAskedForOrInstalled) {
    std::vector<PrinterRecord> installed;
    // Records the printer and reports success in place of a real installation. It refers to a
    // local list, so the fixture has to take the hook out afterwards.
    localprinters::installGroupInstaller([&](const PrinterRecord& p) {
        installed.push_back(p);
        return true;
    });
    // Put in front of every case's list. If my own printer on this machine were counted as a
    // candidate, each case with one foreign printer would look like two and be turned down.
    const std::string mine = R"({"id":1,"puid":"u1","code":"MINE","mid":"MYMID","auth":1})";
    struct Case {
        const char* name;
        int group;
        std::string list;
        bool ok;
        int asks, installs;
    } cases[] = {
        {"group 0", 0, R"({"id":2,"puid":"o","code":"A","mid":"M2","auth":1})", false, 0, 0},
        {"two printers of others", 7, R"({"id":2,"mid":"M2","auth":1},{"id":3,"mid":"M3","auth":1})", false, 0, 0},
        {"auth 0 does nothing", 7, R"({"id":2,"mid":"M2","auth":0})", true, 0, 0},
        {"asks for authorisation", 7, R"({"id":2,"puid":"po","mid":"M2","auth":-1,"auth_type":1})", true, 1, 0},
        {"installs", 7, R"({"id":2,"puid":"po","code":"A","mid":"M2","auth":1,"auth_type":0})", true, 0, 1},
    };
    setGroups({7});
    web.script("/group/go_auth/", standin::WebReply::json(R"({"status":1})"));
    for (const Case& c : cases) {
        web.clear();
        installed.clear();
        web.script("/group/list_print/", standin::WebReply::json(R"({"status":1,"print_list":[)" + mine + "," +
                                                                 c.list + "]}"));
        EXPECT_EQ(GroupPrinter_DataDriver::instance()->useGroupPrinter(c.group), c.ok) << c.name;
        // Even the group 0 case fetches once: the refresh goes by the groups of the shared model,
        // here only 7, not by the group passed in.
        EXPECT_EQ(to("/group/list_print/").size(), 1u) << c.name;
        const auto asks = to("/group/go_auth/");
        ASSERT_EQ(asks.size(), size_t(c.asks)) << c.name;
        if (c.asks) {
            EXPECT_EQ(asks[0].formValue("puid"), "po");
            // Whoever owns the printer gets this fixed text, a request for approval with thanks,
            // along with the puid from the record.
            EXPECT_EQ(asks[0].formValue("answer"), "请通过验证，谢谢了");
        }
        ASSERT_EQ(installed.size(), size_t(c.installs)) << c.name;
        if (c.installs) {
            EXPECT_EQ(installed[0].code, "A");
        }
    }
}

// Follows the path from cached printers to notices: a changed authorisation setting has to reach
// the members of each group in which this user offers a printer.
TEST_F(GroupPrinterTest, MyPrinterGroupsFeedTheAuthorisationNotice) {
    // Group 7 appears twice and must yield one id. Group 8 holds a record of another owner and
    // drops out, while group 9 counts although its machine differs, so the owner alone decides.
    GroupPrinter_DataDriver::instance()->setGroupPrinters(
        {printer(7, "u1", "MYMID", "A"), printer(8, "other", "MYMID", "A"), printer(9, "u1", "ELSE", "B"),
         printer(7, "u1", "MYMID", "C")});
    // The 99 has to be gone afterwards: this call replaces the list, whereas getGroupPrinters adds
    // to the one it is given.
    std::vector<int> ids{99};
    GroupPrinter_DataDriver::instance()->myPrinterGroupIds(ids);
    EXPECT_EQ(ids, (std::vector<int>{7, 9}));

    msg.groupsReply = "1#7,G#9,H#";
    msg.membersReplies[7] = "1#a@x.cn,MA#";
    msg.membersReplies[9] = "1#b@x.cn,MB#";
    web.script("/account/my_issue/", standin::WebReply::json(R"({"status":1,"auth":1,"issue":"q"})"));
    Auth_DataDriver auth;
    MyAuthSetting s;
    s.auth = 1;
    // saveMySetting takes the group ids from the shared model filled above, so the notices go to
    // the members of 7 and 9, in that order.
    EXPECT_TRUE(auth.saveMySetting(s));
    EXPECT_EQ(msg.notices, (std::vector<Notice>{{"a@x.cn", "MA", "GROUP_PRINTER,20"}, {"b@x.cn", "MB", "GROUP_PRINTER,20"}}));
}

TEST_F(ModelTest, MyPrintersRequestsAndPrintRight) {
    MyPrinter_DataDriver model;
    web.script("/user/printer_deal/", standin::WebReply::json(R"({"status":1})"));
    web.script("/user/printer_del/", standin::WebReply::json(R"({"status":0})"));
    const QMap<QString, QString> p{{"PrinterName", "HP+1 我的"}, {"DriverName", "HP_1"}, {"mid", "MYMID"},
                                   {"PrinterColor", "2"}};
    // The second argument picks the flag: true sends 1, false sends 2.
    EXPECT_TRUE(model.addMyPrinter(p, true));
    EXPECT_TRUE(model.addMyPrinter(p, false));
    EXPECT_FALSE(model.removeMyPrinter(p));
    auto r = web.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].body.substr(0, 7), "flag=1&");
    EXPECT_EQ(r[1].body.substr(0, 7), "flag=2&");
    // The comparison includes the order of the members. The remark is sent empty because the map
    // has none.
    const std::vector<std::pair<std::string, std::string>> form{
        {"flag", "1"}, {"name", "HP+1 我的"}, {"code", "HP_1"}, {"mid", "MYMID"}, {"remark", ""}, {"color", "2"}};
    EXPECT_EQ(r[0].form(), form);
    EXPECT_EQ(r[0].header("Authorization"), "Token  tok");
    EXPECT_EQ(r[2].path, "/user/printer_del/");
    // A removal is identified by code and machine id alone, so the printer name and colour stay
    // out of the body.
    EXPECT_EQ(r[2].body, "code=HP_1&mid=MYMID");

    // The list: an array; a failure keeps the list.
    struct Case {
        const char* body;
        int http;
        bool ok;
        int size;
    } lists[] = {
        {R"([{"print_name":"A","print_code":"a","print_mid":"m"},{"print_name":"B"}])", 200, true, 2},
        {"not json", 200, false, 2},
        {R"([{"print_name":1}])", 200, false, 2},
        {"[]", 500, true, 0},  // the HTTP status is not looked at
    };
    // The cases build on one another and must keep this order: the first stores two printers, the
    // next two fail and have to leave them there, and the last one empties the list.
    for (const Case& c : lists) {
        web.clear();
        web.script("/user/printer", standin::WebReply::json(c.body, c.http));
        EXPECT_EQ(model.refreshMyPrinters(), c.ok) << c.body;
        // The script is registered by path, while target also holds the query that the request
        // adds.
        EXPECT_EQ(web.records()[0].target, "/user/printer?format=json");
        QList<PrinterRecord> list;
        model.getPrinters(list);
        EXPECT_EQ(list.size(), c.size) << c.body;
        // True for the first three cases, so it also shows that the two failed refreshes kept the
        // contents and not just the size.
        if (list.size() == 2) {
            EXPECT_EQ(list[0].mid, "m");
        }
    }

    // The owner's side asks whether a sender may print.
    struct Right {
        const char* reply;
        bool ok;
        int status;
    } rights[] = {
        {R"({"status":1})", true, 1},   // may print
        {R"({"status":3})", true, 3},   // refused; judged by the caller
        {R"({"status":"1"})", false, -7},
        {"", false, -7},
    };
    for (const Right& c : rights) {
        web.clear();
        web.script("/user/print_verify/", standin::WebReply::json(c.reply));
        // No reply carries -7, so finding it afterwards proves that a failed check did not write
        // the status.
        qint32 status = -7;
        EXPECT_EQ(model.verifyPrintRight("a+b@x.cn", status), c.ok) << c.reply;
        EXPECT_EQ(status, c.status) << c.reply;
        EXPECT_EQ(web.records()[0].body, "email=a%2Bb@x.cn");
    }

    // Signed out: nothing is sent.
    Login_DataDriver::instance()->reset();
    web.clear();
    qint32 status = 0;
    EXPECT_FALSE(model.addMyPrinter(p, true));
    EXPECT_FALSE(model.removeMyPrinter(p));
    EXPECT_FALSE(model.refreshMyPrinters());
    EXPECT_FALSE(model.verifyPrintRight("x@y.cn", status));
    EXPECT_EQ(web.count(), 0u);
}

// Sharing compares the wanted permissions with my cached records of the printer and sends only the
// differences: changed types, then new groups, then groups no longer named.
TEST_F(GroupPrinterTest, SharingOnePrinterFollowsItsGroupEntries) {
    GroupPrinter_DataDriver& model = *GroupPrinter_DataDriver::instance();
    auto mine = [](int gid, int type) {
        PrinterRecord p = printer(gid, "u1", "MYMID", "P");
        p.type = type;
        return p;
    };
    // Starting point: my printer is in group 7 with type 1, in 8 with type 2 and in 9 with type 1.
    // The record in group 10 has another owner and must cause no request.
    model.setGroupPrinters({mine(7, 1), mine(8, 2), mine(9, 1), printer(10, "o", "M2", "P")});
    SharePrint share;
    share.setSecondText("P");
    // This 2 comes back as the colour of the entry added for group 11. The update of group 8 sends
    // 0, the colour of its cached record.
    share.setTailNumber(2);
    // Group 7 already has type 1 and needs nothing, 8 goes from 2 to 3, 11 is new, and 9 is not
    // named and so loses its entry. The last permission names a person by address, which is no
    // group id, and adds no request here.
    share.setPermissions({FilePermission("7", 1), FilePermission("8", 3), FilePermission("11", 1),
                          FilePermission("a@x.cn", 0)});
    setGroups({7, 8, 9, 11});
    msg.groupsReply = "1#8,A#9,B#11,C#";
    for (int g : {8, 9, 11}) msg.membersReplies[g] = "1#m" + std::to_string(g) + "@x.cn,MAC#";
    web.script("/group/save_print/", standin::WebReply::json(R"({"status":1})"));
    web.script("/group/del_print/", standin::WebReply::json(R"({"status":1})"));
    web.script("/group/list_print/", standin::WebReply::json(R"({"status":0})"));
    model.shareWithGroups(share);

    std::vector<std::string> requests;
    // Keeps only the requests that change something; list refreshes and partner requests would
    // otherwise mix into the order being compared.
    for (const auto& r : web.records())
        if (r.path != "/group/list_print/" && r.path.rfind("/partner/", 0) != 0)
            requests.push_back(r.path + " " + r.formValue("flag") + " " + r.formValue("gid") + " " + r.formValue("type") +
                               " " + r.formValue("color"));
    // Each text is path, flag, gid, type and colour joined by blanks. A deletion has no flag, type
    // or colour, so their places stay empty and two blanks stand on either side of the 9.
    EXPECT_EQ(requests, (std::vector<std::string>{"/group/save_print/ 2 8 3 0", "/group/save_print/ 1 11 1 2",
                                                  "/group/del_print/  9  "}));
    EXPECT_EQ(msg.notices.size(), 3u);  // one member in each changed group

    // Unsharing deletes my record of each listed group.
    web.clear();
    msg.notices.clear();
    model.setGroupPrinters({mine(7, 1), mine(8, 2), printer(9, "o", "M2", "P")});
    // Group 7 is not listed and keeps its record, and the one in group 9 belongs to another owner.
    // That leaves one deletion, for group 8.
    share.setPermissions({FilePermission("8", 1), FilePermission("9", 1)});
    model.unshareFromGroups(share);
    const auto deletes = to("/group/del_print/");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].formValue("gid"), "8");
    EXPECT_EQ(deletes[0].formValue("uid"), "u1");
    EXPECT_EQ(deletes[0].formValue("mid"), "MYMID");
    EXPECT_EQ(msg.notices.size(), 1u);
}

TEST_F(GroupPrinterTest, GroupViewsOfTheCachedPrinters) {
    GroupPrinter_DataDriver model;
    QList<PrintGroupInfo> groups;
    for (int id : {7, 8}) {
        PrintGroupInfo g;
        g.id = id;
        g.title = "G" + std::to_string(id);
        // The differing states separate the two listings below: groupsOfPrinter reports only the
        // group in state 1, groupsByPrinterType reports both.
        g.state = id == 7 ? 1 : 0;
        groups.append(g);
    }
    UserInformation_Model owner;
    owner.setUid("o");
    owner.setEmail("o@x.cn");
    owner.setMac("MM");
    // Only owner o is a member of group 7. Owner x has a printer there without being a member,
    // which gives the two forms of owner text below.
    groups[0].members.append(owner);
    Group_DataDriver::instance()->setGroups(groups);
    PrinterRecord typeTwo = printer(8, "u1", "MYMID", "P");
    typeTwo.type = 2;
    PrinterRecord mineOne = printer(7, "u1", "MYMID", "P");
    mineOne.type = 1;
    model.setGroupPrinters({printer(7, "o", "M2", "P"), printer(7, "x", "M3", "Q"), mineOne, typeTwo});

    QList<GroupMemberPrinters> byGroup;
    model.memberPrintersByGroup(byGroup);
    ASSERT_EQ(byGroup.size(), 2);
    EXPECT_EQ(byGroup[0].title, "G7");
    ASSERT_EQ(byGroup[0].printers.size(), 2);  // my own machine's left out
    // An owner found among the group's members is shown by address with a percent sign behind it
    // and share state 2; one who is not found appears as the bare uid with state 3.
    EXPECT_EQ(byGroup[0].printers[0].ownerText(), "o@x.cn%");
    EXPECT_EQ(byGroup[0].printers[0].shareState(), 2);
    EXPECT_EQ(byGroup[0].printers[0].kind(), 4);
    EXPECT_EQ(byGroup[0].printers[1].ownerText(), "x");
    EXPECT_EQ(byGroup[0].printers[1].shareState(), 3);
    // The only printer of group 8 is my own. The group still gets its entry, with an empty list.
    EXPECT_TRUE(byGroup[1].printers.isEmpty());

    QList<UserInformation_Model> all, offering, one, other;
    std::vector<FilePermission> permissions;
    model.groupsOfPrinter("P", all, offering, permissions);
    ASSERT_EQ(all.size(), 1);  // only groups in state 1
    // Groups are handed out as user records here: the id stands in the address field and the title
    // in the nick.
    EXPECT_EQ(all[0].email(), "7");
    EXPECT_EQ(all[0].nick(), "G7");
    EXPECT_EQ(all[0].headImage(), "images/printer/group_in_printer.png");
    EXPECT_EQ(offering.size(), 1);
    ASSERT_EQ(permissions.size(), 1u);
    EXPECT_EQ(permissions[0].who(), "7");

    // Type 1 goes into the first list and type 2 into the second. Unlike in groupsOfPrinter, the
    // group id is read from the uid field.
    model.groupsByPrinterType("P", one, other);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].uid(), "7");
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].uid(), "8");
    EXPECT_TRUE(endsWithPercent("a%"));
    // Empty text has no last character to look at and must simply give false.
    EXPECT_FALSE(endsWithPercent(""));

    // Renaming sends one update and tells that group; the same name nothing.
    web.script("/group/save_print/", standin::WebReply::json(R"({"status":1})"));
    msg.groupsReply = "1#7,G7#";
    msg.membersReplies[7] = "1#o@x.cn,MM#";
    // The cached name is already N-P, so there is nothing to change: false means here that no
    // update was sent.
    EXPECT_FALSE(model.renameGroupPrinter("P", "N-P"));
    EXPECT_EQ(web.count(), 0u);
    // My printer is cached for groups 7 and 8, but one update goes out, for the first of those
    // records, and only that group is told.
    EXPECT_TRUE(model.setGroupPrinterRemark("P", "new remark"));
    const auto saves = to("/group/save_print/");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].formValue("gid"), "7");
    EXPECT_EQ(saves[0].formValue("remark"), "new remark");
    EXPECT_EQ(msg.notices, (std::vector<Notice>{{"o@x.cn", "MM", "GROUP_PRINTER,20"}}));
}
