// Login steps, machine registration, data fetch and logout.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "svcclient/errorlog.h"
#include "link.h"
#include "svcclient/svcclient.h"
#include "platform/exportguard.h"
#include "platform/log.h"

using namespace svcclient;

namespace {

constexpr int kNatTraversalPort = 9014;
constexpr int kFetchTries = 3;

void lowerAscii(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
}

// Finds the service and keeps its address for the other exports (zero when
// none answered); false when none answered.
bool connectRemembered(ServiceLink& link) {
    const uint32_t address = link.connectFind();
    serverAddress().store(address);
    return address != 0;
}

// Connects, announces the given number of requests and signs in as the
// first of them: 0 when the service took the login (1#, or -3#), 2 when it
// answered otherwise, 1 when no connection or no answer.
int announcedLogin(ServiceLink& link, const char* exportName, int32_t requests, const char* email,
                   const char* password, const char* ip, char* reply, int* replyLen) {
    if (!connectRemembered(link)) {
        reportNoConnection(exportName);
        return 1;
    }
    if (!link.sendAnnounce(requests)) return 1;
    if (!link.send(loginRequest(email, password, ip))) return 1;
    if (!link.recvFramed(reply, SVC_REPLY_CAPACITY, replyLen)) return 1;
    if (std::strcmp(reply, "1#") != 0 && std::strcmp(reply, "-3#") != 0) return 2;
    return 0;
}

// One email request of a login fetch: where its framed reply goes and what
// to return when it fails.
struct FetchStep {
    int32_t command;
    char* buffer;
    int* length;
    int failure;
};

// Runs the four fetch requests in order on an announced connection: 0 when
// all answered, else the failing step's result.
int runFetchSteps(ServiceLink& link, const char* email, const FetchStep (&steps)[4]) {
    for (const FetchStep& step : steps) {
        if (!link.send(emailRequest(step.command, email))) return step.failure;
        if (!link.recvFramed(step.buffer, SVC_REPLY_CAPACITY, step.length)) return step.failure;
    }
    return 0;
}

// The four requests of the login data fetch on one announced connection:
// 0 done, 1 no connection, 2 announce failed, 4..7 the request that failed.
int fetchLoginData(const char* email, char* userInfo, int* userInfoLen, char* friends, int* friendsLen,
                   char* messages, int* messagesLen, char* pending, int* pendingLen) {
    ServiceLink link;
    if (!connectRemembered(link)) return 1;
    if (!link.sendAnnounce(4)) return 2;

    const FetchStep steps[] = {
        {cmd::UserInfo, userInfo, userInfoLen, 4},
        {cmd::FriendListAll, friends, friendsLen, 5},
        {cmd::StoredMessages, messages, messagesLen, 6},
        {cmd::PendingFriends, pending, pendingLen, 7},
    };
    return runFetchSteps(link, email, steps);
}

}  // namespace

extern "C" {

int Client_UserLogin_Integrate_step1(const char* email, const char* password, const char* ip, char* reply,
                                     int* replyLen, char* machineList, int* machineListLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        ServiceLink link;
        const int login = announcedLogin(link, "Client_UserLogin_Integrate_step1", 2, email, password, ip, reply, replyLen);
        if (login != 0) return login;
        if (!link.send(machineListRequest(email, 0))) return 3;
        if (!link.recvFramed(machineList, SVC_REPLY_CAPACITY, machineListLen)) return 3;
        return 0;
    });
}

int userlogin_createlist(char* email, const char* machineCode, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        lowerAscii(email);
        {
            ServiceLink link;
            if (!link.connectKnown()) {
                reportNoConnection("userlogin_createlist");
                return 0;
            }
            link.send(registrationRequest(email, machineCode));
            // The reply's content decides nothing, but a silent service means the
            // registration never reached it.
            if (!link.recvPlain(reply, SVC_REPLY_CAPACITY, replyLen)) {
                reportNoConnection("userlogin_createlist");
                return 0;
            }
        }

        UDPHOLES::CClientUdpHoles& holes = holesClient();
        holes.Init(0, true);
        uint32_t natAddress = serverAddress().load();
        holes.SelectServerIpForUDP(natAddress, kNatTraversalPort);
        natServerAddress().store(natAddress);
        if (!holes.Login(email, machineCode, natAddress, kNatTraversalPort, true)) {
            OLOG(warn, service, "Login--->fail");
            return 0;
        }
        if (!holes.LoginForServer()) {
            OLOG(warn, service, "LoginForServer--->fail");
            return 0;
        }
        if (!holes.GetUserList()) OLOG(warn, service, "GetUserList返回了false ！");
        return 1;
    });
}

int Client_UserLogin_Integrate_step2(char* email, const char* machineCode, char* userInfo, int* userInfoLen,
                                     char* friends, int* friendsLen, char* messages, int* messagesLen,
                                     char* pendingFriends, int* pendingFriendsLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        if (userlogin_createlist(email, machineCode, friends, friendsLen) == 0) {
            writeErrorLog(10, "上传机器码失败！");
            return 3;
        }
        int result = 1;
        for (int attempt = 0; attempt < kFetchTries; ++attempt) {
            result = fetchLoginData(email, userInfo, userInfoLen, friends, friendsLen, messages, messagesLen,
                                    pendingFriends, pendingFriendsLen);
            if (result == 0) return 0;
        }
        writeErrorLog(1, "调取用户信息等数据，尝试3次依然失败！错误结果如下：");
        writeErrorLog(1, lastTransportError());
        return result;
    });
}

int Client_UserLogin(const char* email, const char* password, const char* ip, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        ServiceLink link;
        if (!connectRemembered(link)) {
            reportNoConnection("Client_UserLogin");
            return 1;
        }
        if (!link.send(loginRequest(email, password, ip))) return 1;
        if (!link.recvPlain(reply, SVC_REPLY_CAPACITY, replyLen)) return 1;
        return 0;
    });
}

int Client_UserLogin_Integrate(char* email, const char* password, const char* ip, const char* machineCode,
                               char* loginReply, int* loginReplyLen, char* userInfo, int* userInfoLen,
                               char* friends, int* friendsLen, char* machineList, int* machineListLen,
                               char* messages, int* messagesLen, void*, void*) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // Five requests share this connection (login and the four fetches); the
        // registration runs on a connection of its own in between.
        ServiceLink link;
        const int login =
            announcedLogin(link, "Client_UserLogin_Integrate", 5, email, password, ip, loginReply, loginReplyLen);
        if (login != 0) return login;

        std::vector<char> registrationReply(SVC_REPLY_CAPACITY, 0);
        int registrationLen = 0;
        if (userlogin_createlist(email, machineCode, registrationReply.data(), &registrationLen) == 0) return 3;

        const FetchStep steps[] = {
            {cmd::UserInfo, userInfo, userInfoLen, 4},
            {cmd::FriendListAll, friends, friendsLen, 5},
            {cmd::MachineList, machineList, machineListLen, 6},
            {cmd::StoredMessages, messages, messagesLen, 7},
        };
        return runFetchSteps(link, email, steps);
    });
}

int DBuserlogout(const char* email, const char*, char*, int*, int number) {
    return exportguard::run(__func__, 0, [&]() -> int {
        holesClient().Logout(email, number);
        return 0;
    });
}

}  // extern "C"
