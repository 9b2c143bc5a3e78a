// The print request server's hooks, as the program installs them, reach the
// data models with the request's values: checked at the stand-in web service.

#include "app/core/localstore.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/driver/print_owner.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/print_request.h"
#include "tests/data/model_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class PrintOwnerTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Must come before the copy below: the member holds its own set of hooks, so a later
        // install would not reach it.
        installPrintOwner(net);
        hooks = peers::printOwnerHooks();
    }
    void TearDown() override {
        // The installed hooks were made with net, which dies with this fixture, so an empty set
        // replaces them.
        peers::setPrintOwnerHooks(peers::PrintOwnerHooks());
        localprinters::installShareStateLister(nullptr);
        GroupPrinter_DataDriver::instance()->clearGroupPrinters();
        ModelTest::TearDown();
    }
    ManageNetObj net;
    peers::PrintOwnerHooks hooks;
};

TEST_F(PrintOwnerTest, HooksMakeTheirModelsRequests) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* path;
        const char* reply;
        std::function<std::string(const peers::PrintOwnerHooks&)> call;
        Fields fields;
        std::string result;
    };
    // Joins the return value, status and type into one string, so a reply of status 1 and type 2
    // reads "1 1 2". Both numbers start at -1, so a 0 in the result was written by the hook.
    auto group = [](const peers::PrintOwnerHooks& h) {
        int status = -1, type = -1;
        const bool readable = h.verifyGroupRight("p1", "HP_1", "M1", "u9", 3, status, type);
        return std::to_string(readable) + " " + std::to_string(status) + " " + std::to_string(type);
    };
    const Fields groupFields{{"puid", "p1"}, {"code", "HP_1"}, {"mid", "M1"}, {"uid", "u9"}, {"num", "3"}};
    // The group rows separate a readable reply from a usable status: status 5 still returns true
    // but comes out as 0, while an empty body returns false, also with 0. A reply without a type
    // leaves -1 there.
    const Case cases[] = {
        {"/user/print_verify/", R"({"status":2})",
         [](const peers::PrintOwnerHooks& h) { return std::to_string(h.verifyPersonalRight("peer@x.cn")); },
         {{"email", "peer@x.cn"}}, "2"},
        {"/user/print_verify/", "",
         [](const peers::PrintOwnerHooks& h) { return std::to_string(h.verifyPersonalRight("peer@x.cn")); },
         {{"email", "peer@x.cn"}}, "0"},
        {"/group/print_verify/", R"({"status":1,"type":2})", group, groupFields, "1 1 2"},
        {"/group/print_verify/", R"({"status":2})", group, groupFields, "1 2 -1"},
        {"/group/print_verify/", R"({"status":5})", group, groupFields, "1 0 -1"},
        {"/group/print_verify/", "", group, groupFields, "0 0 -1"},
        {"/spool/update/", R"({"status":0})",
         [](const peers::PrintOwnerHooks& h) {
             // This hook gives nothing back, so the row's real check is the recorded form fields.
             h.updateQueueStatus(QStringLiteral("abc"), 3);
             return std::string();
         },
         {{"uuid", "abc"}, {"status", "3"}}, ""},
        {"/spool/update/", R"({"status":0})",
         [](const peers::PrintOwnerHooks& h) {
             h.updateQueueFilePath(QStringLiteral("abc"), QStringLiteral("/data/20260101120000"));
             return std::string();
         },
         {{"uuid", "abc"}, {"file_path", "/data/20260101120000"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.reply);
        // Drops the previous row's requests, so the count of one below belongs to this row alone.
        web.clear();
        web.script(c.path, standin::WebReply::json(c.reply));
        EXPECT_EQ(c.call(hooks), c.result);
        const auto records = web.records();
        // Stops here on a wrong count, since reading the first record of an empty list would be
        // out of range.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].path, c.path);
        EXPECT_EQ(records[0].header("Authorization"), "Token  tok");
        // Only the listed fields are compared; an additional field in the request would pass.
        for (const auto& f : c.fields) EXPECT_EQ(records[0].formValue(f.first), f.second) << f.first;
    }
}

TEST_F(PrintOwnerTest, LookUpsFindMembersGroupPrintersAndSharedLocalPrinters) {
    // A member of a group the message service lists, found after a refresh.
    msg.groupsReply = "1#5,Title#";
    // Keyed by 5, the group id in the groups reply. The address is what the lookup matches and the
    // last field, "ua", is the uid it hands back.
    msg.membersReplies[5] = "1#a@x.cn,MACA,nA,h,d,m,1.1.1.1,2.2.2.2,e,ua#";
    std::string uid = "unchanged";
    // The service could already list this member, yet the lookup fails until refreshGroups has
    // run.
    EXPECT_FALSE(hooks.findMember("a@x.cn", uid));
    hooks.refreshGroups();
    EXPECT_TRUE(hooks.findMember("a@x.cn", uid));
    EXPECT_EQ(uid, "ua");
    uid = "unchanged";
    EXPECT_FALSE(hooks.findMember("nobody@x.cn", uid));
    EXPECT_EQ(uid, "unchanged");

    // The first printer seated in a group, other than this computer's own.
    setGroups({7});
    // Both printers have sid 5, the number asked for below. Printer 11 comes first but carries
    // this computer's mid, so it is passed over and 12 gives "C_2"; no seat has sid 6, hence the
    // empty answer.
    web.script("/group/list_print/",
               standin::WebReply::json(R"({"status":1,"print_list":[)"
                                       R"({"id":11,"puid":"p1","name":"A","code":"MINE","mid":"MYMID"},)"
                                       R"({"id":12,"puid":"p2","name":"B","code":"C_2","mid":"M2"}],)"
                                       R"("seat_print":[{"printer_id":11,"did":3,"sid":5,"flag":1},)"
                                       R"({"printer_id":12,"did":3,"sid":5,"flag":1}]})"));
    EXPECT_EQ(hooks.firstGroupPrinterCode(5), "C_2");
    EXPECT_EQ(hooks.firstGroupPrinterCode(6), "");

    // Only a printer this user shares personally is found, by its code.
    localprinters::installShareStateLister([](QList<PrinterSettingRecord>& out) {
        // Both records have the same driver name and the unshared one comes first, so a lookup
        // that ignored the share state would return "hp-private".
        PrinterSettingRecord notShared, shared;
        notShared.setDriverName("HP_1");
        notShared.setPrinterName("hp-private");
        shared.setDriverName("HP_1");
        shared.setPrinterName("hp-shared");
        shared.setShareState(PrinterSettingRecord::kSharedPersonally);
        out << notShared << shared;
    });
    std::string local = "unchanged";
    EXPECT_TRUE(hooks.findLocalPrinter("HP_1", local));
    EXPECT_EQ(local, "hp-shared");
    local = "unchanged";
    // "C_2" is known as a group printer from the step above, but the lister does not report it.
    EXPECT_FALSE(hooks.findLocalPrinter("C_2", local));
    EXPECT_EQ(local, "unchanged");
}

}  // namespace

// The Qt core's tray: what the owner stored for the printer and the paper
// size the requester's Windows paper number stands for.
TEST_F(PrintOwnerTest, PaperSourceComesFromTheOwnersPrinterSettings) {
    // Stored under Qt size 0, so paper numbers 9 and 10 both have to become 0 before the lookup
    // can return tray 4.
    ASSERT_TRUE(LocalStore_DataDriver::instance()->savePaperSource("HP_LJ", 0, 4));  // A4 from the envelope tray
    struct Case {
        const char* code;
        int devicePaper;
        int source, qtSize;
    } cases[] = {
        {"HP_LJ", 9, 4, 0},    // DMPAPER_A4: Qt's A4
        {"HP_LJ", 10, 4, 0},   // DMPAPER_A4SMALL is A4 too
        {"HP_LJ", 8, -1, -1},  // A3: no tray stored
        {"HP_LJ", 2, -1, -1},  // a number the table does not know
        {"Other", 9, -1, -1},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so the -1 of a failed lookup must have been written by
        // the hook, unlike the name lookups, which leave their output alone.
        int qtSize = 99;
        EXPECT_EQ(hooks.paperSource(c.code, c.devicePaper, qtSize), c.source) << c.code << " " << c.devicePaper;
        EXPECT_EQ(qtSize, c.qtSize) << c.code << " " << c.devicePaper;
    }
}
