// The transfer exports: start, resume, stop, hand a connection to a
// transfer, register the host callbacks and name the application folder.

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "bridge_text.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "transfer_session.h"
#include "platform/exportguard.h"
#include "platform/thread_group.h"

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

// The one owner of the transfer threads: each transfer runs on a thread of
// its own, and stopAll() stops every transfer and joins them all. A
// transfer is stopped through its own object, which its thread keeps until
// it ends: one that already left the transfer map may still be closing its
// connection. Never destroyed: a host that ends without stopping its
// transfers must not wait for them in a destructor at exit.
class TransferThreads {
public:
    bool start(const std::shared_ptr<HN_File_Transfer>& transfer,
               void (*body)(std::shared_ptr<HN_File_Transfer>)) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_) return false;
            transfers_.remove_if([](const std::weak_ptr<HN_File_Transfer>& t) { return t.expired(); });
            transfers_.push_back(transfer);
        }
        return threads_.start([body, transfer] { body(transfer); });
    }

    void stopAll() {
        std::list<std::weak_ptr<HN_File_Transfer>> all;
        {
            std::lock_guard<std::mutex> lock(lock_);
            stopping_ = true;
            all.swap(transfers_);
        }
        for (const auto& weak : all)
            if (std::shared_ptr<HN_File_Transfer> t = weak.lock()) t->stop();
        threads_.joinAll();
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = false;
    }

    size_t count() { return threads_.count(); }

private:
    std::mutex lock_;
    std::list<std::weak_ptr<HN_File_Transfer>> transfers_;
    bool stopping_ = false;
    platform::ThreadGroup threads_;
};

TransferThreads& transferThreads() {
    static TransferThreads* threads = new TransferThreads;
    return *threads;
}

HN_File_Transfer* start(const HN_File_Transfer_Data& data, const char* transferId,
                        HN_Cont_Objet* connection,
                        void (*body)(std::shared_ptr<HN_File_Transfer>)) {
    auto transfer = std::make_shared<HN_File_Transfer>(text(transferId), data, connection);
    // Listed before the thread runs, so that a session that ends at once
    // does not leave its entry behind.
    const bool listed = listTransfer(transfer);
    if (!transferThreads().start(transfer, body)) {
        if (listed) unlistTransfer(transfer.get());
        return nullptr;
    }
    return transfer.get();
}

}  // namespace

size_t commbridge::transfertest::threadCount() { return transferThreads().count(); }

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

void DLL_StopTransfers() {
    exportguard::run(__func__, 0, [&]() -> int {
        transferThreads().stopAll();
        return 0;
    });
}

int DLL_Close_socket(const char* transferId) {
    return exportguard::run(__func__, 1, [&]() -> int {
        const std::string id = text(transferId);
        trace("结束的UUId" + id);
        std::shared_ptr<HN_File_Transfer> transfer = findTransfer(id, true);
        if (!transfer) return 1;
        // The engine's loop then fails and its session ends the transfer; what
        // was sent and not yet written is the resume's to carry, so the close
        // does not wait for the peer to take it.
        return transfer->stop() ? 0 : 1;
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
