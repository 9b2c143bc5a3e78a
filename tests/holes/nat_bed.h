#pragma once
// Two homes behind NAT on one host (root, ip and nft): a "public" namespace
// that routes between two NAT routers and holds the service's address, and
// behind each router a home namespace. The routers masquerade (Linux keeps
// the source port: one public port for every destination) and drop what
// arrives unasked from the public side, as home routers do; a router made
// symmetric picks a random public port for every destination instead.
//
//   home A 10.1.0.2 -- 10.1.0.1 NAT A 198.18.1.2 -- 198.18.1.1 public
//   home B 10.2.0.2 -- 10.2.0.1 NAT B 198.18.2.2 -- 198.18.2.1 public
//
// Namespaces carry the process id in their names and go with the object.

#include "../natmapper/netns.h"

#include <string>

class NatBed {
public:
    static constexpr const char* kPublicAddress = "198.18.1.1";

    // Empty when the bed can be built here, else why not (for a skip).
    static std::string unavailable();

    // Builds the bed; false (with why) when a step fails.
    bool build(bool symmetricA, bool symmetricB, std::string& why);

    const std::string& publicNs() const { return pub_; }
    const std::string& homeA() const { return homeA_; }
    const std::string& homeB() const { return homeB_; }

private:
    bool router(const std::string& ns, int n, bool symmetric, std::string& why);

    NetNamespaces spaces_;
    std::string pub_, natA_, natB_, homeA_, homeB_;
};
