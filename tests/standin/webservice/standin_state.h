#pragma once
// What the web service keeps for the signed-in account during a run: the
// accounts it follows, its white list and the printers it shares itself,
// with the printers of the other known accounts. Writes change it and the
// lists read it back, in the forms the client's models parse; a refused
// write says why in "detail".
//
// The state is that of one account ("self"), whoever's token comes with the
// request: the stand-in hands every account the same token.

#include "standin_web.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace standin {

class AccountState {
public:
    // {"self": e-mail, "accounts": [{"email", "nick", "role_id"}, ...],
    //  "follows": [e-mail, ...], "white": [e-mail, ...],
    //  "printers": [{"owner": e-mail, "print_name", "print_code", "print_mid"}, ...]}
    // Every e-mail named must be one of the accounts. False, with a reason
    // in `error`, when the state is not such an object.
    bool load(const Json::Value& state, std::string& error);

    // The reply for follow, follow/list, follow/printer, white, white/list,
    // user/printer, user/printer_deal/ and user/printer_del/; none for any
    // other request.
    std::optional<WebReply> handle(const WebRecord& request);

private:
    struct Account {
        std::string email, nick;
        int roleId = 0;
    };
    struct Entry {
        int id = 0;
        std::string email;
    };
    struct Printer {
        int id = 0;
        std::string owner, name, code, mid;
    };

    const Account* find(const std::string& email) const;
    WebReply add(std::vector<Entry>& list, const std::string& email, const char* selfRefusal);
    WebReply remove(std::vector<Entry>& list, const std::string& idText);
    WebReply list(const std::vector<Entry>& list) const;
    WebReply followedPrinters() const;
    WebReply ownPrinters() const;
    WebReply share(const WebRecord& request);
    WebReply unshare(const WebRecord& request);

    std::mutex mutex_;
    std::string self_;
    std::vector<Account> accounts_;
    std::vector<Entry> follows_, white_;
    std::vector<Printer> printers_;
    int nextId_ = 1;
};

}  // namespace standin
