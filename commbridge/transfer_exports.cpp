// The transfer exports: start, resume, stop, hand a connection to a
// transfer, register the host callbacks and name the application folder.

#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "bridge_text.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "transfer_session.h"
#include "platform/exportguard.h"

using namespace commbridge;

namespace {

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

HN_File_Transfer_Data recordFrom(const char* localAddresses, const char* localMachineCode,
                                 const char* peerAddresses, const char* peerMachineCode,
                                 const char* localPath, const char* remotePath,
                                 const char* localInfo, const char* remoteInfo, char isFolder,
                                 int transferKind, int newInList) {
    // The spare flag is never taken as true.
    HN_File_Transfer_Data d =
        peerwire::transferDataFrom(localAddresses, localMachineCode, peerAddresses, peerMachineCode, localPath,
                                   remotePath, localInfo, remoteInfo, isFolder, 0, transferKind);
    d.newInList = newInList;
    return d;
}

HN_File_Transfer* start(const HN_File_Transfer_Data& data, const char* transferId,
                        HN_Cont_Objet* connection,
                        void (*body)(std::shared_ptr<HN_File_Transfer>)) {
    auto transfer = std::make_shared<HN_File_Transfer>(text(transferId), data, connection);
    // Listed before the thread runs, so that a session that ends at once
    // does not leave its entry behind.
    const bool listed = listTransfer(transfer);
    try {
        std::thread(body, transfer).detach();
    } catch (const std::system_error&) {
        if (listed) unlistTransfer(transfer.get());
        return nullptr;
    }
    return transfer.get();
}

}  // namespace

extern "C" {

HN_File_Transfer* DLL_FileSendorRecv(const char* localAddresses, const char* localMachineCode,
                                     const char* peerAddresses, const char* peerMachineCode,
                                     const char* localPath, const char* remotePath,
                                     const char* localInfo, const char* remoteInfo,
                                     char isFolder, char /*spareFlag*/, int transferKind,
                                     const char* transferId, HN_Cont_Objet* connection,
                                     int newInList) {
    return exportguard::run(__func__, nullptr, [&]() -> HN_File_Transfer* {
        const HN_File_Transfer_Data data =
            recordFrom(localAddresses, localMachineCode, peerAddresses, peerMachineCode, localPath,
                       remotePath, localInfo, remoteInfo, isFolder, transferKind, newInList);
        return start(data, transferId, connection, &runTransferSession);
    });
}

HN_File_Transfer* DLL_Reconnect(const char* localAddresses, const char* localMachineCode,
                                const char* peerAddresses, const char* peerMachineCode,
                                const char* localPath, const char* remotePath,
                                const char* localInfo, const char* remoteInfo, char isFolder,
                                char /*spareFlag*/, int transferKind, const char* transferId,
                                HN_Cont_Objet* connection) {
    return exportguard::run(__func__, nullptr, [&]() -> HN_File_Transfer* {
        const HN_File_Transfer_Data data =
            recordFrom(localAddresses, localMachineCode, peerAddresses, peerMachineCode, localPath,
                       remotePath, localInfo, remoteInfo, isFolder, transferKind, 0);
        return start(data, transferId, connection, &runResumeSession);
    });
}

int DLL_Close_socket(const char* transferId) {
    return exportguard::run(__func__, 1, [&]() -> int {
        const std::string id = text(transferId);
        trace("结束的UUId" + id);
        std::shared_ptr<HN_File_Transfer> transfer = findTransfer(id, true);
        if (!transfer) return 1;
        std::shared_ptr<HN_File_Tran_Object> engine = transfer->engine();
        if (engine && engine->connection()) {
            // The engine's loop then fails and its session ends the transfer.
            if (!engine->connection()->closeConnection()) return 1;
        }
        return 0;
    });
}

int DLL_Recv_add_socket(const char* transferId, HN_Cont_Objet* connection) {
    return exportguard::run(__func__, 1, [&]() -> int {
        std::shared_ptr<HN_File_Transfer> transfer = findTransfer(text(transferId), false);
        if (!transfer) return 1;
        std::shared_ptr<HN_File_Tran_Object> engine = transfer->engine();
        if (engine && !transfer->engineSends()) {
            if (auto owned = connectionFor(connection)) engine->addConnection(std::move(owned));
            engine->stopSpeedMeter();
        }
        return 0;
    });
}

int DLL_Set_All_CallBack(TransferEndedCallback ended, FileReceivedCallback fileReceived,
                         TransferProgressCallback progress, TransferStatusCallback status) {
    return exportguard::run(__func__, -1, [&]() -> int {
        HostCallbacks c;
        c.ended = ended;
        c.fileReceived = fileReceived;
        c.progress = progress;
        c.status = status;
        setHostCallbacks(c);
        return 0;
    });
}

int DLL_SetAppPath(const char* directory) {
    return exportguard::run(__func__, -1, [&]() -> int {
        setAppPath(text(directory));
        return 0;
    });
}

}  // extern "C"
