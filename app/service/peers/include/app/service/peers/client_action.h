#pragma once
// The accepting side of peer sessions, and the three services that start with
// it: the local message listener (UDP 9383), the LAN discovery responder
// (UDP 9338) and the friend batch.
//
// Every connection that the bridge accepts, or that the message service
// relays, becomes a session on a thread of its own, held by this object's
// session pool (stopSessions ends them all). A session
// sends the handshake, reads the opening message and then serves a loop of
// requests (type 1000) or hands the connection to a transfer server; an
// opening of any other type is closed once the peer closes or speaks again.
// How long each block may take is the bridge's (its accept limits).

#include "app/service/peers/peer_services.h"
#include "app/service/peers/session_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ManageNetObj;
class QObject;
class QString;
class QPainter;
class PrintQueueModel;
class PrintShareNotice;

namespace platform {
class DevMode;
}

namespace peerwire {
class MessageReader;
}

namespace peers {
class PeerIdentity;
using PeerReader = peerwire::MessageReader;
}

class ClientAction {
public:
    // What one session knows while it serves requests.
    struct Session {
        HN_Cont_Objet* connection = nullptr;
        std::string peerId;
        // Who the services say is at the other end; a requester counts only
        // when it is that account.
        peers::PeerIdentity* identity = nullptr;
        // The requester that a listing request of this session named, when
        // the services vouched for it; the requests that change or search a
        // share act for it.
        std::string requester;
        bool hasRequester = false;
    };
    // A request handler: reader after the request code; true to go on.
    using RequestHandler = std::function<bool(ClientAction&, peers::PeerReader&, Session&)>;
    // A server of a transfer session (2000, 3000, 4000), called after the
    // opening message, with who the services say the peer is.
    using TransferServer =
        std::function<void(ClientAction&, int sessionType, HN_Cont_Objet* connection, peers::PeerIdentity& peer)>;

    enum Service : unsigned {
        kLocalMessages = 1,
        kLanDiscovery = 2,
        kFriendBatch = 4,
        kAllServices = 7,
    };

    // The local listener takes its port from the endpoints (9383 unless a
    // test moves it with ORLANE_LOCAL_MSG_PORT, as the transport does).
    static constexpr int kLocalMessagePort = 9383;
    static constexpr int kDiscoveryPort = 9338;
    // Sessions holding a place at once. Beyond it a newcomer takes the place
    // of a session awaiting its opening or next request from a source that
    // holds more places than the newcomer's, or is refused (connection
    // closed); see session_admission.h.
    static constexpr int kMaxSessions = 64;
    // LAN members kept at most. A member silent for kLanMemberExpiryMs goes;
    // one source address keeps at most kLanMembersPerAddress members; a
    // newcomer to a full list replaces the member heard from longest ago.
    static constexpr std::size_t kMaxLanMembers = 256;
    static constexpr std::int64_t kLanMemberExpiryMs = 60 * 60 * 1000;
    static constexpr std::size_t kLanMembersPerAddress = 4;
    static constexpr int kBatchSize = 8;

    // Starts the services on threads that this object owns and registers
    // with the registration hook when one is set. The destructor stops them
    // and the sessions.
    ClientAction(ManageNetObj* net, QObject* parent = nullptr, unsigned services = kAllServices);
    ~ClientAction();
    // Wakes the services started by the constructor (a blocked receive, the
    // friend batch's wait) and joins their threads.
    void stopServices();
    // Closes every running session's connection and joins every session
    // thread; sessions started afterwards are served again.
    void stopSessions();
    // Session threads not yet joined.
    std::size_t sessionThreadCount();
    ClientAction(const ClientAction&) = delete;
    ClientAction& operator=(const ClientAction&) = delete;

    ManageNetObj* netObject() const { return net_; }
    PeerServices& services() const;

    // --- hooks the UI driver takes -----------------------------------------
    // Called by the constructor with the new object.
    static void setRegistrationHook(std::function<void(ClientAction*)> hook);
    // Receives each local message as a zeroed 1025-byte block made with
    // new[]; the handler owns it (delete[]). Without a handler it is dropped.
    static void setLocalMessageHandler(std::function<void(char* block)> handler);
    // Servers of other Parts of the session protocol (print request 1001,
    // transfer sessions) plug in here.
    static void setRequestHandler(int requestCode, RequestHandler handler);
    static void setTransferServer(TransferServer server);

    // --- sessions ------------------------------------------------------------
    void startPeerSession(HN_Cont_Objet* connection, const char* peerId);
    void runPeerSession(HN_Cont_Objet* connection, const std::string& peerId);
    void serveRequests(HN_Cont_Objet* connection, const std::string& peerId, peers::PeerIdentity& peer);
    static int activeSessions();

    bool listSharedItems(peers::PeerReader& reader, Session& session);
    bool listSharedFolder(peers::PeerReader& reader, Session& session);
    bool makeFolder(peers::PeerReader& reader, Session& session);
    bool renameEntry(peers::PeerReader& reader, Session& session);
    bool searchFolder(peers::PeerReader& reader, Session& session);
    bool receiveShareNotice(peers::PeerReader& reader, Session& session);

    // --- the printer owner's side of request 1001 (print_request.cpp) ----------
    bool servePrintRequest(peers::PeerReader& reader, Session& session);
    bool printReceivedJob(const QString& jobFolder, const QString& pageFolder, int pageCount,
                          const std::string& printerCode, const std::string& localPrinter,
                          const QString& documentName, const platform::DevMode& devMode, peers::PeerReader& reader);
    // The old core: the pages to CUPS as files with the device settings as
    // job options. The Qt core: the pages drawn through QPrinter.
    bool printPagesGdi(const QString& jobFolder, int pageCount, const std::string& printerCode,
                       const std::string& localPrinter, const QString& documentName, const platform::DevMode& devMode);
    bool printPagesQt(const QString& jobFolder, int pageCount, const std::string& printerCode,
                      const std::string& localPrinter, const QString& documentName, const platform::DevMode& devMode,
                      const QString& options);
    // A job the owner stored to print later, named by its queue record: the
    // pages are unpacked from the zip archive in its job folder and printed
    // by the old core with the stored device settings; the queue status is
    // reported and the job folder removed. Only job folders of this
    // program's data folder are touched.
    bool printStoredJob(const PrintQueueModel& job);
    // printStoredJob with a copy of the record on a thread of its own; the
    // caller owns the thread and joins it while this object lives.
    std::thread startStoredJobPrint(const PrintQueueModel& job);
    // A page hook that draws nothing.
    bool drawPageStub(int page, const QString& jobFolder, QPainter* context);
    // The text without leading and trailing blanks.
    static std::string trimSpaces(const std::string& text);
    // Deletes a folder with everything in it (links themselves, never their
    // targets); paths shorter than 3 characters are refused.
    static bool removeFolderTree(const QString& path);
    static bool removeFile(const QString& path);

    // --- LAN discovery and the local message listener -------------------------
    void serveLanDiscovery();
    void serveLocalMessages();
    static void sendDiscoveryDatagram(const std::string& address, const std::string& text);
    void announce();
    int takeQueuedPair(std::pair<std::string, std::string>& out);

    // --- friend batch ---------------------------------------------------------
    void runFriendBatch();
    void notifyNewFriend(const std::string& email);
    // 115 to 419 seconds, drawn as the program always has.
    static std::chrono::seconds friendBatchDelay();

    // --- test seams -----------------------------------------------------------
    static void setServicesForTests(PeerServices* services);  // null: the bridge
    static void setFriendBatchDelayForTests(std::function<std::chrono::milliseconds()> delay);
    // Milliseconds on the clock the search measures its 20 seconds with.
    static void setSearchClockForTests(std::function<std::int64_t()> clock);
    // Milliseconds on the clock that LAN members' announcements are timed by.
    static void setDiscoveryClockForTests(std::function<std::int64_t()> clock);
    static std::int64_t discoveryNowMs();
    static void setSessionLimitForTests(int limit);  // 0: kMaxSessions
    static void setShareNoticeObserverForTests(std::function<void(const PrintShareNotice&)> observer);

private:
    // A service's socket, so that stopServices() can wake its receive.
    void holdSocket(int fd);
    void releaseSocket(int fd);
    bool stopping() const { return stopping_.load(); }
    bool waitUnlessStopped(std::chrono::milliseconds delay);

    ManageNetObj* net_;
    platform::ThreadGroup services_;
    std::atomic<bool> stopping_{false};
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    std::vector<int> sockets_;  // under stopMutex_
    std::list<std::pair<std::string, std::string>> pairs_;
    std::mutex pairsMutex_;
    // Last: the sessions use everything above, so they go first.
    peers::SessionPool sessions_;
};
