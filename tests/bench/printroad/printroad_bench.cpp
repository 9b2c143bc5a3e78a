// The remote print road from the sender's job folder to the owner's print
// call, beside its floor measured in the same run:
//   road:  runPrintJob (7z pack, request, 1025-byte blocks over the bridge,
//          the owner's receive, 7z unpack and hand-over to the print system)
//   floor: 7z pack of the same folder + the archive over a raw UDT pair in
//          1 MB sends + 7z unpack
// The owner runs in this process behind the bridge's listener on the peer
// port. By default its print system only records the job, and neither side
// includes CUPS work; with "cups" (root) both print to a PostScript file:
// queue of a private cupsd and end when the queue is idle (the owner's old
// print core for the road, one job of the unpacked pages for the floor).
// Repetitions alternate road and floor; figures (min/median/max and the
// ratio per pair) go to standard error.
//
//   printroad_bench [pages=20] [repetitions=5] [cups]

#include "cupsd.h"
#include "owner_queue.h"
#include "vouching_services.h"

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_request.h"
#include "app/service/peers/print_sender.h"
#include "app/core/tools/format7z_handler.h"
#include "app/core/tools/text_functions.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "commbridge/connection_list.h"
#include "platform/printsystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <udt.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Seconds since t on the steady clock, which a change of the system time does not disturb.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The listener takes a plain function, which cannot carry an object, so the callback reaches the
// owner's ClientAction through this pointer. It is set before listening starts.
ClientAction* g_action = nullptr;
int onPeerConnected(void* handle, const char* code) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), code);
    return 0;
}

const std::string kSender = "sender@x.cn", kSenderMac = "@C++3051|AAAA000000000001";
const std::string kOwner = "owner@x.cn", kOwnerMac = "@C++3051|BBBB000000000002";

// Both accounts carry loopback as their LAN address, which keeps the road on this machine. The
// WLAN address is from a range reserved for documentation and leads nowhere.
UserInformation_Model account(const std::string& email, const std::string& mac) {
    UserInformation_Model a;
    a.setEmail(email);
    a.setMac(mac);
    a.setLanIp("127.0.0.1");
    a.setWlanIp("203.0.113.9");
    a.setOnline(1);
    return a;
}

// A4 at 150 dpi as the virtual printer writes it: white with lines of "text".
void writePages(const QString& folder, int pages) {
    QDir().mkpath(folder);
    for (int k = 1; k <= pages; ++k) {
        // A4 is about 8.27 by 11.69 inches, which at 150 dpi gives 1240 by 1754 pixels. At three
        // bytes a pixel a page comes to about 6.5 MB before packing.
        QImage img(1240, 1754, QImage::Format_RGB888);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(QFont("Sans", 11));
        // The last line sits at 150 + 59 * 25 = 1625, still inside the page. The number at the end
        // differs from line to line, so the pages are not copies of each other for the packer.
        for (int line = 0; line < 60; ++line)
            p.drawText(120, 150 + line * 25,
                       QString("Page %1 line %2: the quick brown fox jumps over the lazy dog %3")
                           .arg(k)
                           .arg(line)
                           .arg(k * 7919 + line * 104729));
        p.end();
        img.save(QString("%1/%2.bmp").arg(folder).arg(k));
    }
}

// Copies the files of one folder level without subfolders. QFile::copy does not overwrite, so a
// file already in the target would stay as it was; callers use a new or emptied folder.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& f : QDir(from).entryList(QDir::Files)) QFile::copy(from + "/" + f, to + "/" + f);
}

// Two connected UDT sockets on loopback.
std::pair<UDTSOCKET, UDTSOCKET> rawPair() {
    const UDTSOCKET l = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is zero, so the system picks a free one, and getsockname writes it back into
    // sa for the connect below.
    UDT::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int len = sizeof sa;
    UDT::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    UDT::listen(l, 1);
    const UDTSOCKET c = UDT::socket(AF_INET, SOCK_STREAM, 0);
    // Connecting before accepting works on one thread because UDT completes the handshake in its
    // own threads and holds the connection in the listener's backlog until accept takes it.
    UDT::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    sockaddr_in peer{};
    len = sizeof peer;
    const UDTSOCKET a = UDT::accept(l, reinterpret_cast<sockaddr*>(&peer), &len);
    // The accepted socket lives on without its listener. The pair is returned as the client end
    // first, then the accepted end.
    UDT::close(l);
    return {c, a};
}

// One raw pair serves every floor run, as the bridge's connection serves
// the whole road.
struct Parts {
    double pack = 0, send = 0, tail = 0;  // seconds
};

// Null unless the run prints through CUPS. The object belongs to main's unique_ptr; this pointer
// only lets floorRun see it.
PrivateCupsd* g_cupsd = nullptr;

// One floor run: returns its total seconds and splits them into parts. The two sockets stay open
// for the next run, so the number of bytes sent and received must match exactly each time.
double floorRun(const QString& pages, const QString& work, UDTSOCKET client, UDTSOCKET accepted, Parts& parts) {
    const QString folder = work + "/floorjob";
    copyFolder(pages, folder);
    const QString archive = work + "/floorjob.zrn", received = work + "/received.zrn", out = work + "/out";
    QDir().mkpath(out);
    // The clock starts after the copy, as it does for the road, so preparing the job folder counts
    // on neither side.
    const auto t = Clock::now();
    Format7zHandler packer(QString(), webaddr::archivePassword());
    packer.Call7zWithArgs(true, folder, archive);
    parts.pack = since(t);
    QFile in(archive);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    // Both ends know this size, so no length goes over the wire and the reader simply counts down
    // to zero.
    const qint64 size = bytes.size();
    // The reader needs its own thread: with nobody receiving, the blocking sends would stall once
    // UDT's buffers were full. What it captures by reference stays alive because it is joined
    // below.
    std::thread reader([&, a = accepted] {
        QFile f(received);
        f.open(QIODevice::WriteOnly);
        std::vector<char> buf(1 << 20);
        qint64 left = size;
        while (left > 0) {
            // recv may return less than was asked for. The limit of what is left keeps the count
            // from going past this archive.
            const int n = UDT::recv(a, buf.data(), static_cast<int>(std::min<qint64>(left, buf.size())), 0);
            if (n <= 0) break;
            f.write(buf.data(), n);
            left -= n;
        }
    });
    // send may also take only part of what it is offered, so the offset moves by n. An archive of
    // 2.5 MiB goes out as 1, 1 and 0.5 MiB if each send takes all.
    for (qint64 off = 0; off < size;) {
        const int n = UDT::send(client, bytes.constData() + off, static_cast<int>(std::min<qint64>(size - off, 1 << 20)), 0);
        if (n <= 0) break;
        off += n;
    }
    // Once joined, the reader has also closed its file, so everything is written out before
    // unpacking starts. The send time therefore includes reading the archive and writing the
    // received copy.
    reader.join();
    parts.send = since(t) - parts.pack;
    Format7zHandler unpacker(QString(), webaddr::archivePassword());
    unpacker.Call7zWithArgs(false, received, out);
    if (g_cupsd) {
        QStringList files;
        const QString unpacked = out + "/floorjob";
        // The archive holds the folder itself, hence the extra level. Counting up until a number
        // is missing gives page order, where sorting by name would put 10.bmp before 2.bmp.
        for (int k = 1; QFile::exists(QString("%1/%2.bmp").arg(unpacked).arg(k)); ++k)
            files << QString("%1/%2.bmp").arg(unpacked).arg(k);
        int id = 0;
        platform::makeCupsPrintSystem()->submitJob("PS", files, "floor", {}, &id);
        // The job is over only when the queue is idle; the limit of 1800000 ms is half an hour.
        g_cupsd->waitIdle("PS", 1800000);
    }
    const double s = since(t);
    // The tail is the remainder, so the three parts add up to the total: 3.0 s in all with 1.2
    // packing and 0.3 sending leaves 1.5.
    parts.tail = s - parts.pack - parts.send;
    // Cleaning up comes after the time is taken, and the next run finds none of the names it uses
    // occupied.
    QDir(folder).removeRecursively();
    QDir(out).removeRecursively();
    QFile::remove(archive);
    QFile::remove(received);
    return s;
}

// Sorts its own copy, so the caller's values stay in run order. The vector must not be empty, and
// for an even count the upper middle value is shown as the median.
void summary(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::fprintf(stderr, "%-10s min %.3f  median %.3f  max %.3f\n", name, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform when QApplication is constructed, so this has to come first. A
    // platform already set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    // HOME moves to a temporary folder before the application and the print code start, so that
    // settings looked up there are not the user's own.
    setenv("HOME", home.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 20;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool withCups = argc > 3 && std::string(argv[3]) == "cups";
    std::unique_ptr<PrivateCupsd> cupsd;
    std::string code = "Brand_Laser_100";
    if (withCups) {
        const QString why = PrivateCupsd::unavailableReason();
        if (!why.isEmpty()) {
            std::fprintf(stderr, "no private cupsd: %s\n", why.toUtf8().constData());
            return 1;
        }
        cupsd = std::make_unique<PrivateCupsd>(PrivateCupsd::Options());
        QString error;
        if (!cupsd->start(&error)) {
            std::fprintf(stderr, "cupsd: %s\n", error.toUtf8().constData());
            return 1;
        }
        testprint::FileQueue queue;
        if (!testprint::addFileQueue(*cupsd, queue, &error)) {
            std::fprintf(stderr, "owner's queue: %s\n", error.toUtf8().constData());
            return 1;
        }
        // The sender must name the driver of the queue that really exists, so the default code
        // gives way to this one before the hook below copies it.
        code = queue.driverCode;
        g_cupsd = cupsd.get();
    }
    // From here on standard output is lost, which is why the errors and figures below go to
    // standard error.
    std::freopen("/dev/null", "w", stdout);  // the bridge's and sender's traces

    testpeer::VouchingServices services;
    services.list(kSender, "1#" + kSenderMac + ",127.0.0.1#");
    ClientAction::setServicesForTests(&services);
    ManageNetObj net;
    net.setCurrentUser(account(kOwner, kOwnerMac));
    // This must exist before listening starts, because onPeerConnected ignores a peer while the
    // pointer is null.
    g_action = new ClientAction(&net, nullptr, 0);
    platform::FakePrintSystem print;
    platform::PrintDestination d;
    d.name = "Office";
    d.makeAndModel = "Brand Laser 100";
    print.queues.push_back(d);
    peers::PrintOwnerHooks oh;
    oh.verifyPersonalRight = [](const std::string&) { return 1; };
    // Whatever printer is asked for, the owner finds one: the CUPS queue PS, or Office, the only
    // queue of the recording print system.
    oh.findLocalPrinter = [withCups](const std::string&, std::string& local) {
        local = withCups ? "PS" : "Office";
        return true;
    };
    oh.coreState = [](const std::string&) { return 2; };
    oh.printLog = [](const std::string&) {};
    // With CUPS the hook stays unset, so this recording object is not put in. Without CUPS the
    // jobs land in print, which is captured by reference and lives as long as main.
    if (!withCups) oh.printSystem = [&print]() -> platform::PrintSystem& { return print; };
    peers::setPrintOwnerHooks(oh);
    peers::installPrintRequestServer();
    commbridge::setListenAddressForTests("127.0.0.1");
    if (!DLL_Cont_listening(&onPeerConnected, commbridge::kLanPort)) {
        std::fprintf(stderr, "cannot listen on %d\n", commbridge::kLanPort);
        return 1;
    }

    UDT::startup();
    const auto [rawClient, rawAccepted] = rawPair();
    QTemporaryDir work;
    const QString templ = work.path() + "/pages";
    // The pages are drawn once, and both sides copy them, so road and floor pack the same content.
    writePages(templ, pages);

    peers::PrintSenderHooks h;
    h.currentUser = [] { return account(kSender, kSenderMac); };
    h.printerKey = [] { return 2000001; };
    h.findPrinterOwner = [code](int) {
        peers::PrinterOwner o;
        o.owner = kOwner;
        o.code = code;
        o.mid = extractBarField(kOwnerMac);
        o.found = true;
        o.machines = {account(kOwner, kOwnerMac)};
        return o;
    };
    h.printSpecialArgs = [] { return QStringLiteral("{\n   \"1\" : \"0\"\n}\n"); };

    std::vector<double> road, floor, ratio;
    std::vector<double> roadPack, roadSend, roadTail, floorPack, floorSend, floorTail;
    Clock::time_point firstBlock, lastBlock;
    // A count of up to 1016 bytes is taken as the first block and a count equal to the total as
    // the last. An archive of 1016 bytes or less would set both times in one call and show a send
    // time near zero.
    h.uploadProgress = [&](std::int64_t sent, std::int64_t total) {
        if (sent <= 1016) firstBlock = Clock::now();
        if (sent == total) lastBlock = Clock::now();
    };
    for (int r = 0; r < reps; ++r) {
        // Each repetition gets a folder of its own, so no file of an earlier job is in the way:
        // repetition 3 uses 000003abcdef.
        const QString job = work.path() + "/netprinter/" + QString("%1abcdef").arg(r, 6, 10, QChar('0'));
        copyFolder(templ, job);
        Printfer_model j(QStringLiteral("queue"), QStringLiteral("alice"), QStringLiteral("bench"));
        j.setJobFolder(job + "/");
        j.setPageCount(pages);
        // The number of recorded jobs before the run lets the check below tell this job from
        // earlier ones.
        const size_t before = print.jobs.size();
        const auto t = Clock::now();
        peers::runPrintJob(j, platform::DevMode::make(1, 9, 1, 2, 1), h);
        // As in floorRun, the time runs until the queue is idle, so printing counts on both sides.
        if (g_cupsd) g_cupsd->waitIdle("PS", 1800000);
        road.push_back(since(t));
        roadPack.push_back(std::chrono::duration<double>(firstBlock - t).count());
        roadSend.push_back(std::chrono::duration<double>(lastBlock - firstBlock).count());
        // Unpacking and hand-over have no marks of their own, so they are what remains of the
        // total after packing and sending.
        roadTail.push_back(road.back() - roadPack.back() - roadSend.back());
        // A road that failed early would look fast, so the run counts only if exactly one job with
        // all pages was recorded. With CUPS nothing is recorded here, and the check is left out.
        if (!withCups && (print.jobs.size() != before + 1 || print.jobs.back().files.size() != pages)) {
            std::fprintf(stderr, "the road did not print %d pages\n", pages);
            return 1;
        }
        Parts fp;
        floor.push_back(floorRun(templ, work.path(), rawClient, rawAccepted, fp));
        floorPack.push_back(fp.pack);
        floorSend.push_back(fp.send);
        floorTail.push_back(fp.tail);
        // Each road is divided by the floor run right after it, so a slow spell of the machine
        // that covers both largely cancels out: 3.0 s over 2.0 s gives 1.50.
        ratio.push_back(road.back() / floor.back());
        std::fprintf(stderr, "pair %d: road %.3f s, floor %.3f s, ratio %.2f\n", r + 1, road.back(), floor.back(),
                     ratio.back());
    }
    std::fprintf(stderr, "%d pages, %d pairs\n", pages, reps);
    summary("road", road);
    summary("floor", floor);
    summary("ratio", ratio);
    // Where the time goes: packing (to the first block), the archive on the
    // wire, and what follows (the owner's unpack and hand-over).
    summary("road pack", roadPack);
    summary("floor pack", floorPack);
    summary("road send", roadSend);
    summary("floor send", floorSend);
    summary("road tail", roadTail);
    summary("floor tail", floorTail);
    UDT::close(rawClient);
    UDT::close(rawAccepted);
    // Listening stops before the sessions do, so that no new peer starts one while they are being
    // ended.
    DLL_Cont_stopListening();
    g_action->stopSessions();
    if (cupsd) cupsd->stop();
    return 0;
}
