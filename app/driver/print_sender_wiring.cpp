/*
 * Ties the print sender to the UI driver and the data models, so that the sender needs neither
 * directly. The hooks keep a reference to the driver, which must therefore outlive each job that
 * uses them. The owner look-up is the driver's own, copied into the sender's type field by field.
 */
#include "app/driver/print_sender_wiring.h"

#include "app/core/textconv.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/service/netidentity/managenetobj.h"

peers::PrinterOwner findPrinterOwner(int printerKey) {
    // One look-up serves the print page and the sender.
    const UiDriverManager::PrinterOwner r = UiDriverManager::findPrinterOwner(printerKey);
    peers::PrinterOwner out;
    out.owner = r.owner;
    out.code = r.code;
    out.mid = r.machineId;
    out.did = r.dormId;
    out.sid = r.seatId;
    out.found = r.found;
    out.machines = r.machines;
    return out;
}

peers::PrintSenderHooks printSenderHooks(UiDriverManager& ui) {
    peers::PrintSenderHooks h;
    h.currentUser = [&ui] {
        // The network object is fetched at each call, because the driver's pointer can be set to
        // null while the hooks still exist; the sender then sees a default user.
        ManageNetObj* net = ui.netObject();
        return net ? net->currentUser() : UserInformation_Model();
    };
    h.printerKey = [&ui] { return ui.getCurrentDormId(); };
    h.findPrinterOwner = [](int key) { return findPrinterOwner(key); };
    h.printLog = [&ui](const std::string& line) {
        // Without a network object the line is dropped.
        if (ManageNetObj* net = ui.netObject()) net->writePrintLog(line);
    };
    h.showPrintMessage = [&ui](const QByteArray& text) { ui.showPrintMessage(text); };
    h.sendRozaruMessage = [&ui](int type, const QByteArray& title, const QByteArray& text, const QByteArray& extra) {
        ui.sendRozaruMessage(type, title, text, extra);
    };
    h.reportError = [&ui](const QString& text) { ui.reportError(text); };
    h.addQueueJob = [](const PrintQueueModel& job) { return PrintQueue_DataDriver::instance()->addJob(job); };
    h.printSpecialArgs = [&ui] { return ui.printSpecialArgs(); };
    // Request 52 is the remaining paper count; it is sent as not urgent.
    h.refreshPaper = [&ui] { ui.slot_ui_refresh_request_to_data_driver(52, false); };
    h.supportContact = [] { return webaddr::supportContact(); };
    return h;
}
