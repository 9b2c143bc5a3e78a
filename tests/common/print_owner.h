#pragma once
// The printer owner's side in the test process, and page images as the
// virtual printer leaves them: what the print tests of both sides share.

#include "vouching_services.h"

#include <QString>

#include <cstdint>

class ClientAction;
class ManageNetObj;

namespace testprint {

// The first seed of the noise; other values give other pages.
constexpr std::uint32_t kNoiseSeed = 2463534242u;

// Writes `pages` images of noise (so an archive of them spans many blocks)
// as "<k>.bmp", k from 1, into folder (made when missing). True when all were written.
bool writeNoisePages(const QString& folder, int pages, int width = 160, int height = 120,
                     std::uint32_t seed = kNoiseSeed);

// A ClientAction with the print request server behind the bridge's own
// listener on 127.0.0.1:port, whose services vouch for the machines the test
// lists. Made once per process and never freed (the bridge's threads call it).
class InProcessOwner {
public:
    static bool start(int port);
    static testpeer::VouchingServices& services();
    static ManageNetObj& net();
    static ClientAction& action();
};

}  // namespace testprint
