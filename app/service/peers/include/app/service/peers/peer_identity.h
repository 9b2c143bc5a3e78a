#pragma once
// Who is at the other end of one peer connection, as the message service
// vouches for it. A peer's own words (the requester it writes, the machine
// code in its parameter block) decide nothing by themselves:
// - on a relayed connection the service announced the calling machine's
//   code with it; an account is the peer's when the service lists that very
//   code among the account's online machines;
// - on the LAN an account is the peer's when the service lists an online
//   machine of it whose LAN address is the connection's source address.
// One connection is vouched for one account at most. Without an answer from
// the service nothing is vouched (see docs/peer-identity.md).

#include "app/service/peers/peer_services.h"

#include <chrono>
#include <string>
#include <vector>

namespace peers {

// One entry of the service's machine list of an account: "CODE" or
// "CODE,ADDR|ADDR..." (further ','-fields are ignored).
struct ListedMachine {
    std::string code;
    std::vector<std::string> addresses;
};

// Parses a machine-list reply ("1#" and one entry per machine, each
// followed by "#"). False when the status is not "1" (refused, or no answer).
bool parseMachineList(const std::string& reply, std::vector<ListedMachine>& machines);

// An e-mail as accounts are compared: blanks removed, cut to 1024 bytes,
// ASCII letters lower-cased.
std::string accountKey(const std::string& email);

class PeerIdentity {
public:
    enum class Road { Unknown = 0, Lan = 1, Relay = 2 };
    enum class Verdict { Vouched, Refused, Offline };

    // announcedCode: the code that came with the connection; it counts only
    // on a relayed connection, where the message service announced it.
    PeerIdentity(PeerServices& services, HN_Cont_Objet* connection, std::string announcedCode);

    // Whether the services place this connection at a machine of the
    // account. Logs a line for each refusal (no secrets: the account and the
    // road only).
    Verdict vouch(const std::string& email);
    bool vouched(const std::string& email) { return vouch(email) == Verdict::Vouched; }
    // Whether code is, whole, the machine that the service vouched for.
    bool isVouchedMachine(const std::string& code) const;

    Road road() const { return road_; }
    const std::string& sourceAddress() const { return address_; }
    const std::string& account() const { return account_; }  // accountKey form; "" until vouched

    // How long the service's machine list of an account is kept (30 s).
    static constexpr std::chrono::seconds kListLifetime{30};
    static void setListLifetimeForTests(std::chrono::milliseconds lifetime);  // 0: kListLifetime
    static void forgetListsForTests();

private:
    PeerServices& services_;
    Road road_ = Road::Unknown;
    std::string address_;
    std::string announced_;
    std::string account_;
    std::string machine_;
    std::vector<std::string> refused_;  // the service lists no machine of theirs here
    std::vector<std::string> offline_;  // the service gave no list
};

}  // namespace peers
