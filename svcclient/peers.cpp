// Peer messages, hole punching and the raw socket calls of the relay path.

#include <udt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link.h"
#include "svcclient/svcclient.h"
#include "platform/exportguard.h"
#include "platform/log.h"

using namespace svcclient;

extern "C" {

int Client_SendPeerMsg(const char* peerMachineCode, const char* text) {
    return exportguard::run(__func__, 0, [&]() -> int {
        holesClient().SendPeerMessage(peerMachineCode, text);
        return 0;
    });
}

// Looks up the peer's machines with Client_SelectUserMac and sends the text to each one listed.
// The outcome is in *isOnline, not in the result: -1 when the list could not be had, 0 when it
// names no machine, 1 when the text was handed on. deliveredToPeer in the user exports bases its
// choice on these three values.
int Client_SendPeerEmailMsg(const char* email, const char* text, int* isOnline) {
    return exportguard::run(__func__, 0, [&]() -> int {
        std::vector<char> list(SVC_REPLY_CAPACITY + 1, 0);
        int listLen = 0;
        // The lookup returns 0 on a lost connection as well, so its result is of no use here. The
        // list starts zero-filled, and a reply that was not written shows up below as one without
        // a '#'.
        Client_SelectUserMac(email, list.data(), &listLen, 0);
        const std::string reply(list.data(), strnlen(list.data(), SVC_REPLY_CAPACITY));

        const size_t firstHash = reply.find('#');
        // What stands before the first '#' must be exactly "1". "1#A#B#" passes, while "-1#",
        // "11#" and an empty reply all end with -1.
        if (firstHash == std::string::npos || reply.compare(0, firstHash, "1") != 0) {
            *isOnline = -1;
            return 0;
        }
        const std::string machines = reply.substr(firstHash + 1);
        // A plain "1#" leaves an empty rest and means no machine. Entries are recognised by the
        // '#' after them, so a rest without one counts as no machine too.
        if (machines.find('#') == std::string::npos) {
            *isOnline = 0;
            return 0;
        }
        *isOnline = 1;
        size_t from = 0;
        // With "A#B#" the first pass finds the '#' at 1, sends to "A" and moves from to 2; the
        // second finds it at 3, sends to "B" and moves from to 4, where the search ends. Text
        // after the last '#' is not used as a machine.
        for (size_t hash = machines.find('#'); hash != std::string::npos; hash = machines.find('#', from)) {
            const std::string machine = machines.substr(from, hash - from);
            holesClient().SendPeerMessage(machine.c_str(), text);
            from = hash + 1;
        }
        return 0;
    });
}

// Returns the non-zero value of the hole punching call on success and 0 on failure. On success
// *socketOut belongs to the caller, who closes it with ClientCloseSock.
int Client_UserNetHoles(const char* peerMachineCode, const char* greeting, int* socketOut) {
    return exportguard::run(__func__, 0, [&]() -> int {
        int sock = 0;
        const int connected = holesClient().UserNetHoles(peerMachineCode, sock);
        // *socketOut is not written on this path; only the send failure below sets it to 0.
        if (connected == 0) return 0;
        *socketOut = sock;
        // The greeting travels as a block of fixed size, kGreetingSize, and is the first thing
        // sent on the new socket, before any relay data.
        const Bytes block = greetingBlock(greeting);
        if (!sendWhole(sock, block.data(), kGreetingSize)) {
            OLOG_F(warn, transport, "Client_UserNetHoles-->send fail:%d %s", UDT::ERROR, lastTransportError().c_str());
            UDT::close(sock);
            *socketOut = 0;
            return 0;
        }
        return connected;
    });
}

// A failed send leaves the socket open, so closing it stays with the caller.
int ClientSend(int socket, const char* data, int length) {
    return exportguard::run(__func__, 1, [&]() -> int {
        if (!sendWhole(socket, data, length)) {
            OLOG_F(warn, transport, "ClientSend error:%s", lastTransportError().c_str());
            return 1;
        }
        return 0;
    });
}

int ClientRecv(int socket, char* buffer, int length, int* received) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // Relay units are fixed-size frames: read until the whole frame is here.
        int got = 0;
        // A frame of 1000 bytes may come as 600 and then 400; the second read starts at buffer +
        // 600 and asks for 400 at most, so the next frame's bytes are left alone. A length of 0
        // skips the loop and succeeds with 0 received.
        while (got < length) {
            const int n = UDT::recv(socket, buffer + got, length - got, 0);
            if (n == UDT::ERROR || n <= 0) {
                // The caller gets the error value and not the partial count, although earlier
                // bytes of the frame may already be in the buffer.
                if (received) *received = UDT::ERROR;
                OLOG_F(warn, transport, "ClientRecv error:%s", lastTransportError().c_str());
                return 1;
            }
            got += n;
        }
        if (received) *received = got;
        return 0;
    });
}

int ClientCloseSock(int socket) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return UDT::close(socket) == UDT::ERROR ? 1 : 0;
    });
}

}  // extern "C"
