// Offline files through the file server, picture upload and picture query.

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

namespace {

// One short reply of at most 255 bytes; its length is the bytes before the
// first zero. -1 on failure.
int recvShort(int socket, char* buffer) {
    // The whole buffer is cleared, one byte more than the receive limit, so even a reply that
    // fills the limit ends in a zero. The caller's array must therefore hold
    // SVC_SHORT_REPLY_CAPACITY + 1 bytes; Client_DownloadOfflineFile relies on that zero when it
    // runs strlen on the answer.
    std::memset(buffer, 0, SVC_SHORT_REPLY_CAPACITY + 1);
    const int n = UDT::recv(socket, buffer, SVC_SHORT_REPLY_CAPACITY, 0);
    // A count of zero is treated as a failure too, so a return value of 0 means that bytes came
    // but the first one was a zero.
    if (n == UDT::ERROR || n <= 0) return -1;
    // Five received bytes '1', '#', 0, 'a', 'b' give 2, not 5. The upload's set-up test depends on
    // this count.
    return static_cast<int>(strnlen(buffer, static_cast<size_t>(n)));
}

}  // namespace

extern "C" {

// Opens a connection to the file server and sends two set-up packets on it, waiting for an answer
// after each. 0 means both were accepted and *socketOut is open for the caller. 1 means no file
// server connection, 2 a failed send or receive, 3 that the head packet was refused (no offline
// permission, by the log text) and 4 that the package info was refused (size or storage days over
// the quota).
int Client_UploadOfflineFile(const char* email, const char* toEmail, const char* fileName, long long fileLength,
                             int number, int* socketOut) {
    return exportguard::run(__func__, 1, [&]() -> int {
        int sock = -1;
        // This return comes before *socketOut is written, so with result 1 the caller's variable
        // keeps its old value.
        if (holesClient().ConnectToFileServer(sock) != 0) return 1;
        *socketOut = sock;
        char reply[SVC_SHORT_REPLY_CAPACITY + 1];

        // After the connect, failures leave through here: the socket is closed and *socketOut goes
        // back to 0, so the caller has nothing to close. The result passes through unchanged,
        // which lets a failing step be a single return.
        auto fail = [&](int result) {
            UDT::close(sock);
            *socketOut = 0;
            return result;
        };

        // One set-up packet and its short answer: 0 when the server took it (a
        // two-byte answer), 2 when the connection failed, else `refused`.
        auto setUp = [&](const uint8_t* packet, int size, const char* refusal, int refused) {
            if (!sendWhole(sock, packet, size)) {
                OLOG(warn, service, "=====>>>Client_UploadOfflineFile: send error");
                return 2;
            }
            // Both packets share the reply array; recvShort clears it before reading, so nothing
            // of the first answer can be counted in the second.
            const int len = recvShort(sock, reply);
            if (len < 0) {
                OLOG(warn, service, "=====>>>Client_UploadOfflineFile: recv error");
                return 2;
            }
            OLOG(info, service, olog::withheld("ret:", static_cast<std::size_t>(len)));
            // The length alone decides and the content is not compared. An answer "1#" counts 2
            // and is accepted, while "-1#" counts 3 and gives the refusal result.
            if (len != 2) {
                OLOG_F(warn, service, "=====>>>Client_UploadOfflineFile: %s", refusal);
                return refused;
            }
            return 0;
        };

        OLOG(info, service, "=====>>>Client_UploadOfflineFile: 第1个 初始包");
        const Bytes head = fileHead(cmd::OfflineUpload, 0, email);
        // The package info goes out only after the head has been accepted, because the server
        // answers the two packets one at a time on the same socket.
        if (const int result = setUp(head.data(), kFileHeadSize, "没有离线传输权限", 3)) return fail(result);

        OLOG(info, service, "=====>>>Client_UploadOfflineFile: 第2个 初始包");
        const Bytes info = offlinePackageInfo(number, toEmail, fileName, fileLength);
        if (const int result = setUp(info.data(), kPackageInfoSize, "文件大小超过配额或者文件保存天数超过配额", 4))
            return fail(result);
        // The caller sends the file's data on the open socket and closes it.
        OLOG_F(info, service, "=====>>>nUdtSock= %d", sock);
        return 0;
    });
}

// Asks for a file on a socket the caller has already connected. On result 2 the socket has been
// closed here and must not be used or closed again; on result 3 an answer came and the socket is
// still open and still the caller's.
int Client_DownloadOfflineFile(const char*, const char* fileName, const char*, int socket) {
    return exportguard::run(__func__, 2, [&]() -> int {
        // A null name is sent as an empty one, since strlen below needs a real string. The head
        // carries the name and its length, so "a.zip" goes out with 5.
        const char* name = fileName ? fileName : "";
        const Bytes head = fileHead(cmd::OfflineDownload, static_cast<int32_t>(std::strlen(name)), name);
        char reply[SVC_SHORT_REPLY_CAPACITY + 1];
        if (!sendWhole(socket, head.data(), kFileHeadSize) || recvShort(socket, reply) < 0) {
            UDT::close(socket);
            return 2;
        }
        OLOG(info, service, olog::withheld("offline download answer", std::strlen(reply)));
        return 3;
    });
}

// Sends one picture with a file head in front, then waits for one short answer. The result is 0 on
// every path shown here, so the caller learns the outcome from reply and *replyLen.
int Client_UploadPictures(const char* email, const char* pictureBytes, int byteCount, char* reply,
                          int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        MYNETWORK::CliPackage package("9015");
        if (package.Connect(serverAddress().load()) != 0) {
            reportNoConnection("Client_UploadPictures");
            return 0;
        }
        const Bytes headBytes = fileHead(cmd::UploadPicture, byteCount, email);
        UDT_PTP::PACKAGE_HEAD_FILE head;
        // sendmsg_image takes the head as a struct while fileHead builds raw bytes, so they are
        // copied across. The copy reads sizeof head bytes, so fileHead must produce at least that
        // many.
        std::memcpy(&head, headBytes.data(), sizeof head);
        package.sendmsg_image(&head, pictureBytes, byteCount);
        std::vector<char> scratch(SVC_SHORT_REPLY_CAPACITY, 0);
        const int n = UDT::recv(package.m_sock, scratch.data(), SVC_SHORT_REPLY_CAPACITY, 0);
        // When the receive fails or brings nothing, reply and *replyLen stay as the caller left
        // them, so they should be set to empty before the call.
        if (n != UDT::ERROR && n > 0) *replyLen = storeReply(reply, SVC_SHORT_REPLY_CAPACITY, scratch.data(), n);
        return 0;
    });
}

int Client_GetUserPictures(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        const std::string message = pictureQueryMessage(email);
        MYNETWORK::CliPackage package("9012");
        if (package.Connect(serverAddress().load()) != 0) {
            reportNoConnection("Client_GetUserPictures");
            return 1;
        }
        char* answer = nullptr;
        // strlen requires the answer to be zero-terminated text. Without an answer neither reply
        // nor *replyLen is written.
        if (package.sendmsg(message, &answer) == 0 && answer) {
            *replyLen = storeReply(reply, SVC_REPLY_CAPACITY, answer, static_cast<int>(std::strlen(answer)));
        }
        return 1;
    });
}

}  // extern "C"
