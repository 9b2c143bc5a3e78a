// The follow and white-list model, the operator search and the printer
// settings, against the stand-in web service and a private local store.

#include "app/core/localstore.h"
#include "app/core/textconv.h"
#include "app/data/area_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/printersetting_datadriver.h"
#include "model_fixture.h"

#include <json/value.h>

#include <algorithm>
#include <functional>

namespace {

// Items 1 and 2 have the same machine M1 and code HP_1 but different ids, which makes the second
// replace the first. Item 3 has a null user and must still be accepted as a printer.
const char kPrinterItems[] =
    R"([{"id":1,"print_name":"HP","print_code":"HP_1","print_mid":"M1","user":{"email":"o@x.cn","nick":"O","role_id":4}},)"
    R"({"id":2,"print_name":"HP again","print_code":"HP_1","print_mid":"M1","user":{"email":"o@x.cn"}},)"
    R"({"id":3,"print_name":"C","print_code":"C_1","print_mid":"M2","user":null}])";

}  // namespace

// Runs every write against every reply, 4 times 8 combinations, because the four writes share one
// success rule. The second half follows the answer that addWhite() leaves behind for a window to
// read.
TEST_F(ModelTest, FollowAndWhiteListWritesAndTheirSuccessRules) {
    Follow_DataDriver model;
    using Op = std::function<bool()>;
    struct Case {
        const char* name;
        Op op;
        const char* method;
        // The target is compared whole, so these writes must carry no query, unlike the list
        // reads, which end in ?format=json.
        const char* target;
        const char* email;  // form value, nullptr: no body
    } ops[] = {
        {"follow", [&] { return model.follow("a+b@x.cn"); }, "POST", "/follow", "a+b@x.cn"},
        {"add white", [&] { return model.addWhite("w@x.cn"); }, "POST", "/white", "w@x.cn"},
        {"delete follow", [&] { return model.deleteFollow(5); }, "DELETE", "/follow/5", nullptr},
        {"delete white", [&] { return model.deleteWhite(6); }, "DELETE", "/white/6", nullptr},
    };
    // The JSON status decides, not the HTTP code: a numeric 0, 200 or 201 is a success, and so is
    // an object without a status. Status 200 under HTTP 500 therefore gives true, while status 1
    // under HTTP 200 gives false. A status sent as text, an empty body and a body that is not JSON
    // fail.
    struct Reply {
        const char* body;
        int http;
        bool ok;
    } replies[] = {
        {R"({"status":0})", 200, true},  {R"({"status":200})", 500, true}, {R"({"status":201})", 200, true},
        {"{}", 200, true},                {R"({"status":1})", 200, false},  {R"({"status":"200"})", 200, false},
        {"", 200, false},                 {"<html>", 200, false},
    };
    for (const Case& c : ops)
        for (const Reply& r : replies) {
            // The request log is emptied for each combination, so the count of 1 below also proves
            // that a failed write is not tried again.
            web.clear();
            // The default reply is tied to no path, so one script serves all four targets.
            web.scriptDefault(standin::WebReply::json(r.body, r.http));
            EXPECT_EQ(c.op(), r.ok) << c.name << " " << r.body;
            ASSERT_EQ(web.count(), 1u);
            const auto rec = web.records()[0];
            EXPECT_EQ(rec.method, c.method) << c.name;
            EXPECT_EQ(rec.target, c.target) << c.name;
            // The two spaces after Token are part of the expected header; the comparison is exact.
            EXPECT_EQ(rec.header("Authorization"), "Token  tok");
            if (c.email) {
                EXPECT_EQ(rec.formValue("email"), c.email) << c.name;
            }
        }
    // The white-list answer is kept for the window, with the reason.
    web.scriptDefault(standin::WebReply::json(R"({"status":400,"detail":"不存在"})"));
    EXPECT_FALSE(model.addWhite("w@x.cn"));
    // The answer is read through the constant here and through the literal "white" further down,
    // so changing the value of the key breaks the test.
    DataDriverAnswer a = model.getAnswer(Follow_DataDriver::kWhiteAnswerKey);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.detail, QStringLiteral("不存在"));
    web.scriptDefault(standin::WebReply::json("nonsense"));
    EXPECT_FALSE(model.addWhite("w@x.cn"));
    a = model.getAnswer("white");
    // An unreadable reply must overwrite the stored answer: the 400 and its reason from the call
    // before would otherwise be shown for this one.
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.detail.isEmpty());
    web.scriptDefault(standin::WebReply::json(R"({"status":201})"));
    EXPECT_TRUE(model.addWhite("w@x.cn"));
    EXPECT_TRUE(model.getAnswer("white").ok);
}

// Three lists are read by the same rule: the HTTP code must be a success and the body an array
// whose items all parse, or the cached list stays as it was. This is stricter than the rule for
// writes, where the HTTP code does not count. The later parts check what clear() drops and what
// happens when nobody is signed in.
TEST_F(ModelTest, FollowListsNeedHttpOkAndAnArray) {
    Follow_DataDriver model;
    struct List {
        const char* path;
        std::function<bool()> refresh;
        // Copies the cached list into a fresh one and gives its length, so the check sees what the
        // model holds and not what the reply contained.
        std::function<int()> size;
        const char* item;
    };
    const char* entry = R"({"id":4,"target":{"email":"t@x.cn","nick":"T","role_id":4}})";
    List lists[] = {
        {"/follow/list", [&] { return model.refreshFollows(); },
         [&] { QList<WhiteListEntry> l; model.getFollows(l); return l.size(); }, entry},
        {"/white/list", [&] { return model.refreshWhiteList(); },
         [&] { QList<WhiteListEntry> l; model.getWhiteList(l); return l.size(); }, entry},
        {"/follow/printer", [&] { return model.refreshFollowedPrinters(); },
         [&] { QList<PrinterInfo_Model> l; model.getFollowedPrinters(l); return l.size(); },
         R"({"id":1,"print_name":"P","print_code":"c","print_mid":"m","user":{"email":"o@x.cn"}})"},
    };
    for (const List& l : lists) {
        const std::string one = std::string("[") + l.item + "]";
        const std::string two = std::string("[") + l.item + "," + l.item + "]";
        // The cases depend on their order, since size is the cache after the call. Two items give
        // 2, one item gives 1, the four failures leave that 1 in place, and the empty array
        // finally gives 0. The HTTP 500 case carries two valid items, so taking them by mistake
        // would show as 2.
        struct Case {
            std::string body;
            int http;
            bool ok;
            int size;
        } cases[] = {
            {two, 200, true, 2},  {one, 201, true, 1},       {two, 500, false, 1},
            {"<html>", 200, false, 1}, {R"({"a":1})", 200, false, 1}, {R"([{"id":"4"}])", 200, false, 1},
            {"[]", 200, true, 0},
        };
        for (const Case& c : cases) {
            web.clear();
            web.script(l.path, standin::WebReply::json(c.body, c.http));
            EXPECT_EQ(l.refresh(), c.ok) << l.path << " " << c.body;
            EXPECT_EQ(l.size(), c.size) << l.path << " " << c.body;
            ASSERT_EQ(web.count(), 1u);
            EXPECT_EQ(web.records()[0].method, "GET");
            EXPECT_EQ(web.records()[0].target, std::string(l.path) + "?format=json");
        }
    }
    // The last case above left the follows empty. One entry is read again for the field checks,
    // and clear() and the signed-out calls below must leave exactly this one.
    web.script("/follow/list", standin::WebReply::json(std::string("[") + entry + "]"));
    ASSERT_TRUE(model.refreshFollows());
    QList<WhiteListEntry> follows;
    model.getFollows(follows);
    EXPECT_EQ(follows[0].id, 4);
    EXPECT_EQ(follows[0].email, QStringLiteral("t@x.cn"));
    EXPECT_EQ(follows[0].roleId, 4);

    // Clearing keeps the follows and the LAN printers.
    model.setLanPrinters({PrinterInfo_Model()});
    model.setWhiteList({WhiteListEntry()});
    model.setFollowedPrinters({PrinterInfo_Model()});
    model.clear();
    QList<PrinterInfo_Model> printers;
    model.getLanPrinters(printers);
    EXPECT_EQ(printers.size(), 1);
    // The list still holds the LAN printer from the call above; it comes back empty because the
    // getter replaces what its argument held.
    model.getFollowedPrinters(printers);
    EXPECT_TRUE(printers.isEmpty());
    QList<WhiteListEntry> white;
    model.getWhiteList(white);
    EXPECT_TRUE(white.isEmpty());
    model.getFollows(follows);
    EXPECT_EQ(follows.size(), 1);

    // Signed out: nothing is asked and nothing changes.
    Login_DataDriver::instance()->reset();
    web.clear();
    EXPECT_FALSE(model.refreshFollows());
    EXPECT_FALSE(model.follow("x@y.cn"));
    EXPECT_FALSE(model.addWhite("x@y.cn"));
    EXPECT_FALSE(model.unfollowPrinter(1));
    EXPECT_FALSE(model.refreshLanPrinters());
    // The count covers the five calls together: the missing sign-in has to be noticed before a
    // request is built, not from a refusal by the service.
    EXPECT_EQ(web.count(), 0u);
    model.getFollows(follows);
    EXPECT_EQ(follows.size(), 1);
}

TEST_F(ModelTest, UnfollowingAPrinterDeletesTheFollowOfItsOwner) {
    Follow_DataDriver model;
    PrinterInfo_Model p;
    p.id = 9;
    p.owner.email = "o@x.cn";
    model.setFollowedPrinters({p});
    web.script("/follow/5", standin::WebReply::json(R"({"status":0})"));

    EXPECT_FALSE(model.unfollowPrinter(8));  // unknown printer: nothing sent
    EXPECT_EQ(web.count(), 0u);

    web.script("/follow/list", standin::WebReply::json(R"([{"id":5,"target":{"email":"other@x.cn"}}])"));
    EXPECT_FALSE(model.unfollowPrinter(9));  // owner not followed: one look
    EXPECT_EQ(web.count(), 1u);

    // clear() empties the request log but keeps the scripted replies: the DELETE below is still
    // answered by the /follow/5 reply set at the start.
    web.clear();
    web.script("/follow/list",
               standin::WebReply::json(R"([{"id":3,"target":{"email":"x@x.cn"}},{"id":5,"target":{"email":"o@x.cn"}}])"));
    EXPECT_TRUE(model.unfollowPrinter(9));
    auto r = web.records();
    // The order matters as well as the count, since the id to delete is known only after the list
    // has been read.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].target, "/follow/list?format=json");
    EXPECT_EQ(r[1].method, "DELETE");
    EXPECT_EQ(r[1].target, "/follow/5");
}

// LAN printers live in the local store and in the model's cache. A refresh merges the reply into
// what is stored rather than replacing it, and a new printer pushes out an older one with the same
// machine and code. The test follows one stored row, a refresh, a refused refresh and a removal.
TEST_F(ModelTest, LanPrintersReplaceByIdAndByMachineAndCode) {
    // Declared before the model that is given its address, so it is destroyed after the model.
    LocalStore_DataDriver store;
    Follow_DataDriver model(&store);
    // A printer of an earlier run stays until replaced or removed.
    LanPrinterRow old;
    old.id = 50;
    old.mid = "M9";
    old.code = "Z";
    old.name = old.ownerEmail = old.ownerNick = "";
    ASSERT_TRUE(store.saveLanPrinter(old));

    web.script("/user/printer_wlan", standin::WebReply::json(kPrinterItems));
    ASSERT_TRUE(model.refreshLanPrinters());
    EXPECT_EQ(web.records()[0].target, "/user/printer_wlan?format=json");
    QList<PrinterInfo_Model> lan;
    model.getLanPrinters(lan);
    std::vector<int> ids;
    for (const auto& p : lan) ids.push_back(p.id);
    // Sorted because the order of the printers is not part of what is checked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 50}));  // 1 and 2 share machine and code: the later wins
    for (const auto& p : lan)
        if (p.id == 2) {
            // The name comes from item 2, which shows that the surviving record is the later one
            // in full and not item 1 under a new id.
            EXPECT_EQ(p.printer.name, "HP again");
            EXPECT_EQ(p.owner.email, QStringLiteral("o@x.cn"));
        }

    // A refused reply keeps table and cache.
    web.script("/user/printer_wlan", standin::WebReply::json("[]", 404));
    // The body is a valid empty array, but under HTTP 404 it must not be read as a network without
    // printers. The three known ones stay.
    EXPECT_FALSE(model.refreshLanPrinters());
    model.getLanPrinters(lan);
    EXPECT_EQ(lan.size(), 3);

    // Removal needs no sign-in and keeps the other rows.
    Login_DataDriver::instance()->reset();
    model.removeLanPrinter(50);
    model.getLanPrinters(lan);
    EXPECT_EQ(lan.size(), 2);
    // The cache was checked above; the table is read directly here, since a row left in it would
    // bring printer 50 back later.
    std::vector<LanPrinterRow> rows;
    ASSERT_TRUE(store.readLanPrinters(rows));
    EXPECT_EQ(rows.size(), 2u);
}

// Covers the look-up of a user's machines, the test whether one of them matches a given text, and
// the notice to followers, which picks its receivers by machine.
TEST_F(ModelTest, MachinesOfAUserAndTheFollowersNotice) {
    Follow_DataDriver model;
    web.script("/user/mac_list/a%2Bb%40x.cn",
               standin::WebReply::json(R"([{"email":"a+b@x.cn","mac":"@C|AAAA1|x","lan_ip":"10.0.0.2","wlan_ip":"1.2.3.4"},{"email":"a+b@x.cn","mac":"@C|BBBB1|y"}])"));
    // The list starts with one entry to show that results are added behind it: 1 plus 2 makes 3,
    // and the first machine of the reply is at index 1.
    QList<UserInformation_Model> machines{UserInformation_Model()};
    ASSERT_TRUE(model.getUserMachines("a+b@x.cn", machines));
    ASSERT_EQ(machines.size(), 3);  // appended
    EXPECT_EQ(machines[1].lanIp(), "10.0.0.2");
    EXPECT_EQ(machines[1].wlanIp(), "1.2.3.4");
    // The e-mail is one path segment, so its plus sign is sent as %2B and its at sign as %40.
    EXPECT_EQ(web.records()[0].target, "/user/mac_list/a%2Bb%40x.cn?format=json");

    struct Case {
        const char* mac;
        bool has;
    } cases[] = {{"BBBB", true}, {"@C|AAAA1|x", true}, {"CCCC", false}, {"", false}};
    // Part of the machine text is enough: BBBB is found in @C|BBBB1|y. The empty text needs its
    // own rule, because every string contains it and it would otherwise match any machine.
    for (const Case& c : cases) EXPECT_EQ(model.userHasMac("a+b@x.cn", c.mac), c.has) << c.mac;
    EXPECT_FALSE(model.userHasMac("nobody@x.cn", "BBBB"));  // the look-up fails (404)

    // The notice goes to every signed-in follower machine but this one.
    web.script("//follow/login_follower_list",
               standin::WebReply::json(R"([{"email":"f@x.cn","mac":"FM1"},{"email":"me@x.cn","mac":"@C|MYMIDX|rest"},{"email":"me@x.cn","mac":"OTHER"}])"));
    // Of the three rows, @C|MYMIDX|rest is this machine and is skipped. The same user's other
    // machine, OTHER, is still told, so the choice goes by machine and not by e-mail.
    model.notifyFollowers("PERSON_PRINTER,10");
    EXPECT_EQ(msg.notices, (std::vector<Notice>{{"f@x.cn", "FM1", "PERSON_PRINTER,10"},
                                                {"me@x.cn", "OTHER", "PERSON_PRINTER,10"}}));
    // The double slash at the start is part of the path that is asked, and the script above has to
    // use the same spelling to be found.
    EXPECT_EQ(web.records().back().target, "//follow/login_follower_list?format=json");
    msg.notices.clear();
    web.script("//follow/login_follower_list", standin::WebReply::json("[]", 500));
    model.notifyFollowers("PERSON_PRINTER,20");
    EXPECT_TRUE(msg.notices.empty());
}

// The search word becomes the last path segment, and the result list is replaced only by a reply
// that parses completely. The area calls at the end use the same sign-in rule.
TEST_F(ModelTest, OperatorSearch) {
    Area_DataDriver model;
    struct Case {
        const char* word;
        // The slash in the second word must arrive as %2F, or it would start a new path segment,
        // and the space as %20, not as a plus sign.
        const char* target;  // the path the stand-in sees
        const char* body;
        bool ok;
        // The length of the stored result after the call, carried from row to row: the first reply
        // gives 2, the three bad ones keep 2, and the empty array gives 0.
        int size;
    } cases[] = {
        {"a+b", "/group/api/printerUser/a%2Bb",
         R"([{"email":"s@x.cn","nick":"店","role_id":4},{"email":"t@x.cn","nick":null}])", true, 2},
        {"打 印/x", "/group/api/printerUser/%E6%89%93%20%E5%8D%B0%2Fx", "not json", false, 2},
        {"x", "/group/api/printerUser/x", R"([{"email":1}])", false, 2},
        {"x", "/group/api/printerUser/x", R"({"email":"s"})", false, 2},
        {"y", "/group/api/printerUser/y", "[]", true, 0},
    };
    for (const Case& c : cases) {
        web.clear();
        web.script(c.target, standin::WebReply::json(c.body));
        EXPECT_EQ(model.searchPrinterUsers(QString::fromUtf8(c.word)), c.ok) << c.word;
        ASSERT_EQ(web.count(), 1u);
        EXPECT_EQ(web.records()[0].target, std::string(c.target) + "?format=json");
        EXPECT_EQ(web.records()[0].header("Authorization"), "Token  tok");
        QList<OperatorSearchResult> found;
        model.getSearchResult(found);
        EXPECT_EQ(found.size(), c.size) << c.word;
        // True for the first row alone; the failed rows also have size 2 but ok is false. Its
        // second item has a null nick and no role_id, which is accepted and gives role 0.
        if (c.ok && c.size == 2) {
            EXPECT_EQ(found[0].nick, QStringLiteral("店"));
            EXPECT_EQ(found[0].roleId, 4);
            EXPECT_EQ(found[1].roleId, 0);
        }
    }
    web.script("/area/cityList/3", standin::WebReply::json("[]"));
    EXPECT_TRUE(model.fetchCityList(3));
    EXPECT_FALSE(model.fetchSchoolList(3));  // 404 with an empty body
    EXPECT_EQ(web.records().back().target, "/area/schoolList/3?format=json");

    // The last row left the result empty, so one entry is put in. Without it, a result kept
    // through reset() would look the same as one that was cleared.
    model.setSearchResult({OperatorSearchResult()});
    model.reset();
    Login_DataDriver::instance()->reset();
    web.clear();
    EXPECT_FALSE(model.searchPrinterUsers("x"));
    EXPECT_FALSE(model.fetchCityAncestors(1));
    EXPECT_EQ(web.count(), 0u);
    QList<OperatorSearchResult> found;
    model.getSearchResult(found);
    EXPECT_EQ(found.size(), 1);  // kept across the logout
}

// syncPaperSetting() works both ways on one map: with false it saves the map under its code, with
// true it fills the map from the store. Its false result has several meanings here: no code,
// nothing stored, or a save that would change nothing, so a caller cannot take it for an error.
TEST_F(TempHomeTest, PrinterSettingsRoundTripAndIdenticalSave) {
    LocalStore_DataDriver store;
    PrinterSetting_DataDriver model(&store);
    QMap<QString, QString> none{{"code", ""}};
    EXPECT_FALSE(model.syncPaperSetting(none, false));
    EXPECT_FALSE(model.syncPaperSetting(none, true));

    // The values start at -1 to show whether the getters write to them: with nothing stored they
    // stay, and four times -1 is -4.
    int w = -1, h = -1, o = -1, core = -1;
    model.getPaperSizeAndOrientation("HP_1", w, h, o);
    model.getCoreState("HP_1", core);
    EXPECT_EQ(w + h + o + core, -4);  // nothing stored: nothing written
    // The entry besides the code is there to show that a load that finds nothing leaves the map as
    // it was.
    QMap<QString, QString> read{{"code", "HP_1"}, {"paper_size_state", "keep"}};
    EXPECT_FALSE(model.syncPaperSetting(read, true));
    EXPECT_EQ(read.value("paper_size_state"), QStringLiteral("keep"));

    // The height is deliberately not a number, and the core state is missing. The save takes both
    // as they are: the height turns into 0 only when it is read as a number, and the missing entry
    // is stored as empty text, which reads as 0.
    QMap<QString, QString> custom{{"code", "HP_1"},       {"paper_size_state", "2"},
                                  {"paper_size_w", "210"}, {"paper_size_h", "x"},
                                  {"printer_orientation_state", "1"}};
    EXPECT_TRUE(model.syncPaperSetting(custom, false));
    EXPECT_FALSE(model.syncPaperSetting(custom, false));  // identical: not saved
    Json::Value stored;
    ASSERT_TRUE(store.readPrinterSetting("HP_1", stored));
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["printer_core_state"].asString(), "");

    QMap<QString, QString> back{{"code", "HP_1"}};
    EXPECT_TRUE(model.syncPaperSetting(back, true));
    EXPECT_EQ(back.value("paper_size_w"), QStringLiteral("210"));
    EXPECT_EQ(back.value("printer_core_state"), QString());
    model.getPaperSizeAndOrientation("HP_1", w, h, o);
    model.getCoreState("HP_1", core);
    EXPECT_EQ(w, 210);
    EXPECT_EQ(h, 0);  // not a number
    EXPECT_EQ(o, 1);
    EXPECT_EQ(core, 0);

    // A standard size: width and height stay, the orientation still comes.
    custom["paper_size_state"] = "1";
    custom["printer_orientation_state"] = "2";
    custom["printer_core_state"] = "3";
    EXPECT_TRUE(model.syncPaperSetting(custom, false));
    ASSERT_TRUE(store.readPrinterSetting("HP_1", stored));
    EXPECT_EQ(stored.size(), 1u);  // the element was replaced
    // Width and height still hold 210 and 0 from the read before. Back at -1, they show that the
    // getter does not write them for state 1, although the stored map still has a width.
    w = h = -1;
    model.getPaperSizeAndOrientation("HP_1", w, h, o);
    model.getCoreState("HP_1", core);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(o, 2);
    EXPECT_EQ(core, 3);
}

// Checks the fixed tables from device paper numbers to paper ids and names, then the paper sources
// stored for a printer, which are looked up through those tables.
TEST_F(TempHomeTest, PaperTablesAndPaperSources) {
    LocalStore_DataDriver store;
    PrinterSetting_DataDriver model(&store);
    // Pairs of device paper number and paper id, where -1 means there is none. Numbers 9 and 10
    // both give 0, which the name table calls A4. The pairs 15 and -1 lie outside the table and
    // must also give -1.
    const std::vector<std::pair<int, int>> devicePapers = {{0, 30}, {1, 2},  {2, -1}, {3, 29},  {4, 28}, {5, 3},
                                                          {6, -1}, {7, 4},  {8, 8},  {9, 0},   {10, 0}, {11, 9},
                                                          {12, 19}, {13, 1}, {14, 27}, {15, -1}, {-1, -1}};
    for (const auto& d : devicePapers) EXPECT_EQ(model.paperSizeOfDevicePaper(d.first), d.second) << d.first;
    EXPECT_EQ(model.paperNameById(0), QStringLiteral("A4"));
    EXPECT_EQ(model.paperNameById(16), QStringLiteral("B10"));
    EXPECT_EQ(model.paperNameById(30), QStringLiteral("Custom"));
    // An id just past the end of a table gets a made-up name with its number in it, not an empty
    // text: 30 is the last paper name and 13 the last source name.
    EXPECT_EQ(model.paperNameById(31), QStringLiteral("CustomID:31"));
    EXPECT_EQ(model.paperSourceNameById(13), QStringLiteral("MaxPageSource"));
    EXPECT_EQ(model.paperSourceNameById(14), QStringLiteral("CustomID:14"));
    int a = 0, b = 0;
    model.fixedNumbers(a, b);
    // Checks two numbers at once: 241 times 1000 plus 91 is 241091.
    EXPECT_EQ(a * 1000 + b, 241091);

    // The printer whose row was clicked.
    PrinterSettingRecord hp;
    hp.setDriverName("HP_1");
    // savePaperSource() takes no printer, so the selection made here decides whose sources are
    // written.
    model.selectPrinter(hp);
    model.savePaperSource(0, 7);
    model.savePaperSource(0, 8);  // replaces
    model.savePaperSource(8, 1);
    model.deletePaperSource(8);
    QMap<int, int> sources;
    model.getPaperSources(sources);
    EXPECT_EQ(sources, (QMap<int, int>{{0, 8}}));
    // The device number is first turned into a paper id, and the source is then looked up by that
    // id. 10 gives id 0, whose source is 8. Number 8 gives id 8, whose source was deleted above,
    // and number 2 has no id at all, so both return -1.
    EXPECT_EQ(model.findPaperSource("HP_1", 10), 8);  // A4 small is A4
    EXPECT_EQ(model.findPaperSource("HP_1", 8), -1);  // A3: none stored
    EXPECT_EQ(model.findPaperSource("HP_1", 2), -1);  // no paper size
    EXPECT_EQ(model.findPaperSource("Other", 9), -1);

    // The shared-printer selection ends on the last shared printer; its
    // sources come from the store.
    localprinters::installShareStateLister([](QList<PrinterSettingRecord>& out) {
        PrinterSettingRecord x, y, z;
        x.setDriverName("X");
        x.setShareState(2);
        y.setDriverName("HP_1");
        y.setShareState(2);
        z.setDriverName("Z");
        out << x << y << z;
    });
    // An empty printer is selected first, so that neither the printer nor the sources found below
    // can be left over from the selection of HP_1 above.
    model.selectPrinter(PrinterSettingRecord());
    PrinterSettingRecord chosen;
    model.selectSharedPrinter(chosen);
    // The lister is installed for the whole program, so it is taken out again before other tests
    // can meet it.
    localprinters::installShareStateLister(nullptr);
    // X and HP_1 have share state 2 and Z has none set. The choice is the last shared printer, not
    // the last in the list.
    EXPECT_EQ(chosen.driverName(), "HP_1");
    EXPECT_EQ(model.currentPrinter().driverName(), "HP_1");
    model.getPaperSources(sources);
    EXPECT_EQ(sources, (QMap<int, int>{{0, 8}}));
}
