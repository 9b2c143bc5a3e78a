#pragma once
// The two roads by which other programs of this machine reach the running
// program with a short "#"-separated text:
//
// - the local channel "Orlaneppp", a Unix stream socket in the user's private
//   runtime folder (platform/localchannel.h has the rule by which clients
//   find it): one message of at most 1024 bytes per connection, only from
//   processes of the same user (SO_PEERCRED); a client that stays silent is
//   given about 2 s and never holds up the clients after it;
// - the local datagram listener on 127.0.0.1 (9383 unless
//   ORLANE_LOCAL_MSG_PORT moves it), which every user of the machine can
//   reach, so the dispatcher acts on nothing from it (the transport hands
//   its notices over in-process); at most 1024 bytes of a datagram are read.
//
// Each object owns one thread: start() creates it, stop() (and the
// destructor) wakes and joins it. The handler runs on that thread and gets
// the bytes read (the text is not NUL-terminated; bytes after a NUL stay).

#include <QByteArray>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <sys/types.h>

namespace localmsg {

using Handler = std::function<void(const QByteArray& message)>;

class ChannelServer {
public:
    struct Options {
        std::string path;        // the socket's path; its folder must exist and be private
        uid_t allowedUid;        // clients of any other user are refused
        int readTimeoutMs = 2000;
        int maxPending = 32;     // connections read at once; more are refused
    };

    ChannelServer(Options options, Handler handler);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Binds the socket (replacing a stale one that nobody serves) and starts
    // the thread; false when the channel cannot be served.
    bool start();
    void stop();
    bool running() const { return thread_.joinable(); }
    const std::string& path() const { return options_.path; }

private:
    void run();

    Options options_;
    Handler handler_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

class DatagramListener {
public:
    DatagramListener(int port, Handler handler);
    ~DatagramListener();
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    // Binds 127.0.0.1:port and starts the thread; false when the port is taken.
    bool start();
    void stop();
    bool running() const { return thread_.joinable(); }
    int port() const { return port_; }  // the bound port (useful with port 0)

private:
    void run();

    int port_;
    Handler handler_;
    int fd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace localmsg
