#pragma once
// The list files of the per-user data folder, as text archives:
//   printlist.dv  int stamp, int count, count × SharePrint
//                 (oldest layout, first int below 300000: int count, records without tail)
//   sharelist.dv  int count, count × ShareFile
//   translist.dv  int count, int stamp, count × TransferRecord
// The stamp is the writer's version number; readers choose the record layout
// by it. Files are replaced atomically (temporary file, then rename).

#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace listfiles {

constexpr int kPrintListCurrentFrom = 337300;
constexpr int kPrintListOldFrom = 300000;
constexpr int kTransferCurrentAbove = 337499;
constexpr int kTransferPreviousAbove = 332999;
constexpr int kDamagedTransferStamp = 1000;

struct PrintListRead {
    std::vector<SharePrint> printers;
    bool rewrite = false;  // an earlier layout was read whole: write the file again
    bool error = false;    // reading stopped early; the records before stay
};
PrintListRead readPrintList(const std::string& text);
std::string writePrintList(std::vector<SharePrint> printers);

// A shared printer of the earlier layout in the current one: each permitted
// e-mail becomes a permission of level 1.
SharePrint fromOld(const SharePrint_old& old);

struct ShareListRead {
    std::vector<ShareFile> items;
    bool error = false;
};
// Items for which `keep` is false are dropped.
ShareListRead readShareList(const std::string& text, const std::function<bool(const ShareFile&)>& keep);
std::string writeShareList(std::vector<ShareFile> items);

struct TransferListRead {
    std::vector<TransferRecord> transfers;
    int stamp = 0;
    bool rewrite = false;  // previous layout: write the file again
    bool error = false;    // damaged: the caller resets the file
};
TransferListRead readTransferList(const std::string& text);
std::string writeTransferList(std::vector<TransferRecord> transfers, int stamp);

// Whole-file helpers. readFile: false when the file cannot be opened.
bool readFile(const QString& path, std::string& text);
bool replaceFile(const QString& path, const std::string& text);

}  // namespace listfiles
