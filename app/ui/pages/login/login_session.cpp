/*
 * Gives the UI driver two makers, one for the login screen and one for the push window, and owns
 * what they build. Each maker deletes its previous window first, so a repeated call replaces it.
 * The destructor clears both makers before deleting, because they capture this.
 */
#include "app/ui/pages/login/login_session.h"

#include "app/driver/uidrivermanager.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/push_message.h"

namespace loginui {

Session::Session(UiDriverManager& ui) : ui_(ui) {
    ui_.setLoginScreenMaker([this]() -> QWidget* {
        delete login_.data();
        login_ = new LoginScreen;
        return login_.data();
    });
    ui_.setPushWindowMaker([this]() -> QWidget* {
        delete push_.data();
        push_ = new PushMwssageWidget(0);
        return push_.data();
    });
}

Session::~Session() {
    ui_.setLoginScreenMaker(nullptr);
    ui_.setPushWindowMaker(nullptr);
    delete login_.data();
    delete push_.data();
}

LoginScreen* Session::loginScreen() const { return login_.data(); }
PushMwssageWidget* Session::pushWindow() const { return push_.data(); }

}  // namespace loginui
