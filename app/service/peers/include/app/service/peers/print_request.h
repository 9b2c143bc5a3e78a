#pragma once
// The printer owner's side of a remote print job (request 1001): who may
// print, the archive of page images, the unpack and the print. The checks
// and look-ups that belong to the data models and the UI driver come in
// through PrintOwnerHooks, set by whoever owns those models; a hook left
// empty answers "nothing found" (status 0, no printer), so an unwired
// owner grants nothing.

#include "platform/devmode.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class PrintSystem;
}

namespace peers {

struct PrintOwnerHooks {
    // The my-printers model's verifyPrintRight: the web service's status
    // for the requester (1 granted, 2 the owner's quota used up; 0 when the
    // call failed).
    std::function<int(const std::string& requesterEmail)> verifyPersonalRight;
    // The group-printer model's verifyPrintRight for the job's sheets
    // (pages times copies): status as above (2: the requester's group quota
    // is not enough) and the reply's "type" (1 print at once, else store).
    // False when the reply could not be read.
    std::function<bool(const std::string& ownerUid, const std::string& printerCode, const std::string& machineId,
                       const std::string& requesterUid, int sheets, int& status, int& type)>
        verifyGroupRight;
    // Whether the owner shares a local printer with this printer code, and
    // its local name (the CUPS queue).
    std::function<bool(const std::string& printerCode, std::string& localName)> findLocalPrinter;
    // The owner's print-service setting: group id (0 unset), printer code.
    std::function<void(int& groupId, std::string& printerCode)> serviceSetting;
    // The code of the group's first printer; empty when it has none.
    std::function<std::string(int groupId)> firstGroupPrinterCode;
    // A group member's user id by e-mail; false when not a member.
    std::function<bool(const std::string& email, std::string& uid)> findMember;
    std::function<void()> refreshGroups;
    // The print queue of the web service.
    std::function<void(const QString& uuid, int status)> updateQueueStatus;
    std::function<void(const QString& uuid, const QString& jobFolder)> updateQueueFilePath;
    // The printer settings of a printer code: the print core (2 the old
    // core), the custom paper in millimetres (0 when none) and the
    // orientation setting.
    std::function<int(const std::string& printerCode)> coreState;
    std::function<void(const std::string& printerCode, int& widthMm, int& heightMm, int& orientation)> paperSettings;
    // The paper source the owner chose for this printer and a Windows paper
    // number (a QPrinter::PaperSource value, -1 when none) and the Qt paper
    // size of that number (-1 when none).
    std::function<int(const std::string& printerCode, int devicePaper, int& qtPaperSize)> paperSource;
    // One line of the print log (GBK). Default: the network object's log.
    std::function<void(const std::string& line)> printLog;
    // Where pages go; default the CUPS layer.
    std::function<platform::PrintSystem&()> printSystem;
};

// Replaces the hooks; call before sessions run.
void setPrintOwnerHooks(PrintOwnerHooks hooks);
PrintOwnerHooks printOwnerHooks();

// Registers the print request server for request 1001 with ClientAction.
void installPrintRequestServer();

// The copies a job's device settings make the print cores print: dmCopies,
// at least one. A job's sheets, counted against the quota, are its pages
// times these.
int jobCopies(const platform::DevMode& devMode);

// The tool limit and archive password used for received jobs; tests move
// them.
void setPrintUnpackLimitForTests(std::chrono::milliseconds limit);  // 0: the handler's 30 s

// Space that must stay free on the job folder's disk while an archive
// arrives.
constexpr std::int64_t kDiskReserve = 16 * 1024 * 1024;

// "yyyyMMddhhmmss" in the data folder, with "-2", "-3" ... when a job of
// the same second has it; created 0700. Empty when it cannot be made.
QString makeJobFolder();

}  // namespace peers
