// The program's core in a process of its own, for the two-client tests: it
// starts the composition root (offscreen), signs in through the calls the
// login window makes (web sign-in, message-service sign-in, the account
// record, the main window's start of the request tick), shares one folder
// with one peer account, and serves until SIGTERM. It reports on stdout:
//   LOGIN <web ok> <service result> <machine code>
//   READY
//   REQUEST <id>            (a request the queue ran)
//   PRINTED <pages>         (a job that came out of the shared printer)
//   CLEAN <threads left>    (after an orderly shutdown)
// Arguments: e-mail, local identifier, peer port, shared folder, peer e-mail,
// and optionally a folder for a shared printer: this machine then has one
// printer, "Orlane Demo Printer", which it shares with everyone the web
// service lets print; its pages are kept in numbered subfolders of that
// folder instead of going to paper.

#include "app/core/paths.h"
#include "app/core/records/share_records.h"
#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/data/myprinter_datadriver.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/print_request.h"
#include "platform/printsystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

void report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A printer that keeps each job's page files in a numbered subfolder.
class FolderPrinter : public platform::FakePrintSystem {
public:
    explicit FolderPrinter(const QString& folder) : folder_(folder) {
        platform::PrintDestination d;
        d.name = QStringLiteral("Orlane-Demo");
        d.displayName = QStringLiteral("Orlane Demo Printer");
        d.makeAndModel = QStringLiteral("Orlane Demo Printer");
        d.isDefault = true;
        queues.push_back(d);
    }
    platform::PrintResult submitJob(const QString& queue, const QStringList& files, const QString& title,
                                    const std::vector<std::pair<QString, QString>>& options, int* jobId) override {
        // Jobs of two senders may come out at the same time.
        std::lock_guard<std::mutex> lock(mutex_);
        const platform::PrintResult r = FakePrintSystem::submitJob(queue, files, title, options, jobId);
        const QString out = QStringLiteral("%1/%2").arg(folder_).arg(jobs.size());
        QDir().mkpath(out);
        for (const QString& f : files) QFile::copy(f, out + QLatin1Char('/') + QFileInfo(f).fileName());
        report("PRINTED " + std::to_string(files.size()));
        return r;
    }

private:
    QString folder_;
    std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    quitOnTerminationSignals();
    const std::string email = argv[1], local = argv[2], peer = argv[5];
    QDir().mkpath(userDataDir() + "LOG_TEXT");

    CoreSettings settings = CoreSettings::defaults();
    settings.peerPort = std::atoi(argv[3]);
    settings.initNetworkIdentity = false;  // the namespace has no network to probe
    settings.peerServices = 0;
    std::shared_ptr<FolderPrinter> printer;
    if (argc > 6) {
        printer = std::make_shared<FolderPrinter>(QString::fromLocal8Bit(argv[6]));
        settings.printSystem = printer;
    }
    const int baseline = threadCount();
    {
        ProgramCore core(settings);
        core.start();
        // Request 20's model is not built yet: this row stands in for it.
        core.queue().setJob(20, {[](const DataDriverArgs&) {
                                     report("REQUEST 20");
                                     return true;
                                 },
                                 AllDataDriverManager::Answer::WhenOk});

        // What the login window does.
        const bool web = Login_DataDriver::instance()->login(QString::fromStdString(email), "secret").ok();
        static char code[1025], info[65536], friends[65536], messages[65536], pending[65536], machines[65536];
        const int service = SYSTEM_DV().logIn(email.c_str(), "secret", "127.0.0.1", local.c_str(), code, info,
                                              friends, messages, pending, machines);
        report("LOGIN " + std::to_string(web) + " " + std::to_string(service) + " " + code);
        core.net().updateCurrentUser([&](UserInformation_Model& me) {
            me.setEmail(email);
            me.setOnline(1);
            me.setMac(code);
        });
        ShareFile share;
        DV_Files folder;
        folder.setName(toLocal(QDir(argv[4]).dirName()));
        folder.setPath(toLocal(QString::fromLocal8Bit(argv[4])));
        folder.setKind(1);
        share.setFile(folder);
        share.setOwner(email);
        share.setPermissions({FilePermission(peer, 1)});
        core.net().replaceShareList({share});
        if (printer) {
            // Shared as the web service would list it once the join and
            // set-up page shared it; pages go through the print layer (the
            // old core), which is the folder.
            GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
            PrinterRecord mine;
            mine.name = "Orlane Demo Printer";
            mine.code = "Orlane_Demo_Printer";
            mine.mid = extractBarField(code);
            MyPrinter_DataDriver::instance()->setPrinters({mine});
            peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
            hooks.coreState = [](const std::string&) { return 2; };
            hooks.printSystem = [printer]() -> platform::PrintSystem& { return *printer; };
            peers::setPrintOwnerHooks(std::move(hooks));
        }
        core.ui().showMainWindow();
        report("READY");

        app.exec();
        core.shutdown();
    }
    // The bridge's listener and UDT's own threads belong to the loaded
    // libraries; everything the core started is gone.
    report("CLEAN " + std::to_string(threadCount() - baseline));
    return 0;
}
