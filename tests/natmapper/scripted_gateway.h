#pragma once
// A scripted Internet gateway for the port mapper's tests. Inside a network
// namespace it answers SSDP searches on 239.255.255.250:1900 and serves HTTP
// on an ephemeral port of its address, each from a script, and records what
// it receives. Its two threads are started by start() and joined by stop()
// or the destructor.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedGateway {
public:
    // The datagrams to send back to one M-SEARCH (its ST value given).
    using SsdpScript = std::function<std::vector<std::string>(const std::string& searchTarget)>;
    struct HttpReply {
        std::vector<std::string> pieces;  // sent in order, `pauseMs` apart
        int pauseMs = 0;
        bool holdOpen = false;  // keep the connection until the client closes it
    };
    using HttpScript = std::function<HttpReply(const std::string& request)>;

    ScriptedGateway(std::string netns, std::string address, SsdpScript ssdp, HttpScript http);
    ~ScriptedGateway();
    ScriptedGateway(const ScriptedGateway&) = delete;
    ScriptedGateway& operator=(const ScriptedGateway&) = delete;

    bool start();
    void stop();

    int httpPort() const { return httpPort_; }
    std::string baseUrl() const;  // "http://<address>:<port>"
    std::vector<std::string> searches();
    std::vector<std::string> requests();

    // A whole HTTP reply with its Content-Length.
    static std::string reply(const std::string& status, const std::string& body);

private:
    void runSsdp(int fd);
    void runHttp(int fd);
    void serve(int client);

    std::string netns_, address_;
    SsdpScript ssdp_;
    HttpScript http_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> httpPort_{0};
    std::thread ssdpThread_, httpThread_;
    std::mutex mutex_;
    std::vector<std::string> searches_, requests_;
};
