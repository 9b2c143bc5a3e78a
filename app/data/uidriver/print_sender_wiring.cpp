/*
 * Finds the owner and the machines behind a printer key, and fills the hooks through which the
 * print sender reaches the UI driver and the data drivers. The hooks ask for the current user, key
 * and settings at each call, so later changes show. Most capture the driver by reference: it must
 * outlive them.
 */
#include "app/data/uidriver/print_sender_wiring.h"

#include "app/core/textconv.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/uidriver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/service/netidentity/managenetobj.h"

// The key is kind plus id: 2000017 splits into kind 2000000 and id 17. A key of another kind
// returns with only sid filled in.
peers::PrinterOwner findPrinterOwner(int printerKey) {
    peers::PrinterOwner out;
    const int kind = printerKey / 1000000 * 1000000;
    const int id = printerKey % 1000000;
    out.sid = id;
    if (kind == 1000000) {
        Group_DataDriver::instance()->refreshGroups();
        QList<PrinterRecord> printers;
        GroupPrinter_DataDriver::instance()->getGroupPrinters(id, printers);
        for (const PrinterRecord& p : printers) {
            out.owner = p.puid;
            out.code = p.code;
            out.mid = p.mid;
            out.did = p.did;
            // A printer without machines is passed over for the next one. If none has any, the
            // fields of the last one tried stay, but found is not set here.
            Group_DataDriver::instance()->findMembersByUidAndMac(p.puid, p.mid, out.machines);
            if (!out.machines.isEmpty()) {
                out.found = true;
                break;
            }
        }
        return out;
    }
    if (kind != 2000000 && kind != 3000000) return out;
    QList<PrinterInfo_Model> printers;
    if (kind == 2000000) Follow_DataDriver::instance()->getFollowedPrinters(printers);
    else Follow_DataDriver::instance()->getLanPrinters(printers);
    for (const PrinterInfo_Model& p : printers) {
        if (p.id != id) continue;
        out.owner = toLocal(p.owner.email);
        out.code = p.printer.code;
        QList<UserInformation_Model> machines;
        Follow_DataDriver::instance()->getUserMachines(p.owner.email, machines);
        bool done = false;
        for (const UserInformation_Model& m : machines) {
            // The mid need only occur somewhere within mac(), not equal it.
            if (m.mac().find(p.printer.mid) == std::string::npos) continue;
            out.machines.append(m);
            out.mid = p.printer.mid;
            out.found = true;
            done = true;
            break;
        }
        if (done) break;
    }
    // Outside groups sid and did are markers for the kind, not ids; they replace the id stored
    // above, also when no machine matched.
    out.sid = out.did = kind == 2000000 ? -2 : -1;
    return out;
}

peers::PrintSenderHooks printSenderHooks(UiDriverManager& ui) {
    peers::PrintSenderHooks h;
    h.currentUser = [&ui] {
        ManageNetObj* net = ui.netObject();
        return net ? net->currentUser() : UserInformation_Model();
    };
    h.printerKey = [&ui] { return ui.getCurrentDormId(); };
    h.findPrinterOwner = [](int key) { return findPrinterOwner(key); };
    h.printLog = [&ui](const std::string& line) {
        if (ManageNetObj* net = ui.netObject()) net->writePrintLog(line);
    };
    h.showPrintMessage = [&ui](const QByteArray& text) { ui.showPrintMessage(text); };
    h.sendRozaruMessage = [&ui](int type, const QByteArray& title, const QByteArray& text, const QByteArray& extra) {
        ui.sendRozaruMessage(type, title, text, extra);
    };
    h.reportError = [&ui](const QString& text) { ui.reportError(text); };
    h.addQueueJob = [](const PrintQueueModel& job) { return PrintQueue_DataDriver::instance()->addJob(job); };
    h.printSpecialArgs = [&ui] { return ui.printSpecialArgs(); };
    // Request 52 reloads the paper count; slot_request_finished tells the print page when it
    // fails.
    h.refreshPaper = [&ui] { ui.slot_ui_refresh_request_to_data_driver(52, false); };
    h.supportContact = [] { return webaddr::supportContact(); };
    return h;
}
