/*
 * Answers the questions of the print-owner side from the data models. installPrintOwner fills one
 * set of hooks and hands it over whole at the end, so the receiver gets no half-filled set. Apart
 * from the service setting, which goes to the network object, the hooks look up their model's
 * instance at the moment of the call and keep nothing between calls. They also translate between
 * the peers' plain strings and numbers and the models' records and text encoding.
 */
#include "app/driver/print_owner.h"

#include "app/core/records/printer_setting_record.h"
#include "app/core/textconv.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/myprinter_datadriver.h"
#include "app/data/printersetting_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/print_request.h"

void installPrintOwner(ManageNetObj& net) {
    peers::PrintOwnerHooks h;
    h.verifyPersonalRight = [](const std::string& email) {
        qint32 status = 0;
        // A failed look-up yields 0 even if the model wrote something into status, so the caller
        // needs to test only one value.
        return MyPrinter_DataDriver::instance()->verifyPrintRight(fromLocal(email), status) ? int(status) : 0;
    };
    // The model answers with the peer's answer code; the hook wants the
    // service's status back, and "not readable" only when no status came.
    h.verifyGroupRight = [](const std::string& ownerUid, const std::string& code, const std::string& mid,
                            const std::string& requesterUid, int pageCount, int& status, int& type) {
        std::string answer;
        GroupPrinter_DataDriver::instance()->verifyPrintRight(ownerUid, code, mid, requesterUid, answer, type,
                                                              pageCount);
        // Answer "0" becomes status 1, "8" becomes 2 and everything else 0. An empty answer also
        // gives 0, and only the false return tells it apart from a refusal.
        status = answer == "0" ? 1 : answer == "8" ? 2 : 0;
        return !answer.empty();
    };
    h.findLocalPrinter = [](const std::string& code, std::string& localName) {
        QList<PrinterSettingRecord> printers;
        localprinters::listWithShareState(printers);
        // The first personally shared printer whose driver name equals the code wins. Without a
        // match localName is left as the caller set it.
        for (const PrinterSettingRecord& p : printers)
            if (p.shareState() == PrinterSettingRecord::kSharedPersonally && p.driverName() == code) {
                localName = p.printerName();
                return true;
            }
        return false;
    };
    // The network object is captured by reference, so it has to outlive the installed hooks.
    h.serviceSetting = [&net](int& groupId, std::string& code) { net.printerServiceSetting(groupId, code); };
    h.firstGroupPrinterCode = [](int groupId) {
        QList<PrinterRecord> printers;
        GroupPrinter_DataDriver::instance()->getGroupPrinters(groupId, printers);
        // An empty list must be caught here, because first() may not be called on one; the caller
        // then gets an empty code.
        return printers.isEmpty() ? std::string() : printers.first().code;
    };
    h.findMember = [](const std::string& email, std::string& uid) {
        UserInformation_Model member;
        if (!Group_DataDriver::instance()->findMember(email, member)) return false;
        uid = member.uid();
        return true;
    };
    h.refreshGroups = [] { Group_DataDriver::instance()->refreshGroups(); };
    h.updateQueueStatus = [](const QString& uuid, int status) {
        // The job record serves only as a carrier here: just the uuid and the one value to change
        // are filled in.
        PrintQueueModel job;
        job.setUuid(uuid);
        job.setStatus(status);
        PrintQueue_DataDriver::instance()->updateStatus(job);
    };
    h.updateQueueFilePath = [](const QString& uuid, const QString& jobFolder) {
        PrintQueueModel job;
        job.setUuid(uuid);
        job.setFilePath(jobFolder);
        PrintQueue_DataDriver::instance()->updateFilePath(job);
    };
    h.coreState = [](const std::string& code) {
        // Stays 0 when the model writes no state for this code.
        int state = 0;
        PrinterSetting_DataDriver::instance()->getCoreState(fromLocal(code), state);
        return state;
    };
    h.paperSettings = [](const std::string& code, int& widthMm, int& heightMm, int& orientation) {
        PrinterSetting_DataDriver::instance()->getPaperSizeAndOrientation(fromLocal(code), widthMm, heightMm,
                                                                          orientation);
    };
    h.paperSource = [](const std::string& code, int devicePaper, int& qtPaperSize) {
        PrinterSetting_DataDriver* settings = PrinterSetting_DataDriver::instance();
        const int source = settings->findPaperSource(fromLocal(code), devicePaper);
        // A negative source means none was found; the paper size is then set to -1 as well, so it
        // never holds a leftover value.
        qtPaperSize = source >= 0 ? settings->paperSourceOf(devicePaper) : -1;
        return source;
    };
    // The print log and the print system keep their defaults.
    peers::setPrintOwnerHooks(std::move(h));
}
