#pragma once
// A signed-out program without its windows' shell: the UI driver with the
// request queue, a network identity of a fixed machine, the login window's
// session and a plain widget standing in for the main window; the web
// stand-in in-process, and the message stand-in with the real bridge when
// a test asks for it. The transport's notices reach the dispatcher in-process,
// as in the program.
#include "app/core/settings.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/login_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/login_session.h"
#include "fixed_machine.h"
#include "wait_until.h"
#include "platform/opener.h"
#include "standin_web.h"
#include "temp_home.h"
#include "tests/standin/msgservice/msgservice_harness.h"
#include "udtlink/udtlink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <memory>

namespace logintest {

using testutil::fixedMachine;

inline std::string md5Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

using testutil::waitUntil;

class Program : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        web.scriptDefault(standin::WebReply::json(R"({"status":1})"));
        web.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"t0k","nick":"n"})"));
        web.script("/user/user_check/", standin::WebReply::json(R"({"status":0,"did":7})"));
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        Login_DataDriver::instance()->reset();

        UDPHOLES::setNoticeSink([this](const std::string& notice) {
            ui.postLocalMessage(QByteArray::fromStdString(notice), MessageSource::Transport);
            return true;
        });

        ui.setQueue(&queue);
        net = new ManageNetObj;
        net->setIdentitySource(fixedMachine());
        ASSERT_EQ(net->initNetworkIdentity(), 0);
        ui.setNetObject(net);
        session = std::make_unique<loginui::Session>(ui);
        ui.setMainWindow(&mainWindow);
        platform::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override {
        if (ui.isSignedIn()) ui.logout(0);
        session.reset();
        platform::setUrlOpener(nullptr);
        UDPHOLES::setNoticeSink(nullptr);
        ui.setNetObject(nullptr);
        ui.setQueue(nullptr);
        delete net;
        unsetenv("ORLANE_WEB_BASE");
        web.stop();
    }
    // The login window, made by the driver when missing.
    LoginScreen* login() {
        if (!session->loginScreen()) ui.showLoginScreen();
        return session->loginScreen();
    }
    std::vector<standin::WebRecord> webPath(const std::string& path) const {
        std::vector<standin::WebRecord> out;
        for (const auto& r : web.records())
            if (r.path == path) out.push_back(r);
        return out;
    }

    standin::WebService web;
    AllDataDriverManager queue;
    UiDriverManager ui;
    ManageNetObj* net = nullptr;
    std::unique_ptr<loginui::Session> session;
    QWidget mainWindow;
    QList<QUrl> opened;
};

}  // namespace logintest
