// The virtual printer's CUPS backend "orlane". cupsd runs it for each job of
// a queue whose device is "orlane:/", feeding CUPS raster on stdin (the PPD
// asks for raster, so cups-filters renders any PDF or PostScript first).
//
// Installed root-owned with mode 0700, so cupsd starts it as root; it turns
// into the job's owner before it touches any file of that user, writes each
// page as "<n>.bmp" into a new job folder of the user's spool folder, and
// sends one job message to that user's local message channel. Job creation
// on the queue must require authentication (cupsd's default policy for
// printing does), otherwise the owner named in argv could be anyone.

#include "platform/bmpfile.h"
#include "platform/devmode.h"
#include "platform/jobmessage.h"
#include "platform/localchannel.h"
#include "platform/vprinterspool.h"

#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/raster.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

// cupsd gives backends no way to report leaks; the sanitizer build would
// only fail jobs at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

int fail(int code, const char* text, const char* detail = nullptr) {
    if (detail) std::fprintf(stderr, "ERROR: %s: %s\n", text, detail);
    else std::fprintf(stderr, "ERROR: %s\n", text);
    return code;
}

bool becomeOwner(const passwd& pw) {
    if (::geteuid() != 0) return ::geteuid() == pw.pw_uid && ::getuid() == pw.pw_uid;
    if (::initgroups(pw.pw_name, pw.pw_gid) != 0 || ::setgid(pw.pw_gid) != 0 || ::setuid(pw.pw_uid) != 0)
        return false;
    return ::getuid() == pw.pw_uid && ::geteuid() == pw.pw_uid && (pw.pw_uid == 0 || ::setuid(0) != 0);
}

// One raster line to RGB triplets (colour) or grey bytes.
bool convertLine(const cups_page_header2_t& h, const unsigned char* in, unsigned char* out, bool grey) {
    const unsigned w = h.cupsWidth;
    if (h.cupsColorOrder != CUPS_ORDER_CHUNKED || h.cupsBitsPerColor != 8) return false;
    switch (h.cupsColorSpace) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
        if (h.cupsBitsPerPixel != 24 || grey) return false;
        std::memcpy(out, in, static_cast<std::size_t>(w) * 3);
        return true;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_K:
        if (h.cupsBitsPerPixel != 8 || !grey) return false;
        for (unsigned x = 0; x < w; ++x)
            out[x] = h.cupsColorSpace == CUPS_CSPACE_K ? static_cast<unsigned char>(255 - in[x]) : in[x];
        return true;
    default:
        return false;
    }
}

bool isGrey(const cups_page_header2_t& h) {
    return h.cupsColorSpace == CUPS_CSPACE_W || h.cupsColorSpace == CUPS_CSPACE_SW ||
           h.cupsColorSpace == CUPS_CSPACE_K;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 1) {
        std::puts("direct orlane \"Unknown\" \"Orlane virtual printer\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    // The job's own input (cupsd's spool file) is opened before the change
    // of user; everything after it is done as the owner.
    int in = 0;
    if (argc == 7) {
        in = ::open(argv[6], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return fail(CUPS_BACKEND_FAILED, "cannot open the job file", std::strerror(errno));
    }
    const passwd* found = ::getpwnam(argv[2]);
    if (!found) return fail(CUPS_BACKEND_CANCEL, "the job's owner has no local account", argv[2]);
    const passwd pw = *found;
    if (!becomeOwner(pw)) return fail(CUPS_BACKEND_CANCEL, "cannot act as the job's owner", argv[2]);

    const int spool = platform::openOwnSpoolDir();
    if (spool < 0) return fail(CUPS_BACKEND_CANCEL, "the spool folder is not a private folder of the owner");
    std::string folder;
    const int jobFd = platform::makeJobFolder(spool, static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)), &folder);
    if (jobFd < 0) {
        ::close(spool);
        return fail(CUPS_BACKEND_CANCEL, "cannot make the job folder", std::strerror(errno));
    }

    cups_raster_t* ras = cupsRasterOpen(in, CUPS_RASTER_READ);
    cups_page_header2_t h;
    int pages = 0;
    int copies = 1;
    bool colour = false;
    std::string pageSizeName;
    bool ok = ras != nullptr;
    while (ok && cupsRasterReadHeader2(ras, &h)) {
        ++pages;
        const bool grey = isGrey(h);
        if (pages == 1) {
            copies = h.NumCopies > 0 ? static_cast<int>(h.NumCopies) : 1;
            colour = !grey;
            pageSizeName = h.cupsPageSizeName;
        }
        std::vector<unsigned char> line(h.cupsBytesPerLine), px(static_cast<std::size_t>(h.cupsWidth) * 3);
        platform::BmpFile bmp;
        ok = h.cupsBytesPerLine > 0 &&
             bmp.create(jobFd, std::to_string(pages) + ".bmp", h.cupsWidth, h.cupsHeight, grey);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
            ok = cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine &&
                 convertLine(h, line.data(), px.data(), grey) && bmp.writeRow(y, px.data());
        }
        ok = bmp.close() && ok;
        std::fprintf(stderr, "PAGE: %d %d\n", pages, copies);
    }
    if (ras) cupsRasterClose(ras);
    ::close(jobFd);
    if (!ok || pages == 0) {
        platform::removeJobFolder(spool, folder);
        ::close(spool);
        return ok ? CUPS_BACKEND_OK : fail(CUPS_BACKEND_CANCEL, "cannot turn the job into page images");
    }

    cups_option_t* opts = nullptr;
    const int n = cupsParseOptions(argv[5], 0, &opts);
    std::map<std::string, std::string> options;
    for (int i = 0; i < n; ++i) options[opts[i].name] = opts[i].value ? opts[i].value : "";
    cupsFreeOptions(n, opts);

    platform::JobMessage job;
    job.pagePath = platform::virtualPrinterSpoolDir(pw.pw_uid) + folder + "/" + std::to_string(pages) + ".bmp";
    job.documentName = argv[3];
    job.jobId = argv[1];
    job.owner = argv[2];
    job.printer = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    job.copies = copies;
    job.devMode = platform::devModeFromJobOptions(options, copies, colour, pageSizeName);
    const std::string message = platform::buildJobMessage(job);
    // A job nobody hears of would lie in the spool folder for ever.
    if (message.empty() || !platform::sendLocalChannelMessage(pw.pw_uid, message)) {
        platform::removeJobFolder(spool, folder);
        ::close(spool);
        return fail(CUPS_BACKEND_CANCEL, "Orlane is not running for this user; the job is dropped");
    }
    ::close(spool);
    return CUPS_BACKEND_OK;
}
