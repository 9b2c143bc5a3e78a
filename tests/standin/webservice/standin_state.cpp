/*
 * Answers an account's follow, white-list and printer requests from lists held in memory, so that
 * a write shows in the reads after it. load fills the lists from the script's JSON and has to
 * succeed before handle is used; it takes no lock, so it belongs before the service starts. handle
 * locks once, then picks the method that reads or changes a list and builds the JSON reply.
 * Entries and printers hold an e-mail as its account spells it, which lets later steps compare
 * with plain ==. Follows, white list and printers draw their ids from one counter.
 */
#include "standin_state.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>

namespace standin {

namespace {

// E-mails are told apart without regard to case or surrounding blanks.
std::string key(const std::string& email) {
    size_t b = 0, e = email.size();
    while (b < e && std::isspace(static_cast<unsigned char>(email[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(email[e - 1]))) --e;
    std::string out = email.substr(b, e - b);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string write(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    return Json::writeString(w, v);
}

// The number in the body and the HTTP status are set apart: status(1) sends {"status":1} under
// HTTP 200, while status(201, 201) puts 201 in both places.
WebReply status(int value, int http = 200) {
    Json::Value o;
    o["status"] = value;
    return WebReply::json(write(o), http);
}

// The reply's "status" repeats the HTTP status; "detail" is the text the
// client shows.
WebReply refused(int http, const std::string& detail) {
    Json::Value o;
    o["status"] = http;
    o["detail"] = detail;
    return WebReply::json(write(o), http);
}

// Printer writes count as done only with the status 1, and say nothing else.
WebReply printerRefused(const std::string& detail) {
    Json::Value o;
    o["status"] = 0;
    o["detail"] = detail;
    return WebReply::json(write(o));
}

// A missing member is accepted and leaves `out` as it was, but one that is present must be a list,
// so an explicit null is an error.
bool stringsOf(const Json::Value& v, const char* name, std::vector<std::string>& out, std::string& error) {
    if (!v.isMember(name)) return true;
    if (!v[name].isArray()) {
        error = std::string("\"") + name + "\" is not a list";
        return false;
    }
    for (const Json::Value& item : v[name]) {
        if (!item.isString()) {
            error = std::string("\"") + name + "\" holds something else than an e-mail";
            return false;
        }
        out.push_back(item.asString());
    }
    return true;
}

}  // namespace

// The pointer leads into accounts_ and holds only until that vector grows, so load reads all
// accounts before it looks one up. If two accounts differ only in case or outer blanks, the first
// one wins.
const AccountState::Account* AccountState::find(const std::string& email) const {
    const std::string k = key(email);
    for (const Account& a : accounts_)
        if (key(a.email) == k) return &a;
    return nullptr;
}

// The order is fixed: accounts, then self, then the lists and printers, because each later step
// looks its e-mails up in the accounts. Values are stored as they are read, so a false return can
// leave the object partly filled; main ends the program in that case.
bool AccountState::load(const Json::Value& state, std::string& error) {
    if (!state.isObject()) {
        error = "the state is not an object";
        return false;
    }
    const Json::Value& accounts = state["accounts"];
    if (!accounts.isArray()) {
        error = "\"accounts\" is not a list";
        return false;
    }
    for (const Json::Value& a : accounts) {
        // A missing member reads as null here, so "nick" and "role_id" may be left out; the e-mail
        // may not.
        if (!a.isObject() || !a["email"].isString() || key(a["email"].asString()).empty() ||
            !(a["nick"].isString() || a["nick"].isNull()) || !(a["role_id"].isInt() || a["role_id"].isNull())) {
            error = "an account is not {\"email\", \"nick\", \"role_id\"}";
            return false;
        }
        // For a null, asString gives an empty text and asInt gives 0.
        accounts_.push_back({a["email"].asString(), a["nick"].asString(), a["role_id"].asInt()});
    }
    if (!state["self"].isString() || !find(state["self"].asString())) {
        error = "\"self\" is not one of the accounts";
        return false;
    }
    self_ = find(state["self"].asString())->email;
    std::vector<std::string> follows, white;
    if (!stringsOf(state, "follows", follows, error) || !stringsOf(state, "white", white, error)) return false;
    // Each pair ties the e-mails just read to the member they fill, so both lists pass the same
    // checks.
    for (const auto& pair : {std::make_pair(&follows, &follows_), std::make_pair(&white, &white_)})
        for (const std::string& email : *pair.first) {
            if (!find(email) || find(email)->email == self_) {
                error = "\"" + email + "\" is not one of the other accounts";
                return false;
            }
            // The reply can be dropped, and the refusal text left empty, because the check above
            // has ruled out every refusal. An e-mail listed twice is entered once.
            add(*pair.second, email, "");
        }
    // Unlike "accounts", this list may be missing; looping over a null value does nothing.
    const Json::Value& printers = state["printers"];
    if (!printers.isNull() && !printers.isArray()) {
        error = "\"printers\" is not a list";
        return false;
    }
    for (const Json::Value& p : printers) {
        if (!p.isObject() || !p["owner"].isString() || !find(p["owner"].asString()) || !p["print_name"].isString() ||
            !p["print_code"].isString() || !p["print_mid"].isString()) {
            error = "a printer is not {\"owner\" (an account), \"print_name\", \"print_code\", \"print_mid\"}";
            return false;
        }
        // Ids run on from the lists above: after two follows and one white-list entry the first
        // printer gets 4.
        printers_.push_back({nextId_++, find(p["owner"].asString())->email, p["print_name"].asString(),
                             p["print_code"].asString(), p["print_mid"].asString()});
    }
    return true;
}

std::optional<WebReply> AccountState::handle(const WebRecord& r) {
    const std::string& path = r.path;
    const bool get = r.method == "GET", post = r.method == "POST", del = r.method == "DELETE";
    // Worker threads can call this at the same time. The lock covers the whole request, and the
    // methods called below must not take it again, since std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (post && path == "/follow") return add(follows_, r.formValue("email"), "不能关注自己");
    if (post && path == "/white") return add(white_, r.formValue("email"), "不能添加自己");
    if (get && path == "/follow/list") return list(follows_);
    if (get && path == "/white/list") return list(white_);
    if (get && path == "/follow/printer") return followedPrinters();
    // Cuts off the 8 characters of "/follow/", so DELETE /follow/12 passes on "12".
    if (del && path.rfind("/follow/", 0) == 0) return remove(follows_, path.substr(8));
    if (del && path.rfind("/white/", 0) == 0) return remove(white_, path.substr(7));
    if (get && path == "/user/printer") return ownPrinters();
    if (post && path == "/user/printer_deal/") return share(r);
    if (post && path == "/user/printer_del/") return unshare(r);
    // An empty result sends the service on to its scripted replies.
    return std::nullopt;
}

// The sent text is resolved to an account first and a->email is compared from then on, so another
// letter case still counts as oneself or as already listed.
WebReply AccountState::add(std::vector<Entry>& list, const std::string& email, const char* selfRefusal) {
    if (key(email).empty()) return refused(400, "没有填写邮箱账号");
    const Account* a = find(email);
    if (!a) return refused(400, "没有这个账号");
    if (a->email == self_) return refused(400, selfRefusal);
    // Adding an account that is already there changes nothing and is no
    // fault.
    for (const Entry& e : list)
        if (e.email == a->email) return status(200);
    list.push_back({nextId_++, a->email});
    return status(201, 201);
}

WebReply AccountState::remove(std::vector<Entry>& list, const std::string& idText) {
    // At most nine digits, so the largest value, 999999999, fits an int and stoi cannot throw.
    // Other text becomes -1, which matches nothing because ids start at 1.
    const bool digits = !idText.empty() && idText.size() < 10 &&
                        std::all_of(idText.begin(), idText.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int id = digits ? std::stoi(idText) : -1;
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; });
    if (it == list.end()) return refused(404, "没有这条记录");
    list.erase(it);
    return status(200);
}

WebReply AccountState::list(const std::vector<Entry>& entries) const {
    Json::Value out(Json::arrayValue);
    for (const Entry& e : entries) {
        // Never null: add stores only e-mails of known accounts, and no account is removed.
        const Account* a = find(e.email);
        Json::Value item;
        item["id"] = e.id;
        item["target"]["email"] = a->email;
        item["target"]["nick"] = a->nick;
        item["target"]["role_id"] = a->roleId;
        out.append(item);
    }
    return WebReply::json(write(out));
}

// Sorted by the order of the follows, then by that of the printers. A followed account without
// printers adds nothing, and the own printers cannot appear because add refuses oneself.
WebReply AccountState::followedPrinters() const {
    Json::Value out(Json::arrayValue);
    for (const Entry& e : follows_)
        for (const Printer& p : printers_) {
            if (p.owner != e.email) continue;
            const Account* a = find(p.owner);
            Json::Value item;
            item["id"] = p.id;
            item["print_name"] = p.name;
            item["print_code"] = p.code;
            item["print_mid"] = p.mid;
            item["user"]["email"] = a->email;
            item["user"]["nick"] = a->nick;
            item["user"]["role_id"] = a->roleId;
            out.append(item);
        }
    return WebReply::json(write(out));
}

// Covers the own printers from the script as well as those shared during the run.
WebReply AccountState::ownPrinters() const {
    Json::Value out(Json::arrayValue);
    for (const Printer& p : printers_) {
        if (p.owner != self_) continue;
        Json::Value item;
        item["id"] = p.id;
        item["print_name"] = p.name;
        item["print_code"] = p.code;
        item["print_mid"] = p.mid;
        out.append(item);
    }
    return WebReply::json(write(out));
}

// The owner is part of the match, so another account's printer with the same driver and machine is
// left alone and a new one is entered for self_.
WebReply AccountState::share(const WebRecord& r) {
    const std::string name = r.formValue("name"), code = r.formValue("code"), mid = r.formValue("mid");
    if (name.empty() || code.empty() || mid.empty()) return printerRefused("打印机的名称、驱动或机器没有填写");
    // The same driver on the same machine is the same printer: its name is
    // updated.
    for (Printer& p : printers_)
        if (p.owner == self_ && p.code == code && p.mid == mid) {
            // The id stays as it was, so a rename does not look like a new printer.
            p.name = name;
            return status(1);
        }
    printers_.push_back({nextId_++, self_, name, code, mid});
    return status(1);
}

// The name plays no part in the match. A second call for the same printer is refused, as the first
// has erased it.
WebReply AccountState::unshare(const WebRecord& r) {
    const std::string code = r.formValue("code"), mid = r.formValue("mid");
    auto it = std::find_if(printers_.begin(), printers_.end(),
                           [&](const Printer& p) { return p.owner == self_ && p.code == code && p.mid == mid; });
    if (it == printers_.end()) return printerRefused("没有共享这台打印机");
    printers_.erase(it);
    return status(1);
}

}  // namespace standin
