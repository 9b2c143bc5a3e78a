// A whole client for the namespace test of peer identity, in a process of
// its own: it signs in to the message service through the bridge and the
// service client, then either serves its shares (the accepting side with
// ClientAction behind the bridge's LAN listener and the relay hand-over) or
// asks another client's shares over the LAN or the relay.
//
//   peers_identity_client serve EMAIL LOCAL-ID IP-TEXT
//     prints  LOGIN <result> <machine code>, ROOT <folder of the shares>, READY
//     stdin   shares NAME=MAIL:LEVEL,MAIL:LEVEL ...   -> OK
//   peers_identity_client ask EMAIL LOCAL-ID IP-TEXT
//     prints  LOGIN <result> <machine code>, READY
//     stdin   session lan|relay ADDRESS CODE REQUESTER ROOT
//             -> ORIGIN <road>, ITEMS <name>:<level>..., FOLDER <name> <allowed> <rows>
//                and MADE <name> <result> for S1 and S2, END (or CONNECT failed)
//   both      quit (or end of input) signs out and ends.

#include "app/core/records/share_records.h"
#include "app/core/records/user_information_model.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "commbridge/commbridge_api.h"
#include "textarchive/textarchive.h"
#include "udtlink/udtlink.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 1025;

ClientAction* g_action = nullptr;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The UI driver's part: each accepted LAN connection becomes a session.
int onAccepted(void* handle, const char* peerCode) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

// The UI driver's part for relayed connections: the transport announces each
// with the notice "sock#<socket>,<peer code>".
std::mutex g_noticeMutex;
std::condition_variable g_noticeArrived;
std::deque<std::string> g_notices;

void takeNotices() {
    UDPHOLES::setNoticeSink([](const std::string& notice) {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        g_notices.push_back(notice);
        g_noticeArrived.notify_all();
        return true;
    });
}

void takeRelayedConnections() {
    for (;;) {
        std::string notice;
        {
            std::unique_lock<std::mutex> lock(g_noticeMutex);
            g_noticeArrived.wait(lock, [] { return !g_notices.empty(); });
            notice = g_notices.front();
            g_notices.pop_front();
        }
        if (notice.rfind("sock#", 0) != 0) continue;
        const std::size_t comma = notice.find(',');
        const int socket = std::atoi(notice.c_str() + 5);
        HN_Cont_Objet* connection = DLL_Cont_setsocket(socket, 2);
        if (g_action && connection)
            g_action->startPeerSession(connection, comma == std::string::npos ? "" : notice.c_str() + comma + 1);
    }
}

std::string signIn(const char* email, const char* localId, const char* ip) {
    static char code[1025], info[65536], friends[65536], messages[65536], pending[65536], machines[65536];
    const int result = DLL_LOG_in(email, "secret", ip, localId, code, info, friends, messages, pending, machines);
    say("LOGIN " + std::to_string(result) + " " + code);
    return result == 0 ? std::string(code) : std::string();
}

void writeFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("content");
}

// "S2=friend@x.cn:0,peer@x.cn:2", a folder under root owned by owner.
ShareFile shareOf(const QString& root, const std::string& owner, const std::string& shareText) {
    const std::size_t eq = shareText.find('=');
    const std::string name = shareText.substr(0, eq);
    std::vector<FilePermission> permissions;
    std::stringstream entries(eq == std::string::npos ? std::string() : shareText.substr(eq + 1));
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        const std::size_t colon = entry.rfind(':');
        if (colon == std::string::npos) continue;
        permissions.emplace_back(entry.substr(0, colon), std::atoi(entry.c_str() + colon + 1));
    }
    DV_Files f;
    f.setName(name);
    f.setPath((root + "/" + QString::fromStdString(name)).toStdString());
    f.setKind(1);
    ShareFile s;
    s.setFile(f);
    s.setOwner(owner);
    s.setPermissions(std::move(permissions));
    return s;
}

int serve(const char* email, const char* localId, const char* ip) {
    takeNotices();
    if (signIn(email, localId, ip).empty()) return 4;
    const QString root = QDir::homePath() + "/share";
    QDir().mkpath(root + "/S1");
    QDir().mkpath(root + "/S2/sub");
    writeFile(root + "/S1/a.txt");
    writeFile(root + "/S2/b.txt");
    say("ROOT " + root.toStdString());

    auto* net = new ManageNetObj;  // sessions may outlive main's scope
    UserInformation_Model me;
    me.setEmail(email);
    me.setOnline(1);
    net->setCurrentUser(me);
    g_action = new ClientAction(net, nullptr, 0);
    if (!DLL_Cont_listening(&onAccepted, 9333)) return 5;
    std::thread(takeRelayedConnections).detach();
    say("READY");

    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::stringstream words(line);
        std::string command, shareText;
        words >> command;
        if (command != "shares") continue;
        std::vector<ShareFile> shares;
        while (words >> shareText) shares.push_back(shareOf(root, email, shareText));
        net->replaceShareList(shares);
        say("OK");
    }
    char text[2] = "";
    DLL_userClientLogout(email, text, 0);
    return 0;
}

std::string archive(std::int32_t code, const std::vector<std::string>& texts) {
    textarchive::Writer w;
    w.writeString("dravin");
    w.writeInt(code);
    for (const std::string& t : texts) w.writeString(t);
    return w.text();
}

bool sendBlock(HN_Cont_Objet* c, const std::string& text) {
    std::vector<char> block(kBlock, '\0');
    std::memcpy(block.data(), text.data(), std::min<std::size_t>(text.size(), kBlock - 1));
    return DLL_Cont_send(c, block.data(), kBlock);
}

std::string recvBlock(HN_Cont_Objet* c) {
    std::vector<char> block(kBlock, '\0');
    int received = 0;
    if (!DLL_Cont_recv(c, block.data(), kBlock, &received)) return std::string();
    return std::string(block.data(), strnlen(block.data(), kBlock - 1));
}

// The header of an answer: its count (and the allowed flag of a folder listing).
int readHeader(HN_Cont_Objet* c, bool* allowed) {
    textarchive::Reader r(recvBlock(c));
    std::string marker;
    std::int32_t n = -1;
    r.readString(marker);
    r.readInt(n);
    if (allowed) r.readBool(*allowed);
    return r.ok() && marker == "dravin" ? n : -1;
}

void session(const std::string& road, const std::string& address, const std::string& code,
             const std::string& requester, const std::string& root, int& made) {
    HN_Cont_Objet* c =
        DLL_Cont_connect(road == "lan" ? address.c_str() : "", code.c_str(), archive(1000, {}).c_str());
    if (!c) {
        say("CONNECT failed");
        return;
    }
    char origin[64] = {};
    say("ORIGIN " + std::to_string(DLL_Cont_origin(c, origin, sizeof origin)));

    sendBlock(c, archive(1, {"", requester}));
    const int n = readHeader(c, nullptr);
    std::string items = "ITEMS";
    for (int i = 0; i < n; ++i) {
        DV_Files f;
        if (textarchive::loadArchive(recvBlock(c), f)) items += " " + f.name() + ":" + std::to_string(f.permission());
    }
    say(items);
    for (const char* share : {"S1", "S2"}) {
        sendBlock(c, archive(2, {root + "/" + share, requester}));
        bool allowed = false;
        const int rows = readHeader(c, &allowed);
        for (int i = 0; i < rows; ++i) recvBlock(c);
        say(std::string("FOLDER ") + share + " " + (allowed ? "1" : "0") + " " + std::to_string(rows));
    }
    for (const char* share : {"S1", "S2"}) {
        sendBlock(c, archive(11, {"m" + std::to_string(++made), root + "/" + share, ""}));
        say(std::string("MADE ") + share + " " + std::to_string(readHeader(c, nullptr)));
    }
    sendBlock(c, std::string());
    DLL_Cont_close(c);
    say("END");
}

int ask(const char* email, const char* localId, const char* ip) {
    if (signIn(email, localId, ip).empty()) return 4;
    say("READY");
    std::string line;
    int made = 0;
    while (std::getline(std::cin, line) && line != "quit") {
        std::stringstream words(line);
        std::string command, road, address, code, requester, root;
        words >> command >> road >> address >> code >> requester >> root;
        // "_" stands for a blank inside the requester text.
        for (char& ch : requester)
            if (ch == '_') ch = ' ';
        if (command == "session") session(road, address, code, requester, root, made);
    }
    char text[2] = "";
    DLL_userClientLogout(email, text, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);  // the network object is a widget
    const std::string mode = argv[1];
    const int result = mode == "serve" ? serve(argv[2], argv[3], argv[4])
                       : mode == "ask" ? ask(argv[2], argv[3], argv[4])
                                       : 2;
    // Session and transport threads may still run: no static teardown under them.
    std::fflush(stdout);
    _exit(result);
}

// Qt and libudt keep process-lifetime allocations.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
