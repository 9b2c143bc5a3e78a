#pragma once
// Signs the user in to the web service and holds what that yields: the token
// every later request carries, the account e-mail and the web-login flag. A
// refusal's message comes back with the outcome of the sign-in itself. One
// instance per process.

#include "app/core/outcome.h"
#include "app/data/webdatadriver.h"

#include <QString>

#include <mutex>

class Login_DataDriver : public WebDataDriver, public MMSCMibSingleton<Login_DataDriver> {
public:
    using MMSCMibSingleton<Login_DataDriver>::instance;

    // The web sign-in; a success when the service answered status 1. A
    // refusal carries the service's "info" text (empty without one, or for a
    // reply that could not be read).
    Result login(const QString& email, const QString& password);

    QString token() const;
    QString email() const;
    bool isWebLoggedIn() const;
    bool isBusy() const;
    void setBusy(bool busy);

    // Empties the texts and clears the flags.
    void reset();

    Login_DataDriver();  // tests make their own; the program uses instance()

private:
    mutable std::mutex textMutex_;
    QString email_;
    bool busy_ = false;
    bool webLoggedIn_ = false;
    QString token_;
};
