#pragma once
// Shared pieces of the transfer tests: a connected UDT pair on an ephemeral
// loopback port, files of chosen sizes, SHA-256 digests and a recorder of
// the host callbacks.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commbridge/commbridge_api.h"

namespace transfertests {

struct RawPair {
    int client = -1;    // raw UDT sockets
    int accepted = -1;
};
// Two connected UDT sockets with the bridge's socket options.
RawPair rawPair();
// The same, each wrapped as a connection handle the host could hand over.
void handlePair(HN_Cont_Objet*& first, HN_Cont_Objet*& second);

bool sendAll(int socket, const void* data, int length);
bool recvAll(int socket, void* data, int length);
void closeSocket(int socket);

// Deterministic pseudo-random content.
void writeFile(const std::string& path, int64_t size, uint32_t seed);
std::string sha256(const std::string& path);
// Relative path -> digest ("" for folders), for a whole tree.
std::map<std::string, std::string> treeDigest(const std::string& root);
int64_t fileSizeOf(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> listAll(const std::string& root);  // relative paths, sorted

struct Ended {
    int success = -1;
    int kind = 0;
    std::string displayName;
    std::string info;
};

// Records every host callback; tests wait for what they expect.
class Recorder {
public:
    static Recorder& instance();
    void install();  // DLL_Set_All_CallBack with the recorder's callbacks

    // Waits for the end of the transfer id on the side of that kind.
    bool waitEnded(const std::string& id, int kind, Ended& out, int ms = 60000);
    // The same for the nth end (from 1) of that id and kind, as of a resume.
    bool waitEndedNth(const std::string& id, int kind, size_t nth, Ended& out, int ms = 60000);
    bool waitStatus(const std::string& id, int& status, int ms = 20000);
    int fileReceivedCount(const std::string& id);
    int statusCount(const std::string& id);
    int progressCount(const std::string& id);

    void ended(int success, int kind, const char* localInfo, const char* displayName, const char* id);
    void status(const char* id, int status);
    void fileReceived(const char* id);
    void progress(const char* id);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::multimap<std::pair<std::string, int>, Ended> ended_;
    std::multimap<std::string, int> status_;
    std::map<std::string, int> fileReceived_;
    std::map<std::string, int> progress_;
};

}  // namespace transfertests
