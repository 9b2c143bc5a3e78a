#pragma once
// Starts the stand-in message service on free ports for one test, points
// this process's service settings at it, and reads back what it recorded.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct Recorded {
    std::string kind;                          // "req", "nat" or "data"
    std::map<std::string, std::string> fields;  // side, head, body, op, ...
    std::string get(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

class StandIn {
public:
    // extraArgs: --reply, --group and other options of the stand-in.
    explicit StandIn(const QStringList& extraArgs = {});
    ~StandIn();

    bool running() const { return ok_; }
    int port(const std::string& side) const;

    // Every record so far, and those that arrived since the last call.
    std::vector<Recorded> records() const;
    std::vector<Recorded> takeNew();

    // Points ORLANE_MSG_HOST and the ports at this stand-in.
    void exportSettings() const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QProcess process_;
    std::map<std::string, int> ports_;
    size_t seen_ = 0;
    bool ok_ = false;
};

// Hex of a text's bytes, of n zero bytes, and of a little-endian int32:
// the pieces that expected bodies are written from.
std::string T(const std::string& text);
std::string Z(int n);
std::string I(int32_t value);
// The 12-byte head {command, count, length}.
std::string H(int32_t command, int32_t count, int32_t length);

// A free UDP port on 127.0.0.1 that nothing listens on (after the call).
int unusedPort();
