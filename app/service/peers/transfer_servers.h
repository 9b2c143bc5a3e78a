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
#include "commbridge/transfer_params.h"

class ClientAction;

namespace peers {

// Plugs the servers into ClientAction's transfer sessions.
void installTransferServers();

void serveTransferSession(ClientAction& action, int sessionType, HN_Cont_Objet* connection);
void receiveFileSendRequest(ClientAction& action, HN_Cont_Objet* connection);
void acceptTransfer(ClientAction& action, HN_Cont_Objet* connection);
void acceptResumedTransfer(ClientAction& action, HN_Cont_Objet* connection);

// The transfer list keeps at most this many entries.
constexpr std::size_t kMaxListedTransfers = 1000;

// True when a peer's MachineCode belongs to the account of an e-mail: the
// code is a local identifier, the e-mail without "@" and "." and one letter.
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
