#include "app/driver/program_core.h"

#include "app/core/paths.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/datajobs.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/driver/local_printer_setup.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/facade/commbridge_binding.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_sender.h"
#include "platform/endpoints.h"
#include "platform/localchannel.h"
#include "platform/log.h"
#include "udtlink/udtlink.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

CoreSettings CoreSettings::defaults() {
    CoreSettings s;
    s.peerPort = UiDriverManager::kPeerPort;
    s.localMessagePort = orlane::endpoints::localMessagePort();
    s.channelPath.clear();  // the user's own, found (or made) at start
    s.dataFolder = userDataDir();
    s.peerServices = ClientAction::kLanDiscovery | ClientAction::kFriendBatch;
    return s;
}

ProgramCore::ProgramCore(CoreSettings settings)
    : settings_(std::move(settings)), printJobs_(std::make_unique<peers::PrintJobs>()) {}

ProgramCore::~ProgramCore() { shutdown(); }

bool ProgramCore::start() {
    if (started_) return channelRunning() && listenerRunning();
    started_ = true;

    queue_ = std::make_unique<AllDataDriverManager>();
    registerDataJobs(*queue_);
    ui_ = std::make_unique<UiDriverManager>();
    ui_->setQueue(queue_.get());
    ui_->setPrintJobs(printJobs_.get());

    net_ = new ManageNetObj;
    if (settings_.identity) net_->setIdentitySource(*settings_.identity);
    ui_->setNetObject(net_);
    if (settings_.initNetworkIdentity) {
        try {
            identityResult_ = net_->initNetworkIdentity();
        } catch (...) {
            identityThrew_ = true;
        }
    }

    // The channel and the listener hand every message to the dispatcher on
    // the GUI thread; print jobs are taken only from the channel.
    UiDriverManager* ui = ui_.get();
    std::string channelPath = settings_.channelPath;
    if (channelPath.empty()) {
        std::string note;
        platform::ensureLocalChannelDir(&note);
        if (!note.empty()) OLOG(warn, ui, "local channel: " + note);
        channelPath = platform::localChannelPath(geteuid());
    }
    channel_ = std::make_unique<localmsg::ChannelServer>(
        localmsg::ChannelServer::Options{channelPath, geteuid(), 2000, 32},
        [ui](const QByteArray& m) { ui->postLocalMessage(m, MessageSource::Channel); });
    channel_->start();
    listener_ = std::make_unique<localmsg::DatagramListener>(
        settings_.localMessagePort, [ui](const QByteArray& m) { ui->postLocalMessage(m, MessageSource::Datagram); });
    listener_->start();
    // The transport's notices (loss and return of the service, peer notices,
    // connections handed over) stay inside the process.
    UDPHOLES::setNoticeSink([ui](const std::string& notice) {
        ui->postLocalMessage(QByteArray::fromStdString(notice), MessageSource::Transport);
        return true;
    });

    // The local listener is ours (above); the worker runs the other services.
    action_ = std::make_unique<ClientAction>(net_, nullptr, settings_.peerServices & ~ClientAction::kLocalMessages);
    ui_->setClientAction(action_.get());

    if (settings_.loadBridge) ui_->startServices(settings_.peerPort, settings_.dataFolder);

    // This computer's printers: the list the owner's side and the pages
    // read, then the virtual-printer check, on a thread of their own.
    GroupPrinter_DataDriver::instance();  // made here, on the GUI thread
    LocalPrinterSetup::Options printers;
    printers.print = settings_.printSystem;
    printers.checkVirtualPrinter = settings_.checkVirtualPrinter;
    // The setting is read here: the local store belongs to the GUI thread.
    const bool autoInstall = settings_.checkVirtualPrinter && ui_->isAutoInstallPrinter();
    printers.isAutoInstall = [autoInstall] { return autoInstall; };
    printers_ = std::make_unique<LocalPrinterSetup>(std::move(printers));
    printers_->start();
    return channelRunning() && listenerRunning();
}

void ProgramCore::shutdown() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    // Signing out ends the transport's push channel and the request tick.
    if (ui_->isSignedIn()) ui_->logout(0);
    if (printers_) printers_->stop();
    if (queue_) queue_->stop();
    if (channel_) channel_->stop();
    if (listener_) listener_->stop();
    UDPHOLES::setNoticeSink(nullptr);
    // Print jobs on their way out: no new one, the packing of each ended and
    // its connection closed, and every job thread joined. Before the bridge
    // aborts every connection, which would only send a job on to the
    // owner's next machine.
    ui_->setPrintJobs(nullptr);
    printJobs_->stop();
    // No new peer connection, then every session closed and joined: after
    // this nothing uses the worker or the network object. The connections
    // are aborted first, so that no close waits for a peer to take what is
    // still unsent (a peer that reads nothing would hold it for minutes).
    if (settings_.loadBridge) ui_->binding().DLL_Cont_stopListening();
    if (settings_.loadBridge) ui_->binding().DLL_Cont_abortAll();
    action_->stopSessions();
    // File transfers the sessions started: stopped (a resume goes on with
    // them) and their threads joined, after the facade's calls that start
    // and stop them.
    SYSTEM_DV::joinTransferCalls();
    if (settings_.loadBridge) ui_->binding().DLL_StopTransfers();
    for (const auto& step : settings_.stopSteps)
        if (step) step();
    // No new session can start once the worker is gone from the driver.
    ui_->setClientAction(nullptr);
    // The worker's services, then (its destructor) a session that still
    // slipped in: after this no thread uses the worker or the network object.
    action_->stopServices();
    action_.reset();
    channel_.reset();
    listener_.reset();
    printers_.reset();
    ui_->setNetObject(nullptr);
    ui_->setQueue(nullptr);
    ui_.reset();
    delete net_;
    net_ = nullptr;
    queue_.reset();
}

// --- termination signals ------------------------------------------------------------------

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

void quitOnTerminationSignals() {
    if (g_signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
