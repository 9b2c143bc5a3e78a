#pragma once
// Which thread of this process set the pace of a run: every thread's CPU time
// (/proc/self/task/*/schedstat) is read every few milliseconds while the run
// goes, so that threads which end with it still count, and the busiest one's
// share of the run's wall time is reported with its name. A run whose
// busiest thread is busy nearly all the time went as fast as that thread
// could; threads that UDT starts take the name of the thread that made their
// socket, so sockets made under withThreadName("udt", ...) name UDT's own.

#include <dirent.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

struct BusiestThread {
    double share = 0;  // of the run's wall time
    std::string name;
};

template <typename F>
auto withThreadName(const char* name, F make) {
    char saved[16] = {};
    ::prctl(PR_GET_NAME, saved);
    ::prctl(PR_SET_NAME, name);
    auto made = make();
    ::prctl(PR_SET_NAME, saved);
    return made;
}

class ThreadLoad {
public:
    ThreadLoad() : start_(std::chrono::steady_clock::now()) {
        read(first_);
        watcher_ = std::thread([this] {
            ::prctl(PR_SET_NAME, "load-watcher");
            while (!done_.load()) {
                read(last_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~ThreadLoad() { finish(); }
    BusiestThread finish() {
        if (watcher_.joinable()) {
            done_ = true;
            watcher_.join();
            read(last_);
            seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        }
        BusiestThread b;
        for (const auto& [tid, t] : last_) {
            if (t.name == "load-watcher") continue;
            const auto before = first_.find(tid);
            const double busy = (t.ns - (before == first_.end() ? 0 : before->second.ns)) / 1e9 / seconds_;
            if (busy > b.share) b = {busy, t.name};
        }
        return b;
    }

private:
    struct Time {
        long long ns = 0;
        std::string name;
    };
    static void read(std::map<int, Time>& into) {
        DIR* d = ::opendir("/proc/self/task");
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string dir = std::string("/proc/self/task/") + e->d_name;
            long long ns = 0;
            std::string name;
            if (!(std::ifstream(dir + "/schedstat") >> ns) || !std::getline(std::ifstream(dir + "/comm"), name)) continue;
            Time& t = into[std::atoi(e->d_name)];
            t.ns = ns;
            t.name = name;
        }
        ::closedir(d);
    }

    std::chrono::steady_clock::time_point start_;
    std::map<int, Time> first_, last_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
    double seconds_ = 1;
};
