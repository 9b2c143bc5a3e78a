// The merge of the lists a sign-in brings. The live login never kept the
// own machine's Internet-side address, so two machines behind one router
// printed to each other through the service instead of over their LAN.

#include "app/service/netidentity/login_lists.h"

#include "app/core/textconv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The id holds a bar itself, so a row with it shows one field more than the format below names.
// Rows are compared as whole strings, so nothing has to split them again.
const std::string kOwn = "@C++3051|AAAA0000me0";

// One record as "e-mail|MAC|online|LAN|Internet|nick|friend state".
std::string row(const UserInformation_Model& r) {
    // The nick is turned into UTF-8 so that it can be compared with the Chinese literals in the
    // table.
    return r.email() + "|" + r.mac() + "|" + std::to_string(r.isOnline()) + "|" + r.lanIp() + "|" + r.wlanIp() + "|" +
           localToUtf8(r.nick()) + "|" + std::to_string(r.friendState());
}

}  // namespace

TEST(LoginLists, MergeTakesTheOwnAddressAndOrdersTheFriendList) {
    // No Internet address is set here, so the one expected in the first row can come only from the
    // machine list.
    UserInformation_Model me;
    me.setEmail("me@x.cn");
    me.setMac(kOwn);
    me.setOnline(1);
    me.setLanIp("10.0.0.2");
    me.setNick("Me");
    me.setFriendState(2);

    const std::string own = "me@x.cn|" + kOwn + "|1|10.0.0.2|";
    // The three lists go to merge() as raw text cut at "#". In the second case the own entries
    // stand at both ends of the text, each with an address that would show up in ownIp if an end
    // piece were read.
    const struct Case {
        const char* name;
        std::string friends, machines, pending;
        bool ownListed;
        std::string ownIp;
        std::vector<std::string> rows;
    } cases[] = {
        {"the own entry gives the address; another machine of the account goes before friends", "",
         "1#" + kOwn + ",10.0.0.2,203.0.113.5#@C++3051|BBBB0000me0,10.0.0.3,203.0.113.5#", "", true, "203.0.113.5",
         {own + "203.0.113.5|Me|2", "me@x.cn|@C++3051|BBBB0000me0|1|10.0.0.3|203.0.113.5|Me|2"}},
        {"the first and the last piece are never entries", "",
         kOwn + ",10.0.0.2,198.51.100.1#@C++3051|BBBB0000me0,10.0.0.3,203.0.113.6#" + kOwn + ",10.0.0.2,198.51.100.2",
         "", false, "", {own + "|Me|2", "me@x.cn|@C++3051|BBBB0000me0|1|10.0.0.3|203.0.113.6|Me|2"}},
        {"an own entry without an address leaves none", "", "1#" + kOwn + "#", "", true, "", {own + "|Me|2"}},
        {"online friends go first, offline ones last, a machine of the other kind only stands alone",
         "1#a@x.cn,M?a1,A,,,,,,,#b@x.cn,,B,,,,,,,#a@x.cn,Ma1,A,,,,10.0.0.7,203.0.113.7,,#c@x.cn,M?c1,C,,,,,,,#",
         "1#", "", false, "",
         {own + "|Me|2", "c@x.cn||0|||C|2", "a@x.cn|Ma1|1|10.0.0.7|203.0.113.7|A|2", "b@x.cn||0|||B|2"}},
        {"a refused friend list is not read; pending requests come last", "-1#a@x.cn,Ma1,A#", "1#",
         "1#0,d@x.cn,e@x.cn#1,f@x.cn#", false, "",
         {own + "|Me|2", "d@x.cn||0|||未确认好友|0", "e@x.cn||0|||未确认好友|0", "f@x.cn||0|||未注册好友|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const loginlists::Merged m = loginlists::merge(me, c.friends, c.machines, c.pending);
        EXPECT_EQ(m.ownListed, c.ownListed);
        EXPECT_EQ(m.ownInternetIp, c.ownIp);
        std::vector<std::string> rows;
        for (const UserInformation_Model& r : m.friends) rows.push_back(row(r));
        EXPECT_EQ(rows, c.rows);
    }
}
