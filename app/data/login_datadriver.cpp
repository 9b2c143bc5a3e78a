#include "app/data/login_datadriver.h"

#include "app/data/jsonreply.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

Login_DataDriver::Login_DataDriver() { reset(); }

void Login_DataDriver::reset() {
    std::lock_guard<std::mutex> lock(textMutex_);
    email_.clear();
    token_.clear();
    busy_ = false;
    webLoggedIn_ = false;
}

Result Login_DataDriver::login(const QString& email, const QString& password) {
    webreq::FormBody body;
    body.add("email", email).add("password", password);
    const QString reply = postForm(QLatin1String(webaddr::kLogin), body.text());

    Json::Value root;
    const Failure unreadable{QString()};
    if (!jsonreply::parse(reply, root)) return unreadable;
    int status = 0;
    // A status that is not an integer makes the reply unreadable: the
    // previous login's values stay, as with a reply that is not JSON. A reply
    // without any status is a refusal like every status but 1.
    if (jsonreply::intMember(root, "status", status) == jsonreply::Field::Mismatch) return unreadable;

    if (status == 1) {
        QString token;
        if (jsonreply::textMember(root, "token", token) == jsonreply::Field::Mismatch) return unreadable;
        // The token goes into a header line of every later request: one that
        // holds a line break or another control character would add headers
        // of the service's choosing, so the reply counts as unreadable.
        for (const QChar c : token)
            if (c.category() == QChar::Other_Control) return unreadable;
        std::lock_guard<std::mutex> lock(textMutex_);
        webLoggedIn_ = true;
        token_ = token;
        email_ = email;
        return {};
    }
    QString info;
    jsonreply::textMember(root, "info", info);
    std::lock_guard<std::mutex> lock(textMutex_);
    webLoggedIn_ = false;
    token_.clear();
    return Failure(info);
}

QString Login_DataDriver::token() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return token_;
}

QString Login_DataDriver::email() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return email_;
}

bool Login_DataDriver::isWebLoggedIn() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return webLoggedIn_;
}

bool Login_DataDriver::isBusy() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return busy_;
}

void Login_DataDriver::setBusy(bool busy) {
    std::lock_guard<std::mutex> lock(textMutex_);
    busy_ = busy;
}
