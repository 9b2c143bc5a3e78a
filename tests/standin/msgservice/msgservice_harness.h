#pragma once
// Starts the stand-in message service (orlane_msgservice) for a test, on free
// ports of 127.0.0.1, and reads back what it recorded.
//
//   standin::MsgService svc({"--reply", "50=-1#", "--group", "7=a@x.cn,b@x.cn"});
//   ASSERT_TRUE(svc.start());
//   svc.exportEnv();            // ORLANE_MSG_HOST and the ports for this process
//   ... requests ...
//   auto recs = svc.records();  // recs[i].kind == "req", recs[i].hex("body")
//
// Link the test with orlane_msgservice_harness and add a dependency on
// orlane_msgservice; ORLANE_TEST_BIN (set by orlane_add_test) locates it.
// The option list is in tests/standin/msgservice/main.cpp.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace standin {

struct Record {
    std::string kind;                          // "req", "data" or "nat"
    std::map<std::string, std::string> field;  // key -> value as written
    std::string get(const std::string& key) const {
        auto it = field.find(key);
        return it == field.end() ? std::string() : it->second;
    }
    // A hex field decoded to its bytes.
    std::string bytes(const std::string& key) const {
        std::string h = get(key), out;
        for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return out;
    }
};

class MsgService {
public:
    explicit MsgService(std::vector<std::string> args = {}) : args_(std::move(args)) {
        char tmpl[] = "/tmp/orlane-msgservice-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~MsgService() {
        stop();
        if (!dir_.empty()) {
            std::remove((dir_ + "/ports").c_str());
            std::remove((dir_ + "/record").c_str());
            rmdir(dir_.c_str());
        }
    }
    MsgService(const MsgService&) = delete;
    MsgService& operator=(const MsgService&) = delete;

    // Starts the service; ports not yet known are chosen by the system. A
    // second start (after stop or kill) listens on the same ports again:
    // while the service was down, another program's socket may have been
    // given one of them as a free port, so a service that could not listen
    // is started again until the port is free or the time is up.
    bool start(int waitMs = 15000) {
        if (pid_ > 0 || dir_.empty()) return pid_ > 0;
        const bool samePorts = msg != 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (spawn(static_cast<int>(left.count()))) return true;
            if (!samePorts || pid_ > 0 || std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    void stop() { end(SIGTERM); }
    void kill() { end(SIGKILL); }
    pid_t pid() const { return pid_; }

    // Points this process's transport at the service.
    void exportEnv() const {
        for (const auto& kv : env()) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"ORLANE_MSG_HOST", "127.0.0.1"},
                {"ORLANE_MSG_PORT", std::to_string(msg)},
                {"ORLANE_NAT_PORT", std::to_string(nat)},
                {"ORLANE_PIC_UP_PORT", std::to_string(picUp)},
                {"ORLANE_PIC_QUERY_PORT", std::to_string(picQuery)},
                {"ORLANE_FILE_PORT", std::to_string(file)}};
    }

    std::vector<Record> records() const {
        std::vector<Record> out;
        std::ifstream in(dir_ + "/record");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Record r;
            words >> r.kind;
            std::string w;
            while (words >> w) {
                size_t eq = w.find('=');
                if (eq != std::string::npos) r.field[w.substr(0, eq)] = w.substr(eq + 1);
            }
            out.push_back(r);
        }
        return out;
    }
    std::string recordPath() const { return dir_ + "/record"; }

    int msg = 0, nat = 0, picUp = 0, picQuery = 0, file = 0;

    // ORLANE_TEST_BIN, else the folder of the running program (tests and
    // programs share one output folder).
    static std::string binFolder() {
        if (const char* b = std::getenv("ORLANE_TEST_BIN"); b && *b) return b;
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return ".";
        std::string path(self, static_cast<size_t>(n));
        return path.substr(0, path.rfind('/'));
    }

private:
    // One start of the service: true once it has written its ports; false
    // when it ended first (pid_ is then -1) or did not write them in time.
    bool spawn(int waitMs) {
        std::string bin = binFolder();
        std::vector<std::string> argv{bin + "/orlane_msgservice",
                                      "--ports-file", dir_ + "/ports",
                                      "--record", dir_ + "/record",
                                      "--msg-port", std::to_string(msg),
                                      "--nat-port", std::to_string(nat),
                                      "--pic-up-port", std::to_string(picUp),
                                      "--pic-query-port", std::to_string(picQuery),
                                      "--file-port", std::to_string(file)};
        argv.insert(argv.end(), args_.begin(), args_.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        std::remove((dir_ + "/ports").c_str());
        if (posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) {
            pid_ = -1;
            return false;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until) {
            if (readPorts()) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool readPorts() {
        std::ifstream in(dir_ + "/ports");
        std::string line;
        std::map<std::string, int> p;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) p[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        if (p.size() < 5) return false;
        msg = p["msg"];
        nat = p["nat"];
        picUp = p["picup"];
        picQuery = p["picquery"];
        file = p["file"];
        return true;
    }
    void end(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::vector<std::string> args_;
    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace standin
