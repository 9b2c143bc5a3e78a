#pragma once
// The composition root of the main program: it makes the long-lived objects
// (network identity, peer-session worker, UI driver, request queue), starts
// every long-lived thread of the program (local channel, local datagram
// listener, LAN discovery, friend batch), owns the peer sessions (through
// the worker) and the print jobs, and, at shutdown, stops and joins them in
// reverse order: every thread ends, none is let go. Tests build it with
// their own settings instead of process-wide setters.
//
// Threads that are not ours: the bridge's listener and the transport's push
// channel live in the loaded libraries; signing out ends the push channel.

#include "app/driver/local_messages.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AllDataDriverManager;
class ClientAction;
class LocalPrinterSetup;
class ManageNetObj;
class UiDriverManager;
struct IdentitySource;
namespace peers {
class PrintJobs;
}
namespace platform {
class PrintSystem;
}

struct CoreSettings {
    int peerPort;           // the bridge's peer listener (9333)
    int localMessagePort;   // the local datagram listener (9383 or ORLANE_LOCAL_MSG_PORT)
    std::string channelPath;  // the local channel's socket; empty: the user's own (platform/localchannel.h)
    QString dataFolder;     // the per-user data folder, with a trailing "/"
    unsigned peerServices;  // ClientAction services run besides the sessions
    bool loadBridge = true;          // load the bridge and listen for peers
    bool initNetworkIdentity = true;  // probe the network, load lists and settings
    std::shared_ptr<IdentitySource> identity;  // null: the system's
    // Run at shutdown after the listeners stopped and the peer sessions were
    // closed, before the threads are joined.
    std::vector<std::function<void()>> stopSteps;
    // This computer's printers come from this print layer (null: CUPS's).
    std::shared_ptr<platform::PrintSystem> printSystem;
    // The virtual-printer check at start (the program turns it on).
    bool checkVirtualPrinter = false;

    // The program's values.
    static CoreSettings defaults();
};

class ProgramCore {
public:
    explicit ProgramCore(CoreSettings settings);
    ~ProgramCore();
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;

    // On the GUI thread, with a QApplication. The local channel and the
    // listener may fail (the program runs on without them); start() reports
    // whether both run.
    bool start();
    // Signs out, stops the listeners, runs the stop steps, joins every
    // thread and frees the objects. Safe to call twice.
    void shutdown();

    UiDriverManager& ui() { return *ui_; }
    ManageNetObj& net() { return *net_; }
    AllDataDriverManager& queue() { return *queue_; }
    // The remote print jobs on their way out (the UI driver starts them).
    peers::PrintJobs& printJobs() { return *printJobs_; }
    ClientAction* clientAction() { return action_.get(); }
    const CoreSettings& settings() const { return settings_; }
    bool channelRunning() const { return channel_ && channel_->running(); }
    bool listenerRunning() const { return listener_ && listener_->running(); }
    int listenerPort() const { return listener_ ? listener_->port() : 0; }
    // What the network identity step reported: its result, or that it threw.
    int identityResult() const { return identityResult_; }
    bool identityThrew() const { return identityThrew_; }

private:
    CoreSettings settings_;
    std::unique_ptr<AllDataDriverManager> queue_;
    std::unique_ptr<UiDriverManager> ui_;
    ManageNetObj* net_ = nullptr;  // a QWidget: deleted on the GUI thread in shutdown()
    std::unique_ptr<ClientAction> action_;
    std::unique_ptr<localmsg::ChannelServer> channel_;
    std::unique_ptr<localmsg::DatagramListener> listener_;
    std::unique_ptr<LocalPrinterSetup> printers_;
    std::unique_ptr<peers::PrintJobs> printJobs_;
    bool started_ = false;
    bool stopped_ = false;
    int identityResult_ = 0;
    bool identityThrew_ = false;
};

// SIGTERM and SIGINT end the event loop of the running application (through
// a self-pipe, so the handler only writes a byte); main then shuts down.
void quitOnTerminationSignals();
