// A print sender for the namespace test, in a process of its own: it signs
// in to the message service through the bridge, then sends one job to a
// printer owner by the print request's wire sequence (request, device
// settings, answer, archive blocks, final block).
//
//   printserve_sender_peer EMAIL LOCAL-ID IP OWNER-IP OWNER-CODE OWNER-EMAIL
//                          PRINTER-CODE ARCHIVE PAGES COPIES ORIENTATION UUID
//   prints  LOGIN <result> <machine code>, ANSWER <text>, FINAL <text>, END

#include "commbridge/commbridge_api.h"
#include "platform/devmode.h"
#include "textarchive/textarchive.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Text, settings and data blocks all have this size, and recvText reads with it too. textBlock
// cuts its text at 1024 bytes, so at least one closing zero remains.
constexpr int kBlock = 1025;

// Flushes each line so that a process reading the pipe sees it at once, and so that nothing is
// lost when main leaves through _exit, which does not flush stdio.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool sendBlock(HN_Cont_Objet* c, const std::vector<char>& block) {
    return DLL_Cont_send(c, block.data(), static_cast<int>(block.size()));
}

std::vector<char> textBlock(const std::string& text) {
    std::vector<char> block(kBlock, '\0');
    std::memcpy(block.data(), text.data(), std::min<std::size_t>(text.size(), kBlock - 1));
    return block;
}

// A failed receive gives "(none)", so the ANSWER or FINAL line is still printed. The buffer starts
// as zeros and strnlen stops at 1024, so the text has an end even if the peer sent no zero.
std::string recvText(HN_Cont_Objet* c) {
    std::vector<char> block(kBlock, '\0');
    int received = 0;
    if (!DLL_Cont_recv(c, block.data(), kBlock, &received)) return "(none)";
    return std::string(block.data(), strnlen(block.data(), kBlock - 1));
}

// Bytes 0 to 3 hold the data length, least significant byte first, the data starts at byte 4 and
// the type stands at byte 1020. The data must not exceed 1016 bytes, or it would run into the type
// byte. A full chunk of 1016 (0x3f8) begins with f8 03 00 00.
std::vector<char> dataBlock(const QByteArray& data, int type) {
    std::vector<char> b(kBlock, '\0');
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    std::memcpy(b.data() + 4, data.constData(), static_cast<std::size_t>(data.size()));
    b[1020] = static_cast<char>(type);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 13) return 2;
    QCoreApplication app(argc, argv);
    const std::string email = argv[1], localId = argv[2], ip = argv[3], ownerIp = argv[4], ownerCode = argv[5],
                      ownerEmail = argv[6], printerCode = argv[7], uuid = argv[12];
    QFile file(QString::fromLocal8Bit(argv[8]));
    if (!file.open(QIODevice::ReadOnly)) return 3;
    const QByteArray archive = file.readAll();
    const int pages = std::atoi(argv[9]);
    const auto copies = static_cast<std::int16_t>(std::atoi(argv[10]));
    const auto orientation = static_cast<std::int16_t>(std::atoi(argv[11]));

    // Static storage starts as zeros and keeps these buffers, over 320 KB together, off the stack.
    static char code[1025], info[65536], friends[65536], messages[65536], pending[65536], machines[65536];
    const int result =
        DLL_LOG_in(email.c_str(), "secret", ip.c_str(), localId.c_str(), code, info, friends, messages, pending, machines);
    say("LOGIN " + std::to_string(result) + " " + code);
    // The exit codes tell the stages apart: 2 for arguments, 3 for the archive file, 5 for the
    // sign-in, 6 for the connection.
    if (result != 0) _exit(5);

    textarchive::Writer open;
    open.writeString("dravin");
    open.writeInt(1000);
    HN_Cont_Objet* c = DLL_Cont_connect(ownerIp.c_str(), ownerCode.c_str(), open.text().c_str());
    if (!c) {
        say("CONNECT failed");
        _exit(6);
    }
    textarchive::Writer request;
    request.writeString("dravin");
    request.writeInt(1001);
    request.writeString("pages/report.doc.zrn");
    request.writeString(ownerEmail);
    request.writeString(email);
    request.writeString(printerCode);
    request.writeInt(pages);
    // Tells the owner how many bytes at the front of the next block are device settings; the rest
    // of that block is zero.
    request.writeInt(platform::DevMode::kSize);
    request.writeString(uuid);
    request.writeString("{\"1\":\"1\"}");
    sendBlock(c, textBlock(request.text()));
    const platform::DevMode dm =
        platform::DevMode::make(orientation, 9, copies, platform::DevMode::kColor, platform::DevMode::kSimplex);
    std::vector<char> settings(kBlock, '\0');
    std::memcpy(settings.data(), dm.bytes().data(), platform::DevMode::kSize);
    sendBlock(c, settings);
    const std::string answer = recvText(c);
    say("ANSWER " + answer);
    // Any other answer, "(none)" included, skips the archive and goes straight to closing.
    if (answer == "0*") {
        int off = 0;
        for (;;) {
            const QByteArray chunk = archive.mid(off, 1016);
            // A chunk shorter than 1016 bytes ends the job and gets type 2. An archive of 2000
            // bytes goes as 1016 with type 1 and 984 with type 2; one of 2032 bytes goes as two
            // full blocks and then an empty one with type 2.
            const bool last = chunk.size() < 1016;
            if (!sendBlock(c, dataBlock(chunk, last ? 2 : 1))) break;
            off += chunk.size();
            if (last) break;
        }
        say("FINAL " + recvText(c));
    }
    DLL_Cont_close(c);
    char text[2] = "";
    DLL_userClientLogout(email.c_str(), text, 0);
    say("END");
    std::fflush(stdout);
    _exit(0);
}

// Qt and libudt keep process-lifetime allocations.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
