#include "session.h"

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "svcclient/svcclient.h"

std::string canonical(const Recorded& r) {
    if (r.kind == "req") return "req " + r.get("side") + " " + r.get("head") + " " + r.get("body");
    if (r.kind == "data") return "data " + r.get("side") + " bytes=" + r.get("bytes");
    std::string out = r.kind + " " + r.get("op");
    // The map yields its keys sorted, so the text doesn't depend on the order in the record. A nat
    // record with op=x conn=4 b=2 a=1 becomes "nat x a=1 b=2".
    for (const auto& kv : r.fields) {
        if (kv.first == "op" || kv.first == "conn") continue;
        out += " " + kv.first + "=" + kv.second;
    }
    return out;
}

std::vector<std::string> canonical(const std::vector<Recorded>& records, const std::string& kind) {
    std::vector<std::string> out;
    for (const Recorded& r : records)
        if (r.kind == kind) out.push_back(canonical(r));
    return out;
}

std::vector<Recorded> collect(StandIn& standIn, size_t reqs, size_t nats, size_t datas, int waitMs) {
    std::vector<Recorded> got;
    auto count = [&](const char* kind) {
        return static_cast<size_t>(
            std::count_if(got.begin(), got.end(), [&](const Recorded& r) { return r.kind == kind; }));
    };
    // The check comes before the sleep, so a waitMs of 0 still takes one look, and 3000 allows 150
    // sleeps. A time-out returns whatever has arrived without an error, so the caller has to check
    // the counts.
    for (int waited = 0;; waited += 20) {
        std::vector<Recorded> fresh = standIn.takeNew();
        got.insert(got.end(), fresh.begin(), fresh.end());
        if ((count("req") >= reqs && count("nat") >= nats && count("data") >= datas) || waited >= waitMs)
            return got;
        QThread::msleep(20);
    }
}

void useStandIn(const StandIn& standIn, int timeoutMs) {
    standIn.exportSettings();
    setenv("ORLANE_SVC_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
}

int signIn(const std::string& email, const std::string& code) {
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0), list(SVC_REPLY_CAPACITY, 0);
    int replyLen = 0, listLen = 0;
    const int step1 = Client_UserLogin_Integrate_step1(email.c_str(), "pw", "127.0.0.1", reply.data(), &replyLen,
                                                       list.data(), &listLen);
    // The offset tells the two steps apart: a step 1 result of 3 comes back as 103, while step 2's
    // result is returned unchanged.
    if (step1 != 0) return 100 + step1;
    // Zero-filled, so an email of at most 1024 bytes keeps a terminating zero after the copy,
    // which does no bounds check of its own.
    std::vector<char> mail(1025, 0);
    std::copy(email.begin(), email.end(), mail.begin());
    std::vector<std::vector<char>> out(4, std::vector<char>(SVC_REPLY_CAPACITY, 0));
    int lens[4] = {0, 0, 0, 0};
    return Client_UserLogin_Integrate_step2(mail.data(), code.c_str(), out[0].data(), &lens[0], out[1].data(),
                                            &lens[1], out[2].data(), &lens[2], out[3].data(), &lens[3]);
}
