#pragma once
// Two clients of different accounts and both stand-in services on loopback.
// Client A is the program's core in a process of its own (uidriver_core_peer:
// signed in, listening on its peer port, sharing one folder, reporting on
// standard output); this test process is client B, signed in at the message
// service through the bridge as another machine.
//
//   testutil::TwoClients c;                // B's home, A's home and shared folder
//   c.web().script(...);                   // before start: A signs in at start
//   ASSERT_TRUE(c.start());
//   ... c.codeA(), c.codeB(), c.a().waitFor("REQUEST 20", 20000) ...

#include "temp_home.h"

#include "standin_web.h"
#include "tests/standin/msgservice/msgservice_harness.h"
#include "tests/udtlink/machine.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace testutil {

// Client A's process.
class CorePeer {
public:
    CorePeer(const QProcessEnvironment& env, const QStringList& args);
    // Ends A in order (SIGTERM), killing it when that takes too long.
    ~CorePeer();
    // Waits until A's output holds text; false after ms or when A ended without it.
    bool waitFor(const QByteArray& text, int ms);
    // A's machine code, from its "LOGIN 1 0 <code>" line.
    std::string code() const;
    QProcess& process() { return process_; }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

class TwoClients {
public:
    struct Options {
        std::string accountA = "owner@x.cn";
        std::string accountB = "peer@x.cn";
        std::string localA = "@C++3051|AAAAAAAAAAAAAAAA";
        std::string localB = "@C++3051|BBBBBBBBBBBBBBBB";
        int peerPortA = 0;  // A's peer listener; 0: a free port
    };
    TwoClients();
    explicit TwoClients(Options options);
    // B signs out; A ends.
    ~TwoClients();
    TwoClients(const TwoClients&) = delete;
    TwoClients& operator=(const TwoClients&) = delete;

    standin::MsgService& service() { return service_; }
    standin::WebService& web() { return web_; }
    // A's home and its shared folder (made), to fill before start().
    QString homeA() const { return homeA_.path(); }
    QString sharedA() const { return homeA_.path() + "/share/A"; }
    int peerPortA() const { return peerPortA_; }
    const Options& options() const { return options_; }

    // Starts both services (this process uses them), A until it reports
    // READY, and signs B in at the message service through the bridge.
    ::testing::AssertionResult start();

    CorePeer& a() { return *a_; }
    const std::string& codeA() const { return codeA_; }
    const std::string& codeB() const { return codeB_; }

private:
    Options options_;
    TempHome homeB_;
    testmachine::LocalListener pushes_;  // B's notices, which nobody here serves
    standin::MsgService service_;
    standin::WebService web_;
    QTemporaryDir homeA_, runtimeA_;
    int peerPortA_ = 0;
    std::unique_ptr<CorePeer> a_;
    std::string codeA_, codeB_;
    bool signedIn_ = false;
};

}  // namespace testutil
