/*
 * Runs client A as a child process and signs this process in as client B. start brings up the
 * message service and the web service first, since A is given their settings in its environment,
 * then waits for A's READY, and signs B in last. CorePeer gathers A's output only while waitFor
 * runs, and code searches that gathered text, so it finds nothing before a wait.
 */
#include "two_clients.h"

#include "../peers/scripted_peer.h"
#include "commbridge/commbridge_api.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>

namespace testutil {

CorePeer::CorePeer(const QProcessEnvironment& env, const QStringList& args) {
    process_.setProcessEnvironment(env);
    // Keeps standard error out of output_, so it cannot break into the lines that are searched.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QCoreApplication::applicationDirPath() + "/uidriver_core_peer", args);
}

CorePeer::~CorePeer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool CorePeer::waitFor(const QByteArray& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Searches everything gathered since A started, so a text that came earlier counts at once,
    // and a second wait for the same text does not wait for a new one.
    while (!output_.contains(text)) {
        if (std::chrono::steady_clock::now() > end) return false;
        process_.waitForReadyRead(100);
        output_ += process_.readAllStandardOutput();
        if (process_.state() == QProcess::NotRunning) {
            // A may have ended with output still unread, so it is read once more before the
            // answer.
            output_ += process_.readAllStandardOutput();
            return output_.contains(text);
        }
    }
    return true;
}

std::string CorePeer::code() const {
    const int at = output_.indexOf("LOGIN 1 0 ");
    if (at < 0) return {};
    const int end = output_.indexOf('\n', at);
    // 10 is the length of "LOGIN 1 0 ". With "LOGIN 1 0 ABC" at position 0 the line ends at 13,
    // and 13 - 0 - 10 = 3 characters are taken from position 10.
    return output_.mid(at + 10, end - at - 10).toStdString();
}

TwoClients::TwoClients() : TwoClients(Options()) {}

TwoClients::TwoClients(Options options) : options_(std::move(options)) {
    pushes_.takeOver();
    QDir().mkpath(sharedA());
    // Chosen here and not in start, so that peerPortA() already holds the port while a test
    // prepares its scripts.
    peerPortA_ = options_.peerPortA ? options_.peerPortA : testpeer::freeUdpPort();
}

TwoClients::~TwoClients() {
    // Set only after a sign-in that succeeded, so a start that failed earlier signs nobody out.
    // The service is a member and still exists at this point.
    if (signedIn_) {
        char text[1025] = {};
        DLL_userClientLogout(options_.accountB.c_str(), text, 0);
    }
    a_.reset();
}

::testing::AssertionResult TwoClients::start() {
    if (!service_.start()) return ::testing::AssertionFailure() << "the message service did not start";
    service_.exportEnv();
    if (!web_.start()) return ::testing::AssertionFailure() << "the web service did not start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : service_.env()) env.insert(QString::fromStdString(k), QString::fromStdString(v));
    // homeB_ has already changed HOME and the XDG folders of this process, and the copied
    // environment carries B's values. These entries replace them, or A would work in B's home.
    env.insert("HOME", homeA_.path());
    env.insert("XDG_CONFIG_HOME", homeA_.path() + "/.config");
    env.insert("XDG_DATA_HOME", homeA_.path() + "/.local/share");
    env.insert("ORLANE_RUNTIME_DIR", runtimeA_.path());
    env.insert("ORLANE_LOCAL_MSG_PORT", QString::number(testpeer::freeUdpPort()));
    env.insert("ORLANE_WEB_BASE", QString::fromStdString(web_.baseUrl()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    a_ = std::make_unique<CorePeer>(env, QStringList{QString::fromStdString(options_.accountA),
                                                     QString::fromStdString(options_.localA),
                                                     QString::number(peerPortA_), sharedA(),
                                                     QString::fromStdString(options_.accountB)});
    if (!a_->waitFor("READY", 60000)) return ::testing::AssertionFailure() << "A: " << a_->output().constData();
    codeA_ = a_->code();
    if (codeA_.empty()) return ::testing::AssertionFailure() << "A has no code: " << a_->output().constData();

    char code[1025] = {}, info[65535] = {}, friends[65535] = {}, stored[65535] = {}, pending[65535] = {},
         online[65535] = {};
    const int result = DLL_LOG_in(options_.accountB.c_str(), "pw", "127.0.0.1", options_.localB.c_str(), code, info,
                                  friends, stored, pending, online);
    if (result != 0) return ::testing::AssertionFailure() << "B's sign-in gave " << result;
    signedIn_ = true;
    codeB_ = code;
    return ::testing::AssertionSuccess();
}

}  // namespace testutil
