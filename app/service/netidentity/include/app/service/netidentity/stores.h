#pragma once
// The identity object's saved lists, each with its own lock and its list
// file in the per-user data folder: shares (sharelist.dv), shared printers
// (printlist.dv) and transfers (translist.dv). Each store is a Guarded list:
// callers reach the records through `with` or take a `snapshot`; a file is
// written under the list's lock, so two saves can never land in the wrong
// order. Also the machine's identity texts and the appending log files.

#include "app/core/guarded.h"
#include "app/core/records/print_share_notice.h"
#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class ShareStore : public Guarded<std::vector<ShareFile>> {
public:
    // Reads sharelist.dv (made empty when missing), keeping only items whose
    // file or folder exists.
    bool load();
    bool save();
    // Drops the items whose file or folder is gone, then a copy of the rest.
    std::vector<ShareFile> current();
    bool replaceAll(const std::vector<ShareFile>& items);
    void removePermission(const std::string& owner, const std::string& user);
    bool hasPermission(const std::string& owner, const std::string& path, const std::string& user) const;
};

// The shared printers and the notices share one lock; the print request
// server also holds it around its own checks.
struct PrinterLists {
    std::vector<SharePrint> printers;
    std::vector<PrintShareNotice> notices;
};

class PrinterStore : public Guarded<PrinterLists> {
public:
    // Reads printlist.dv (made empty when missing); an earlier layout is
    // written again in the current one.
    bool load();
    void save();
};

class TransferStore : public Guarded<std::vector<TransferRecord>> {
public:
    // Reads translist.dv (made empty when missing); a damaged file is reset.
    void load();
    // Writes the list file; a failed write is tried again, 10 tries in all.
    void save();
    // Assigns the record to the entry with its transfer id (nothing when
    // there is none), then saves.
    void update(const TransferRecord& record);
    void setNumber(const std::string& id, int number);
    bool hasRunning() const;
    // The stamp read from the file at the last load.
    int stamp() const;

private:
    std::atomic<int> stamp_{0};
};

// The machine's identity texts (program's narrow encoding).
struct IdentityTexts {
    std::string ipList;
    std::string machineId;
    std::string savedMachineId;  // put back at logout
    std::string computerName;
    std::string lastLoginText;
    std::string broadcastAddress;
};

class IdentityStore : public Guarded<IdentityTexts> {
public:
    // Every identity text passes a 1025-byte buffer: cut to 1024 bytes.
    static std::string cut(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) : text; }
    void set(std::string IdentityTexts::*field, const char* text);
    std::string get(std::string IdentityTexts::*field) const;
    // Puts the machine id taken at start-up back; that id.
    std::string restoreMachineId();
};

// One log file that records are appended to, one writer at a time.
class LogAppender {
public:
    explicit LogAppender(bool printLog) : printLog_(printLog) {}
    void append(const std::string& text);

private:
    const bool printLog_;  // the print log, else the login log
    std::mutex mutex_;
};
