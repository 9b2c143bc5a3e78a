// This computer's printers on the print layer (a fake one here): the list,
// the cache without the virtual printer, the installs of the virtual and of
// group printers, the start-up check, the share state and the printer
// choice, against the stand-in web service.

#include "app/core/textconv.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/myprinter_datadriver.h"
#include "app/driver/local_printer_setup.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/alldatadrivermanager.h"
#include "model_fixture.h"
#include "platform/printsystem.h"

#include <QStringList>

#include <memory>

namespace {

// The defaults describe a black-and-white queue (colour 1, 2 meaning colour) whose display name
// equals its queue name. The model text matters most here, because the driver name the tests match
// on is derived from it.
platform::PrintDestination queue(const QString& name, const QString& model, int colour = 1,
                                 const QString& info = QString()) {
    platform::PrintDestination d;
    d.name = name;
    d.displayName = info.isEmpty() ? name : info;
    d.makeAndModel = model;
    d.colour = colour;
    return d;
}

// One recorded program start, kept so that tests can check the exact path and arguments without
// running an installer.
struct Started {
    QString program;
    QStringList arguments;
};

class LocalPrintersTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Made anew for each test and shared with the lister below, so a test changes what the
        // computer seems to have by editing print->queues.
        print = std::make_shared<platform::FakePrintSystem>();
        localprinters::installLister(localprinters::printLayerLister(print));
        // Forwards to the real share-state code, so localprinters::listWithShareState and
        // UiDriverManager give the same list in these tests.
        localprinters::installShareStateLister(
            [](QList<PrinterSettingRecord>& out) { UiDriverManager::getLocalPrintersWithShareState(out); });
        // Records the start and reports success, so an install call returns true as if the program
        // had been launched. It captures the fixture, which is why TearDown has to remove it.
        localprinters::installProgramStarter([this](const QString& p, const QStringList& a) {
            started.push_back({p, a});
            return true;
        });
    }
    void TearDown() override {
        localprinters::installLister(nullptr);
        localprinters::installShareStateLister(nullptr);
        localprinters::installProgramStarter(nullptr);
        // The drivers are singletons that outlive the test; records left in them would show up in
        // the next one.
        MyPrinter_DataDriver::instance()->clear();
        Follow_DataDriver::instance()->clear();
        Follow_DataDriver::instance()->setLanPrinters({});
        Dorm_DataDriver::instance()->setDorms({});
        GroupPrinter_DataDriver::instance()->clearGroupPrinters();
        ModelTest::TearDown();
    }
    // Makes `email` (uid `uid`, machine text `mac`) a member of group 7.
    static void member(const std::string& uid, const std::string& email, const std::string& mac = "@C|M2X|r") {
        // The one-group list replaces the whole group list, so a second call does not add a member
        // but swaps the first one out. The install test uses this to change the owner's e-mail
        // between attempts.
        PrintGroupInfo g;
        g.id = 7;
        UserInformation_Model m;
        m.setUid(uid);
        m.setEmail(email);
        m.setMac(mac);
        g.members.append(m);
        Group_DataDriver::instance()->setGroups({g});
    }

    std::shared_ptr<platform::FakePrintSystem> print;
    std::vector<Started> started;
};

}  // namespace

// Follows the same four queues through the direct listing, which keeps the virtual printer and
// leaves the machine id empty, and through the cache, which drops the virtual printer and fills
// the id in.
TEST_F(LocalPrintersTest, ListedWithUnderscoresAndCachedWithoutTheVirtualPrinter) {
    // The text has 1102 characters with its only blank at index 1100, so a cut at 1024 leaves 1024
    // letters and no underscore.
    const QString longModel = QString(1100, QLatin1Char('a')) + QStringLiteral(" b");
    // Two blanks in a row in the Canon model become two underscores; runs are not merged.
    print->queues = {queue("HP", "HP LaserJet 1020 Foomatic", 1), queue("彩色", "Canon  iP 7200", 2),
                     queue("Orlane网络打印机", "netprinter#orlane#driver"), queue("Long", longModel)};
    QList<PrinterSettingRecord> all;
    GroupPrinter_DataDriver model;
    model.enumLocalPrinters(all);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].printerName(), "HP");
    EXPECT_EQ(all[0].driverName(), "HP_LaserJet_1020_Foomatic");
    EXPECT_EQ(all[0].colour(), 1);
    EXPECT_EQ(all[1].printerName(), toLocal(QStringLiteral("彩色")));  // local code page
    EXPECT_EQ(all[1].driverName(), "Canon__iP_7200");
    EXPECT_EQ(all[1].colour(), 2);
    EXPECT_EQ(all[2].driverName(), "netprinter#orlane#driver");
    EXPECT_EQ(all[3].driverName(), std::string(1024, 'a'));  // cut before the blank is reached
    EXPECT_EQ(all[0].machineId(), "");

    // The cache is empty until refreshed, then holds this machine's printers
    // without the virtual printer, and keeps them when the layer changes.
    model.getLocalPrinters(all);
    // The list still held four entries from the listing above, so this also shows that the call
    // replaces its contents and does not append.
    EXPECT_TRUE(all.isEmpty());
    model.refreshLocalPrinters();
    model.getLocalPrinters(all);
    // Four queues less the virtual one, in the order of the print layer.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].printerName(), "HP");
    EXPECT_EQ(all[1].driverName(), "Canon__iP_7200");
    EXPECT_EQ(all[2].printerName(), "Long");
    // The id comes from the signed-in user's machine text "@C\|MYMIDX\|rest" in the fixture.
    for (const auto& p : all) EXPECT_EQ(p.machineId(), "MYMID");
    print->queues.clear();
    model.getLocalPrinters(all);
    EXPECT_EQ(all.size(), 3);
}

// The installer gets one argument, "INSTALL#orlane#driver#", then 1 for black-and-white or 2 for
// colour, then "#name:folder/". The call returns false and starts nothing when a queue of that
// name exists.
TEST_F(LocalPrintersTest, VirtualPrinterInstallStartsOrlanePrintOnlyWhenMissing) {
    GroupPrinter_DataDriver model;
    // The first name is a prefix of the second and both queues carry the same driver text, so only
    // a comparison of the full name tells the two printers apart.
    const QString mono = QStringLiteral("Orlane网络打印机"), colour = QStringLiteral("Orlane网络打印机(彩色)");
    ASSERT_TRUE(model.installVirtualPrinter(false, "/opt/orlane/"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/opt/orlane/OrlanePrint");
    EXPECT_EQ(started[0].arguments, QStringList{"INSTALL#orlane#driver#1#" + mono + ":/opt/orlane/"});

    // The black-and-white one present: the colour one is still installed.
    print->queues = {queue(mono, "netprinter#orlane#driver")};
    EXPECT_FALSE(model.installVirtualPrinter(false, "/opt/orlane/"));
    ASSERT_TRUE(model.installVirtualPrinter(true, "/opt/orlane"));  // the folder gets its "/"
    // One start from the first install and one from the colour install; the refused call in
    // between added none.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].arguments, QStringList{"INSTALL#orlane#driver#2#" + colour + ":/opt/orlane/"});
    print->queues.push_back(queue(colour, "netprinter#orlane#driver", 2));
    EXPECT_FALSE(model.installVirtualPrinter(true, "/opt/orlane/"));
    EXPECT_EQ(started.size(), 2u);

    // A long folder is cut with the command at 1024 UTF-16 units.
    print->queues.clear();
    // The text before the folder takes 36 units (24 for the command part, 11 for the name, 1 for
    // the colon) and the folder 2002, so 2038 units are cut to 1024. The program is still started.
    ASSERT_TRUE(model.installVirtualPrinter(false, "/" + QString(2000, QLatin1Char('d')) + "/"));
    EXPECT_EQ(started.back().arguments.value(0).size(), 1024);
}

// The command is "INSTALL#e-mail%#code#colour#name:folder/", with the e-mail looked up from the
// printer's puid among the group members. Since "#" and ":" separate the fields, a value holding
// one would shift those behind it, so such records are refused before anything starts.
TEST_F(LocalPrintersTest, GroupPrinterInstallNeedsAKnownOwnerAndCleanFields) {
    member("p9", "owner@x.cn");
    PrinterRecord p;
    p.puid = "p9";
    p.code = "HP_LaserJet";
    // Stored in the local code page, while the command expected below is Unicode. The blank inside
    // the name is allowed and arrives unchanged.
    p.name = toLocal(QStringLiteral("三楼 打印机"));
    p.color = 2;
    GroupPrinter_DataDriver model;
    // Each entry spoils one field of a record that is otherwise accepted.
    struct Case {
        const char* name;
        std::function<void(PrinterRecord&)> change;
    } refusals[] = {
        {"owner not a member", [](PrinterRecord& r) { r.puid = "stranger"; }},
        {"colon in the name", [](PrinterRecord& r) { r.name = "a:b"; }},
        {"hash in the name", [](PrinterRecord& r) { r.name = "a#b"; }},
        {"colon in the code", [](PrinterRecord& r) { r.code = "C:1"; }},
        {"hash in the code", [](PrinterRecord& r) { r.code = "C#1"; }},
        {"quote in the code", [](PrinterRecord& r) { r.code = "C\"1"; }},
        {"line end in the name", [](PrinterRecord& r) { r.name = "a\nb"; }},
        {"empty name", [](PrinterRecord& r) { r.name.clear(); }},
    };
    for (const auto& c : refusals) {
        // A fresh copy for each case, so one change does not carry over and hide the effect of the
        // next.
        PrinterRecord r = p;
        c.change(r);
        EXPECT_FALSE(model.installGroupPrinter(r, "/opt/orlane/")) << c.name;
    }
    member("p9", "ab");  // an e-mail of fewer than 3 characters
    EXPECT_FALSE(model.installGroupPrinter(p, "/opt/orlane/"));
    member("p9", "o#@x.cn");
    EXPECT_FALSE(model.installGroupPrinter(p, "/opt/orlane/"));
    // Covers the eight table cases and the two bad e-mails together: a refusal must return false
    // and also start nothing.
    EXPECT_TRUE(started.empty());

    // With the good e-mail back, the same record is accepted, so the refusals above came from the
    // changed field and not from the set-up.
    member("p9", "owner@x.cn");
    ASSERT_TRUE(model.installGroupPrinter(p, "/opt/orlane/"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/opt/orlane/DV_printer");
    EXPECT_EQ(started[0].arguments,
              QStringList{QStringLiteral("INSTALL#owner@x.cn%#HP_LaserJet#2#三楼 打印机:/opt/orlane/")});
    // Installed: recognised by its driver name, whatever the queue is called.
    print->queues = {queue("anything", "HNprinter#owner@x.cn%#HP_LaserJet")};
    // No cache refresh happened since the queue was added, so the check asks the print layer
    // itself and not the cached list.
    EXPECT_FALSE(model.installGroupPrinter(p, "/opt/orlane/"));
    EXPECT_EQ(started.size(), 1u);
}

// One check makes at most one start. With no virtual printer it starts the black-and-white install
// and ends; with only that one present it starts the colour install, waits, and makes the
// black-and-white printer the default again. The colour printer is thus left to a later check.
TEST_F(LocalPrintersTest, StartUpCheckOfTheVirtualPrinter) {
    const QString mono = QStringLiteral("Orlane网络打印机"), colour = QStringLiteral("Orlane网络打印机(彩色)");
    using End = LocalPrinterSetup::CheckEnd;
    // One situation at start-up and what must follow: the end reported, the number of installer
    // starts, whether the wait was entered, and which queue is the default afterwards.
    struct Case {
        const char* name;
        bool autoInstall;
        QStringList present;
        // What the wait callback returns; false stands for the program ending, after which the
        // default must not be touched any more.
        bool waitCompletes;
        End end;
        int starts;
        bool waited;
        // "mono" is a marker for the black-and-white virtual printer, while "colour" is the
        // literal name of the extra queue added in the loop.
        const char* defaultAfter;  // the user default afterwards
    } cases[] = {
        {"turned off", false, {}, true, End::Off, 0, false, "colour"},
        {"none present: black-and-white only", true, {}, true, End::MonoStarted, 1, false, "colour"},
        {"black-and-white present: colour, then the default back", true, {mono}, true, End::DefaultGivenBack, 1,
         true, "mono"},
        {"both present", true, {mono, colour}, true, End::ColourPresent, 0, false, "colour"},
        {"program ends during the wait", true, {mono}, false, End::Stopped, 1, true, "colour"},
    };
    for (const Case& c : cases) {
        // All cases run in one fixture, so the starts and queues of the previous case have to go
        // first.
        started.clear();
        print->queues.clear();
        for (const QString& name : c.present) print->queues.push_back(queue(name, "netprinter#orlane#driver"));
        // The colour installer made its printer the default.
        print->queues.push_back(queue("colour", "netprinter#orlane#driver", 2));
        // This queue has the virtual printer's driver text but another name, so it does not count
        // as the colour one: the third case still starts an install. It only shows whether the
        // default was moved.
        print->queues.back().isDefault = true;
        bool waited = false;
        // The switch and the wait are passed in as callbacks, so the test decides both without
        // settings or real time passing.
        const End end = LocalPrinterSetup::runAutoInstallPrinter([&] { return c.autoInstall; }, print.get(), [&] {
            waited = true;
            return c.waitCompletes;
        });
        EXPECT_EQ(int(end), int(c.end)) << c.name;
        EXPECT_EQ(waited, c.waited) << c.name;
        EXPECT_EQ(int(started.size()), c.starts) << c.name;
        QString def;
        for (const auto& q : print->queues)
            if (q.isDefault) def = q.name;
        // Comparing with a std::string compares the text and not two pointers. The expected name
        // goes through legalQueueName, the form in which the print layer knows the queue.
        EXPECT_EQ(def, c.defaultAfter == std::string("mono") ? platform::legalQueueName(mono) : QString("colour"))
            << c.name;
    }
}

// A printer counts as shared (state 2, otherwise 1) when one of the user's own records has its
// driver name as code and this machine's id as mid. "HP LJ" is listed as "HP_LJ" and matches a
// record with "MYMID"; Canon's record has the right code but the mid "ELSE".
TEST_F(LocalPrintersTest, ShareStateAndTheLocalNameOfASharedPrinter) {
    print->queues = {queue("HP", "HP LJ"), queue("Canon", "Canon X"), queue("Epson", "Epson Y")};
    // The share state is worked out from the singleton's cache, so the queues set above count only
    // after this refresh.
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
    PrinterRecord shared, otherMachine, noMachine;
    shared.code = "HP_LJ";
    shared.mid = "MYMID";
    otherMachine.code = "Canon_X";
    otherMachine.mid = "ELSE";
    noMachine.code = "Epson_Y";  // an empty machine id names no machine
    // Given in another order than the queues, so a match by position would give wrong states.
    MyPrinter_DataDriver::instance()->setPrinters({otherMachine, shared, noMachine});
    QList<PrinterSettingRecord> list;
    UiDriverManager::getLocalPrintersWithShareState(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].shareState(), 2);
    EXPECT_EQ(list[1].shareState(), 1);
    EXPECT_EQ(list[2].shareState(), 1);
    std::string name;
    // The lookup goes from the driver name to the queue name, and only for a printer in state 2.
    EXPECT_TRUE(UiDriverManager::findLocalPrinter("HP_LJ", name));
    EXPECT_EQ(name, "HP");
    EXPECT_FALSE(UiDriverManager::findLocalPrinter("Canon_X", name));  // not shared by this user
    EXPECT_FALSE(UiDriverManager::findLocalPrinter("Epson_Y", name));
    // The code must be in the underscored form; the model text as the print layer gives it finds
    // nothing.
    EXPECT_FALSE(UiDriverManager::findLocalPrinter("HP LJ", name));
    // The start-up source of the owner's side reads the same list.
    localprinters::listWithShareState(list);
    // The list already had three entries, so a size of 3 and not 6 shows it is refilled.
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].shareState(), 2);
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();  // keep other tests' cache empty below
    print->queues.clear();
    // Clearing the queues leaves the cache as it was; only this second refresh empties it, and the
    // singleton lives on into the next test.
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
}

// A key is a kind times 1000000 plus an id: 1 is a seat, 2 a followed printer, 3 a LAN printer. So
// 2000005 is followed printer 5 and 1000042 is seat 42. A printer is found only if its machine id
// occurs in the machine text of one of its owner's machines.
TEST_F(LocalPrintersTest, PrinterOwnerOfEachKeyKind) {
    // Followed printers 5 (twice: the first names no machine of its owner),
    // a LAN printer 5 of another owner.
    auto info = [](int id, const char* email, const char* code, const char* mid) {
        PrinterInfo_Model p;
        p.id = id;
        p.owner.email = email;
        p.printer.code = code;
        p.printer.mid = mid;
        return p;
    };
    Follow_DataDriver::instance()->setFollowedPrinters(
        {info(4, "x@x.cn", "C4", "AAAA"), info(5, "a+b@x.cn", "C5a", "ZZZZ"), info(5, "a+b@x.cn", "C5b", "BBBB")});
    // LAN printer 5 shares its id with the followed ones, so a lookup in the wrong list would show
    // up as another owner.
    Follow_DataDriver::instance()->setLanPrinters({info(5, "lan@x.cn", "L5", "AAAA"), info(6, "e@x.cn", "L6", "")});
    // The e-mail is percent-encoded in the path, "+" as %2B and "@" as %40, so the reply is
    // scripted under that form.
    web.script("/user/mac_list/a%2Bb%40x.cn",
               standin::WebReply::json(R"([{"email":"a+b@x.cn","mac":"@C|AAAA1|x"},{"email":"a+b@x.cn","mac":"@C|BBBB1|y"}])"));
    web.script("/user/mac_list/lan%40x.cn", standin::WebReply::json(R"([{"email":"lan@x.cn","mac":"@C|aaaa|x"}])"));
    web.script("/user/mac_list/e%40x.cn", standin::WebReply::json(R"([{"email":"e@x.cn","mac":"@C|X|x"}])"));

    auto r = UiDriverManager::findPrinterOwner(2000005);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.owner, "a+b@x.cn");
    // The first printer 5 has mid "ZZZZ", found in neither machine text, so the search goes on to
    // the second, whose "BBBB" is inside "@C\|BBBB1\|y".
    EXPECT_EQ(r.code, "C5b");
    EXPECT_EQ(r.machineId, "BBBB");
    // Only the machine that matched is returned, not both machines of the owner.
    ASSERT_EQ(r.machines.size(), 1);
    EXPECT_EQ(r.machines[0].mac(), "@C|BBBB1|y");
    // A found printer that has no seat reports -2 for seat and dorm, while a failed LAN lookup
    // below reports -1.
    EXPECT_EQ(r.seatId, -2);
    EXPECT_EQ(r.dormId, -2);
    EXPECT_EQ(to("/user/mac_list/x%40x.cn").size(), 0u);  // only printers with the key's id

    // The printer's mid is "AAAA" and the owner's machine text has "aaaa". The result object is
    // reused, so the empty list and the -1 values also show that nothing of the previous answer
    // remains.
    r = UiDriverManager::findPrinterOwner(3000005);  // containment is case-sensitive
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.machines.isEmpty());
    EXPECT_EQ(r.seatId, -1);
    EXPECT_EQ(r.dormId, -1);
    // Forgets the requests so far, so that the count below belongs to the next call alone.
    web.clear();
    r = UiDriverManager::findPrinterOwner(3000006);  // an empty machine id never matches
    EXPECT_FALSE(r.found);
    // Every text contains the empty string, so an empty id would match any machine; it is ruled
    // out before the owner's machines are even asked for.
    EXPECT_EQ(web.count(), 0u);

    // A seat printer: the group printers at the seat that are not on this
    // machine, and the member with that uid whose machine text holds its mid.
    PrintGroupInfo g;
    g.id = 7;
    UserInformation_Model m1, m2;
    m1.setUid("p1");
    m1.setMac("@C|M1X|r");
    m2.setUid("p2");
    m2.setMac("@C|M2X|r");
    g.members = {m1, m2};
    msg.groupsReply = "";  // the refresh fails and keeps the groups
    Group_DataDriver::instance()->setGroups({g});
    // All three printers are at seat 42. Printer 1 is skipped because its mid is this machine's,
    // printer 2 because no member has the uid "p9", and printer 3 fits because "M2" is inside p2's
    // "@C\|M2X\|r".
    web.script("/group/list_print/",
               standin::WebReply::json(R"({"status":1,"print_list":[)"
                                       R"({"id":1,"puid":"p1","code":"MINE","mid":"MYMID"},)"
                                       R"({"id":2,"puid":"p9","code":"GONE","mid":"M9"},)"
                                       R"({"id":3,"puid":"p2","code":"C3","mid":"M2"}],)"
                                       R"("seat_print":[{"printer_id":1,"did":4,"sid":42,"flag":1},)"
                                       R"({"printer_id":2,"did":4,"sid":42,"flag":1},{"printer_id":3,"did":4,"sid":42,"flag":1}]})"));
    r = UiDriverManager::findPrinterOwner(1000042);
    EXPECT_TRUE(r.found);
    // For a seat printer the owner is the member's uid, not an e-mail as for a followed printer.
    EXPECT_EQ(r.owner, "p2");
    EXPECT_EQ(r.code, "C3");
    EXPECT_EQ(r.machineId, "M2");
    EXPECT_EQ(r.dormId, 4);
    EXPECT_EQ(r.seatId, 42);
    ASSERT_EQ(r.machines.size(), 1);
    EXPECT_EQ(r.machines[0].uid(), "p2");

    r = UiDriverManager::findPrinterOwner(4000005);
    EXPECT_FALSE(r.found);
    // An unknown kind finds nothing, yet seatId holds the rest of the key, 5, and not -1.
    EXPECT_EQ(r.seatId, 5);
}

// Checks the rows shown for each key kind and the requests queued by removals. Here the kind is
// passed as its full value, such as 2000000, apart from the id.
TEST_F(LocalPrintersTest, PrinterRowsAndRemovals) {
    DormListInfo printing, other, notPrinting;
    printing.setGroupId(7);
    printing.setPrint(true);
    printing.setName(toLocal(QStringLiteral("一号楼")));
    DormSeatInfo s1, s2;
    s1.id = 11;
    s1.name = "A";
    s2.id = 12;
    s2.name = "B";
    printing.setSeats({s1, s2});
    // The copies keep the two seats and differ in one field each, so two rows instead of six mean
    // that both the group id and the print flag are checked.
    other = printing;
    other.setGroupId(8);
    notPrinting = printing;
    notPrinting.setPrint(false);
    Dorm_DataDriver::instance()->setDorms({printing, other, notPrinting});
    UiDriverManager ui;
    // Starts with a leftover row to show that filling replaces the old rows.
    QList<UiDriverManager::PrinterRow> rows{{{"stale", "x"}}};
    ui.fillPrinterList(7, 1000000, rows);
    ASSERT_EQ(rows.size(), 2);
    // One row per seat, titled with the dorm's name, a blank and the seat's name, converted from
    // the local code page.
    EXPECT_EQ(rows[0], (UiDriverManager::PrinterRow{{"_id", "11"}, {"_title", QStringLiteral("一号楼 A")}}));
    EXPECT_EQ(rows[1].value("_id"), "12");
    // No dorm belongs to group 9, and the rows of the previous call must not stay behind.
    ui.fillPrinterList(9, 1000000, rows);
    EXPECT_TRUE(rows.isEmpty());

    PrinterInfo_Model f;
    f.id = 5;
    f.owner.email = "o@x.cn";
    f.owner.nick = QStringLiteral("小王");
    f.printer.name = "HP";
    f.printer.mid = "M5";
    Follow_DataDriver::instance()->setFollowedPrinters({f});
    ui.fillPrinterList(0, 2000000, rows);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (UiDriverManager::PrinterRow{{"_id", "5"},
                                                    {"_title", QStringLiteral("小王 的打印机： HP")},
                                                    {"_email", "o@x.cn"},
                                                    {"_p_mid", "M5"},
                                                    {"_type", "2000000"}}));
    // No LAN printers are set, so the followed printer must not turn up under this kind.
    ui.fillPrinterList(0, 3000000, rows);
    EXPECT_TRUE(rows.isEmpty());
    ui.fillPrinterList(7, 4000000, rows);
    EXPECT_TRUE(rows.isEmpty());

    AllDataDriverManager queue;
    ui.setQueue(&queue);
    EXPECT_EQ(ui.deleteFollow(7, 2000000), 0);
    EXPECT_EQ(ui.deleteFollow(3, 1000000), 0);
    // A kind that cannot be removed is handed back as the result, where 0 means the request was
    // queued.
    EXPECT_EQ(ui.deleteFollow(7, 4000000), 4000000);
    // Two entries after three calls: the refused kind queued nothing.
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{12, 75}));  // both urgent
    // The queue is declared after ui and so destroyed before it; detaching keeps ui from holding a
    // dead pointer.
    ui.setQueue(nullptr);
}
