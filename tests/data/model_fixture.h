/*
 * Gives a test a signed-in user without a real server. SetUp starts a local web service, points
 * the web layer at it through an environment variable, installs callbacks that answer from plain
 * fields, and only then logs in. Tests set those fields and script web replies, then read back the
 * recorded notices and requests. TearDown takes the callbacks and the variable out again while the
 * fixture still exists.
 */
#pragma once
// The printer and follow models against the stand-in web service: a signed-in
// user ("u1", machine "MYMID"), the message service's group calls scripted
// and the notices it would carry recorded.

#include "app/data/account_services.h"
#include "app/data/group_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/data/webrequest.h"
#include "standin_web.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct Notice {
    std::string email, mac, text;
    bool operator==(const Notice& o) const { return email == o.email && mac == o.mac && text == o.text; }
};

struct FakeMessageService {
    std::string groupsReply;  // UTF-8, "" = no answer
    std::map<int, std::string> membersReplies;
    std::vector<Notice> notices;
    int groupCalls = 0;
    std::string uid = "u1";
    std::string mac = "@C|MYMIDX|rest";  // machine id "MYMID"

    // The callbacks hold this object's address, so it must outlive them. They read the fields when
    // called, so a reply changed after this call still counts.
    void install() {
        account::Services s;
        s.userId = [this] { return uid; };
        s.mac = [this] { return mac; };
        s.groupsOf = [this](const std::string&, std::string& reply, int& length) {
            ++groupCalls;
            reply = groupsReply;
            length = static_cast<int>(reply.size());
        };
        s.membersOf = [this](int gid, std::string& reply, int& length) {
            // A group without a scripted reply gets an empty text of length 0; find does not add
            // an entry.
            auto it = membersReplies.find(gid);
            reply = it == membersReplies.end() ? std::string() : it->second;
            length = static_cast<int>(reply.size());
        };
        s.notify = [this](const std::string& e, const std::string& m, const std::string& t) {
            notices.push_back({e, m, t});
        };
        account::install(s);
    }
};

class ModelTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        webreq::setTimeoutMs(5000);
        msg.install();
        web.script("/clogin/", standin::WebReply::json("{\"status\":1,\"token\":\"tok\"}"));
        ASSERT_TRUE(Login_DataDriver::instance()->login("me@x.cn", "pw"));
        // Drops the login's own traffic, so a test counts only its own requests.
        web.clear();
        Group_DataDriver::instance()->clear();
    }
    void TearDown() override {
        // Empty services replace the callbacks before msg, which they point to, is destroyed.
        account::install(account::Services());
        Login_DataDriver::instance()->reset();
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
    }
    // Returns copies in recorded order; the path must match exactly.
    std::vector<standin::WebRecord> to(const std::string& path) const {
        std::vector<standin::WebRecord> out;
        for (const auto& r : web.records())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // Makes the signed-in user a member of these groups (no members).
    static void setGroups(std::initializer_list<int> ids) {
        QList<PrintGroupInfo> groups;
        for (int id : ids) {
            PrintGroupInfo g;
            g.id = id;
            groups.append(g);
        }
        Group_DataDriver::instance()->setGroups(groups);
    }

    standin::WebService web;
    FakeMessageService msg;
};
