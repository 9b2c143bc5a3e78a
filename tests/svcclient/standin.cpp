/*
 * Runs the orlane_msgservice program as a child process for the lifetime of one object and talks
 * to it through two files in a temporary folder: the ports file, read once at start, and the
 * record file, read afresh on each request for records. The constructor fills the port map that
 * port and exportSettings draw on, so a test checks running before it uses either. The free
 * functions at the end build the hex text of expected bodies.
 */
#include "standin.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

StandIn::StandIn(const QStringList& extraArgs) : dir_(new QTemporaryDir) {
    // Beside the test program unless ORLANE_TEST_BIN says otherwise.
    const char* binDir = std::getenv("ORLANE_TEST_BIN");
    const QString bin = (binDir && *binDir ? QString::fromLocal8Bit(binDir) : QCoreApplication::applicationDirPath()) +
                        "/orlane_msgservice";
    // Port 0 leaves the choice of a free port to the system; the numbers chosen come back through
    // the ports file.
    QStringList args{"--host", "127.0.0.1", "--msg-port", "0", "--nat-port", "0", "--pic-up-port", "0",
                     "--pic-query-port", "0", "--file-port", "0", "--ports-file", dir_->filePath("ports"),
                     "--record", dir_->filePath("record"), "--heartbeat-ms", "1000"};
    args << extraArgs;
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(bin, args);
    if (!process_.waitForStarted(5000)) return;
    // Waits up to 5 s (500 times 10 ms) for the ports file. If it never appears, the stream below
    // fails to open, the map stays empty and ok_ stays false.
    for (int i = 0; i < 500 && !QFile::exists(dir_->filePath("ports")); ++i) QThread::msleep(10);
    std::ifstream in(dir_->filePath("ports").toStdString());
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) ports_[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    // One entry for each side that exportSettings asks for; a file with fewer leaves the object
    // not running.
    ok_ = ports_.size() == 5;
}

StandIn::~StandIn() {
    // Asks the child to end and kills it only after 5 s. This happens before the members are
    // destroyed, so the temporary folder outlives the child's use of it.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }
}

int StandIn::port(const std::string& side) const {
    auto it = ports_.find(side);
    return it == ports_.end() ? 0 : it->second;
}

void StandIn::exportSettings() const {
    setenv("ORLANE_MSG_HOST", "127.0.0.1", 1);
    setenv("ORLANE_MSG_PORT", std::to_string(port("msg")).c_str(), 1);
    setenv("ORLANE_NAT_PORT", std::to_string(port("nat")).c_str(), 1);
    setenv("ORLANE_PIC_UP_PORT", std::to_string(port("picup")).c_str(), 1);
    setenv("ORLANE_PIC_QUERY_PORT", std::to_string(port("picquery")).c_str(), 1);
    setenv("ORLANE_FILE_PORT", std::to_string(port("file")).c_str(), 1);
}

std::vector<Recorded> StandIn::records() const {
    std::vector<Recorded> out;
    std::ifstream in(dir_->filePath("record").toStdString());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Recorded r;
        words >> r.kind;
        std::string word;
        while (words >> word) {
            // Splits at the first '=', so a value may hold more of them: "k=a=b" gives k the value
            // "a=b". A word without '=' is dropped.
            const size_t eq = word.find('=');
            if (eq != std::string::npos) r.fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        out.push_back(r);
    }
    return out;
}

std::vector<Recorded> StandIn::takeNew() {
    std::vector<Recorded> all = records();
    // The minimum keeps the start inside the list if the file now yields fewer records than were
    // already handed out; the result is then empty.
    std::vector<Recorded> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
}

std::string T(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte from 0x80 up can't become a negative index. "Az" gives "417a".
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Z(int n) { return std::string(static_cast<size_t>(2 * n), '0'); }

std::string I(int32_t value) {
    // The shifts work on the unsigned bit pattern, lowest byte first: 258 gives "02010000" and -2
    // gives "feffffff".
    const uint32_t v = static_cast<uint32_t>(value);
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    return T(bytes);
}

std::string H(int32_t command, int32_t count, int32_t length) { return I(command) + I(count) + I(length); }

int unusedPort() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address leaves the port at 0, so bind lets the system pick one and getsockname
    // reads it back.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // getsockname reads this as the size of the buffer, so it must be set before the call.
    socklen_t len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(s);
    return ntohs(sa.sin_port);
}
