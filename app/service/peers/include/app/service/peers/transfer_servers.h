#pragma once
// The accepting side of transfer sessions: a peer whose bridge starts a file
// or folder transfer opens a session of type 3000 (new) or 4000 (resumed);
// the server reads the transfer's parameters, turns them to this machine's
// view, records the transfer in the transfer list and hands the very
// connection to the bridge, which runs the transfer on it. Type 2000 (a
// file-send request) is read and has no effect.

#include <functional>
#include <string>

#include "commbridge/commbridge_api.h"
#include "peerwire/transfer_params.h"

class ClientAction;

namespace peers {

class PeerIdentity;

// Plugs the servers into ClientAction's transfer sessions.
void installTransferServers();

// A transfer goes on only for the account that the services vouch for at the
// connection (peer), and only when the parameter block names, whole, the
// machine that the service vouched for.
void serveTransferSession(ClientAction& action, int sessionType, HN_Cont_Objet* connection, PeerIdentity& peer);
void receiveFileSendRequest(ClientAction& action, HN_Cont_Objet* connection);
void acceptTransfer(ClientAction& action, HN_Cont_Objet* connection, PeerIdentity& peer);
void acceptResumedTransfer(ClientAction& action, HN_Cont_Objet* connection, PeerIdentity& peer);

// The transfer list keeps at most this many entries.
constexpr std::size_t kMaxListedTransfers = 1000;

// True when a MachineCode has the form of the account of an e-mail: a local
// identifier, the e-mail without "@" and "." and one letter. The form says
// nothing of who sent it: rights never follow from it.
bool machineCodeOfAccount(const std::string& machineCode, const std::string& email);

// How the servers reach the bridge (the service facade unless a test
// records the calls instead).
struct TransferHandOver {
    std::function<HN_File_Transfer*(const HN_File_Transfer_Data& data, const std::string& transferId,
                                    HN_Cont_Objet* connection, int newInList)>
        start;
    std::function<void(const HN_File_Transfer_Data& data, const std::string& transferId,
                       HN_Cont_Objet* connection)>
        resume;
};
void setTransferHandOverForTests(TransferHandOver handOver);  // empty: the facade

}  // namespace peers
