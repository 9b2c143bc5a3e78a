/*
 * Implements PrintSystem on libcups with blocking calls over its default connection, keeping
 * nothing between calls. Adding and removing a queue are IPP requests built here and addressed by
 * the queue's URI; listing, the user's default and jobs go through libcups helpers, and paper
 * choices come from a PPD fetched for the one call. Results are read back through lastResult(),
 * which sees only the latest libcups status of the calling thread, so it has to run before any
 * further CUPS request.
 */
#include "platform/printsystem.h"

#include <QFile>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The PPD reader is the only way to see a queue's InputSlot choices; CUPS
// marks it deprecated without a replacement for local PPD queues.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform {

namespace {

// Copies the text, so it outlives the CUPS structure it came from; a missing option (null) becomes
// a null QString.
QString u(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

PrintResult lastResult() {
    PrintResult r;
    const ipp_status_t st = cupsLastError();
    r.ippStatus = st;
    // Several statuses above 0 still mean success, such as 1 for ignored or substituted
    // attributes, so callers should test ok rather than compare ippStatus with 0.
    r.ok = st <= IPP_STATUS_OK_EVENTS_COMPLETE;
    // libcups reports this status when it cannot connect.
    r.connected = st != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    r.message = u(cupsLastErrorString());
    return r;
}

std::string printerUri(const QString& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.toUtf8().constData());
    return uri;
}

// Reads the queue's PPD from the server into a temporary file.
class QueuePpd {
public:
    explicit QueuePpd(const QString& name) {
        char path[1024] = "";
        // Time 0 says that no earlier copy is held, so the PPD is fetched in full.
        time_t modtime = 0;
        if (cupsGetPPD3(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), &modtime, path, sizeof path) ==
            HTTP_STATUS_OK) {
            // Noted before parsing, so the destructor removes the file even when ppdOpenFile
            // fails.
            path_ = path;
            ppd_ = ppdOpenFile(path);
        }
    }
    ~QueuePpd() {
        if (ppd_) ppdClose(ppd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Null when the PPD could not be fetched or parsed. The pointer is valid only while this
    // object lives.
    ppd_file_t* get() const { return ppd_; }

private:
    std::string path_;
    ppd_file_t* ppd_ = nullptr;
};

class CupsPrintSystem : public PrintSystem {
public:
    std::vector<PrintDestination> destinations() override {
        cups_dest_t* dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        std::vector<PrintDestination> out;
        for (int i = 0; i < n; ++i) {
            const cups_dest_t& d = dests[i];
            // An instance is a saved set of options for a queue that is listed anyway; skipping it
            // keeps one entry per queue.
            if (d.instance) continue;
            PrintDestination p;
            p.name = u(d.name);
            p.displayName = u(cupsGetOption("printer-info", d.num_options, d.options));
            if (p.displayName.isEmpty()) p.displayName = p.name;
            p.makeAndModel = u(cupsGetOption("printer-make-and-model", d.num_options, d.options));
            p.deviceUri = u(cupsGetOption("device-uri", d.num_options, d.options));
            const char* type = cupsGetOption("printer-type", d.num_options, d.options);
            // printer-type is a bit mask written as a decimal number. A queue without it counts as
            // black and white.
            p.colour = type && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_COLOR) ? 2 : 1;
            p.isDefault = d.is_default != 0;
            out.push_back(p);
        }
        cupsFreeDests(n, dests);
        return out;
    }

    // The same IPP operation creates and modifies, so a name that already exists has its settings
    // replaced instead of being refused.
    PrintResult addQueue(const QueueSettings& queue) override {
        const std::string uri = printerUri(queue.name);
        ipp_t* req = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, queue.deviceUri.toUtf8().constData());
        ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, queue.info.toUtf8().constData());
        // CUPS creates a queue stopped and rejecting jobs; this attribute and the idle state below
        // make it usable at once.
        ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-shared", 0);
        ippAddInteger(req, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        if (!queue.opPolicy.isEmpty())
            ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, queue.opPolicy.toUtf8().constData());
        const QByteArray ppd = QFile::encodeName(queue.ppdPath);
        // cupsDoFileRequest frees the request itself, so only the response is deleted here.
        // Without a PPD path the request goes out with no file attached.
        ippDelete(cupsDoFileRequest(CUPS_HTTP_DEFAULT, req, "/admin/", ppd.isEmpty() ? nullptr : ppd.constData()));
        return lastResult();
    }

    PrintResult removeQueue(const QString& name) override {
        const std::string uri = printerUri(name);
        ipp_t* req = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // As in addQueue(), the request is already freed by the call; ippDelete accepts the null
        // response of a failed one.
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/admin/"));
        return lastResult();
    }

    // The default is a flag in the user's saved destination list, which is written back whole;
    // hence the full list is read, changed and stored.
    PrintResult setUserDefault(const QString& name) override {
        cups_dest_t* dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        // Taken right after the fetch, so that a missing name can be told from an unreachable
        // server below.
        PrintResult r = lastResult();
        const QByteArray want = name.toUtf8();
        cups_dest_t* found = nullptr;
        for (int i = 0; i < n; ++i) {
            // Cleared on instances too, so that a single entry carries the flag when the list is
            // saved.
            dests[i].is_default = 0;
            if (!dests[i].instance && want == dests[i].name) found = &dests[i];
        }
        if (!found) {
            r.ok = false;
            // Without a connection the list says nothing about the queue, so the connection error
            // is kept instead of "not found".
            if (r.connected) {
                r.ippStatus = IPP_STATUS_ERROR_NOT_FOUND;
                r.message = QStringLiteral("no such printer");
            }
        } else {
            found->is_default = 1;
            // Success now depends on the save, which returns 0 when it worked, and no longer on
            // the fetch.
            r.ok = cupsSetDests2(CUPS_HTTP_DEFAULT, n, dests) == 0;
            if (!r.ok) r.message = u(cupsLastErrorString());
        }
        cupsFreeDests(n, dests);
        return r;
    }

    std::vector<PrintChoice> paperSources(const QString& name) override { return choices(name, "InputSlot"); }
    std::vector<PrintChoice> paperSizes(const QString& name) override { return choices(name, "PageSize"); }

    PrintResult submitJob(const QString& queue, const QStringList& files, const QString& title,
                          const std::vector<std::pair<QString, QString>>& options, int* jobId) override {
        cups_option_t* opts = nullptr;
        int n = 0;
        // cupsAddOption copies both strings, so the temporaries may go. It returns the new count,
        // and a repeated keyword replaces the earlier value.
        for (const auto& [k, v] : options) n = cupsAddOption(k.toUtf8().constData(), v.toUtf8().constData(), n, &opts);
        std::vector<QByteArray> names;
        std::vector<const char*> ptrs;
        for (const QString& f : files) names.push_back(QFile::encodeName(f));
        // These pointers lead into names, which must stay unchanged until cupsPrintFiles2 returns.
        for (const QByteArray& b : names) ptrs.push_back(b.constData());
        const int id = cupsPrintFiles2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), static_cast<int>(ptrs.size()),
                                       ptrs.data(), title.toUtf8().constData(), n, opts);
        cupsFreeOptions(n, opts);
        PrintResult r = lastResult();
        // The files go out as one job, and its id decides success: 0 means that none was created.
        // The caller then finds 0 in jobId too.
        r.ok = id > 0;
        if (jobId) *jobId = id;
        return r;
    }

private:
    // Keeps the PPD's order, on which the numbers from numberPaperSources() depend. The list is
    // empty when the queue has no readable PPD or the PPD lacks the option.
    static std::vector<PrintChoice> choices(const QString& name, const char* keyword) {
        std::vector<PrintChoice> out;
        QueuePpd ppd(name);
        if (!ppd.get()) return out;
        ppd_option_t* o = ppdFindOption(ppd.get(), keyword);
        for (int i = 0; o && i < o->num_choices; ++i) {
            PrintChoice c;
            c.keyword = u(o->choices[i].choice);
            c.text = u(o->choices[i].text);
            // Only page sizes have dimensions, in points of 1/72 inch, with the PPD's length as
            // the height: A4 is about 595 by 842. Other choices keep 0.
            if (ppd_size_t* s = std::string(keyword) == "PageSize" ? ppdPageSize(ppd.get(), o->choices[i].choice) : nullptr) {
                c.widthPt = s->width;
                c.heightPt = s->length;
            }
            out.push_back(c);
        }
        return out;
    }
};

}  // namespace

// Makes no contact with the server; an unreachable one shows up only in later calls.
std::unique_ptr<PrintSystem> makeCupsPrintSystem() { return std::make_unique<CupsPrintSystem>(); }

}  // namespace platform
