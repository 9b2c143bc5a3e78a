#pragma once
// The program's windows as a user meets them: the login window and the main
// window with its print page, signed in by typing into the login window and
// pressing its button. Call inside ASSERT_NO_FATAL_FAILURE.

#include "wait_until.h"

#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/login_session.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/shell_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testwin {

struct SignedInWindows {
    std::unique_ptr<loginui::Session> session;
    std::unique_ptr<OL_MainWindow> window;  // declared last: goes first
};

inline void signInThroughWindows(ProgramCore& core, const std::string& email, const QString& password,
                                 SignedInWindows& out) {
    out.session = std::make_unique<loginui::Session>(core.ui());
    shell::registerOwnPages();
    shell::setPageMaker(shell::kPrintPage, [](QWidget* parent) -> QWidget* { return new UI_MainPagePrint(parent); });
    out.window = std::make_unique<OL_MainWindow>(nullptr, false);
    ASSERT_TRUE(out.window->init());

    core.ui().showLoginScreen();
    LoginScreen* login = out.session->loginScreen();
    ASSERT_NE(login, nullptr);
    login->fillAccount(QString::fromStdString(email), password);
    login->loginButton()->emitClicked();
    ASSERT_TRUE(login->waitForAttempt(30000));
    OL_MainWindow* window = out.window.get();
    ASSERT_TRUE(testutil::waitUntil([window] { return window->isVisible(); }, 10000)) << "the main window did not come";
    ASSERT_EQ(core.net().currentUser().isOnline(), 1);
}

}  // namespace testwin
