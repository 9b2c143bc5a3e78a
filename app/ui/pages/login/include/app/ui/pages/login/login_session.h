#pragma once
// Hands the UI driver the login window and the message pop-up: it installs
// how each is made (the driver makes them when it first needs them) and
// owns what it made, so the windows go before the program's core shuts
// down. One per program; tests make their own.
#include <QPointer>

class LoginScreen;
class PushMwssageWidget;
class UiDriverManager;

namespace loginui {

class Session {
public:
    explicit Session(UiDriverManager& ui);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    LoginScreen* loginScreen() const;
    PushMwssageWidget* pushWindow() const;

private:
    UiDriverManager& ui_;
    QPointer<LoginScreen> login_;
    QPointer<PushMwssageWidget> push_;
};

}  // namespace loginui
