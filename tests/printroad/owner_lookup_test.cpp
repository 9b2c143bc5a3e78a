// The sender's look-up of the machines that offer the chosen printer, for
// followed and LAN printers, against the stand-in web service.

#include "app/data/follow_datadriver.h"
#include "app/driver/print_sender_wiring.h"
#include "tests/data/model_fixture.h"

namespace {

// All printers share one owner address, so every look-up that gets as far as the web service asks
// for the same machine list.
PrinterInfo_Model printer(int id, const std::string& mid) {
    PrinterInfo_Model p;
    p.id = id;
    p.printer.code = "Brand_Laser_" + std::to_string(id);
    p.printer.mid = mid;
    p.owner.email = QStringLiteral("owner@x.cn");
    return p;
}

class OwnerLookup : public ModelTest {
protected:
    // The driver is one instance for the whole process; lists left in it would be seen by later
    // tests.
    void TearDown() override {
        Follow_DataDriver::instance()->clear();
        Follow_DataDriver::instance()->setLanPrinters({});
        ModelTest::TearDown();
    }
};

TEST_F(OwnerLookup, FollowedAndLanPrintersResolveToTheMachineThatHasThem) {
    // The part between the bars of "mac" is what a printer's mid is matched with: "BBBB" picks the
    // second machine.
    const char* machines =
        R"([{"email":"owner@x.cn","mac":"@C|AAAA|x","lan_ip":"10.0.0.2","wlan_ip":"1.2.3.4"},)"
        R"({"email":"owner@x.cn","mac":"@C|BBBB|y","lan_ip":"10.0.0.3","wlan_ip":"1.2.3.4"}])";
    struct Case {
        const char* name;
        // The key carries kind and id: 2000005 is followed printer 5, 3000005 LAN printer 5.
        int key;
        bool found;
        std::string mid, lan;
        int did, sid;
        // Zero where the key leads to no known printer, as the look-up then ends before asking the
        // service.
        int queries;  // machine-list requests
    } cases[] = {
        {"followed printer on the second machine", 2000005, true, "BBBB", "10.0.0.3", -2, -2, 1},
        {"followed printer whose machine is not listed", 2000006, false, "", "", -2, -2, 1},
        {"no followed printer with that id", 2000009, false, "", "", -2, -2, 0},
        {"LAN printer", 3000005, true, "BBBB", "10.0.0.3", -1, -1, 1},
        {"another kind", 4000005, false, "", "", 0, 5, 0},
    };
    // Printer 6 sits on "CCCC", which the machine list lacks, so its look-up costs a request and
    // still fails.
    Follow_DataDriver::instance()->setFollowedPrinters({printer(4, "AAAA"), printer(5, "BBBB"), printer(6, "CCCC")});
    Follow_DataDriver::instance()->setLanPrinters({printer(5, "BBBB")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the request record, so the count below covers this row alone.
        web.clear();
        web.script("/user/mac_list/owner%40x.cn", standin::WebReply::json(machines));
        const peers::PrinterOwner o = findPrinterOwner(c.key);
        EXPECT_EQ(o.found, c.found);
        EXPECT_EQ(o.mid, c.mid);
        EXPECT_EQ(o.did, c.did);
        EXPECT_EQ(o.sid, c.sid);
        EXPECT_EQ(static_cast<int>(web.records().size()), c.queries);
        // Only the matching machine of the two may be returned. Both successful rows use id 5,
        // hence the fixed code.
        if (c.found) {
            ASSERT_EQ(o.machines.size(), 1);
            EXPECT_EQ(o.machines[0].lanIp(), c.lan);
            EXPECT_EQ(o.owner, "owner@x.cn");
            EXPECT_EQ(o.code, "Brand_Laser_5");
        } else {
            EXPECT_TRUE(o.machines.isEmpty());
        }
    }
}

}  // namespace
