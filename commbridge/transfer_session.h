#pragma once
// One started transfer and the thread bodies that run it: open or take over
// the peer connection, exchange the opening blocks, build the engine that
// the transfer kind calls for, run it and end it.
//
// A transfer, its engine and the connection it runs on are shared-owned by
// the session thread, the transfer map and the engine's meter; all are
// freed when the session ends.

#include <memory>
#include <mutex>
#include <string>

#include "commbridge/connection.h"
#include "commbridge/transfer_engine.h"
#include "peerwire/transfer_params.h"

class HN_File_Transfer {
public:
    HN_File_Transfer(std::string id, const HN_File_Transfer_Data& record, HN_Cont_Objet* handed)
        : transferId(std::move(id)), data(record), handedConnection(handed) {}

    std::shared_ptr<HN_File_Tran_Object> engine() const;
    void setEngine(std::shared_ptr<HN_File_Tran_Object> engine, bool sends);
    bool engineSends() const;

    // The connection the session runs on, from the moment it starts to
    // connect. False (and the connection aborted) once the transfer was
    // stopped.
    bool setConnection(std::shared_ptr<HN_Cont_Objet> connection);
    bool stopped() const;
    // Aborts the session's connection and its engine's, so that whatever
    // the session waits for ends; a session that has no connection yet gives
    // up when it gets one. What was sent and not yet written is the
    // resume's to carry. False when a close failed.
    bool stop();

    const std::string transferId;
    const HN_File_Transfer_Data data;
    // The host's connection handle, when the host handed one over; the
    // session then runs as the accepting side.
    HN_Cont_Objet* const handedConnection;

private:
    mutable std::mutex lock_;
    std::shared_ptr<HN_File_Tran_Object> engine_;
    bool engineSends_ = false;
    std::shared_ptr<HN_Cont_Objet> connection_;
    bool stopped_ = false;
};

namespace commbridge {

// Session blocks: text archives carried in one 1025-byte block.
std::string openingBlock(int sessionType);
std::string parametersBlock(const HN_File_Transfer_Data& data, const std::string& transferId);

void runTransferSession(std::shared_ptr<HN_File_Transfer> transfer);
void runResumeSession(std::shared_ptr<HN_File_Transfer> transfer);

// The transfer map.
bool listTransfer(const std::shared_ptr<HN_File_Transfer>& transfer);  // false when the id is listed
std::shared_ptr<HN_File_Transfer> findTransfer(const std::string& id, bool takeOut);
void unlistTransfer(const HN_File_Transfer* transfer);  // only when it is the listed one
size_t listedTransferCount();

}  // namespace commbridge
