// The bridge against the real service client and the stand-in message
// service: signing in, the machine code across logins, and a peer session
// carried by the service's relay.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <string>

#include "commbridge/commbridge_api.h"
#include "commbridge/login.h"
#include "commbridge/svc_module.h"
#include "msgservice_harness.h"

namespace {

// The output buffers of one login, zeroed at the start, so that an empty code afterwards means the
// login wrote none. Each login in a test gets a fresh object, which keeps results of an earlier
// one from passing for its own.
struct LoginBuffers {
    char code[1025] = {};
    char info[65536] = {}, friends[65536] = {}, messages[65536] = {}, pending[65536] = {},
         machines[65536] = {};
    int login(const char* email, const char* localIdentifier) {
        return DLL_LOG_in(email, "secret", "127.0.0.1", localIdentifier, code, info, friends,
                          messages, pending, machines);
    }
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test signs in without the client library
        // or a started service. TearDown runs all the same.
        ASSERT_NE(commbridge::serviceClientModule(), nullptr)
            << "libsvcclient.so is not beside the test";
        ASSERT_TRUE(service_.start());
        service_.exportEnv();
    }
    // Signing out ends the push channel while the service still answers.
    void TearDown() override {
        // Covers both addresses that the tests sign in with in this process, whichever of them the
        // current test used. The helper's own address is signed out by the helper.
        for (const char* email : {"User@Example.com", "a@example.com"}) {
            char text[2] = "";
            DLL_userClientLogout(email, text, 0);
        }
    }
    // A member rather than a local of the test, so it outlives the test body and TearDown and is
    // there to answer the sign-outs.
    standin::MsgService service_;
};

TEST_F(ServiceTest, SignsInAndKeepsTheMachineCode) {
    const std::string local = "@C++7|0123456789ABCDEF";
    LoginBuffers first;
    ASSERT_EQ(first.login("User@Example.com", local.c_str()), 0);
    const std::string code = local + "UserExamplecom0";
    EXPECT_EQ(std::string(first.code), code);
    EXPECT_EQ(commbridge::currentMachineCode(), code);

    // The same machine again finds itself in the online list.
    LoginBuffers again;
    // The online list now holds this machine's own code. It must be recognised and kept, neither
    // counted as a rival, which would give 11, nor given a new closing letter.
    ASSERT_EQ(again.login("User@Example.com", local.c_str()), 0);
    EXPECT_EQ(std::string(again.code), code);
    EXPECT_NE(std::string(again.machines).find(code + "#"), std::string::npos) << again.machines;

    // Another machine of the same kind is turned away.
    LoginBuffers other;
    // Same "@C++7|" start and same address but a different identifier, so the entry already online
    // counts as another machine.
    EXPECT_EQ(other.login("User@Example.com", "@C++7|FEDCBA9876543210"), 11);
    EXPECT_EQ(other.code[0], '\0');
    EXPECT_EQ(commbridge::currentMachineCode(), code);
}

// Runs the relay helper as a child process and gathers what it prints. The helper serves one
// connection and then ends by itself.
class RelayPeer {
public:
    RelayPeer(const standin::MsgService& service, const QString& email, const QString& local,
              const QString& mode) {
        // The service's variables are laid over the inherited environment before the start, since
        // a child takes its environment when it is launched.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [k, v] : service.env())
            env.insert(QString::fromStdString(k), QString::fromStdString(v));
        process_.setProcessEnvironment(env);
        process_.setProgram(QCoreApplication::applicationDirPath() + "/commbridge_relay_peer");
        process_.setArguments({email, local, mode});
        process_.start();
    }
    ~RelayPeer() {
        // A helper that never got its connection waits for a notice without end, so a test that
        // stopped early relies on the kill. The second wait lets the process end before the
        // QProcess is destroyed.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool waitFor(const QByteArray& text, int ms) {
        // One deadline for the whole call: output that arrives without the text does not extend
        // the wait. Text from earlier output counts too, because the search covers everything
        // gathered so far.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!output_.contains(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            process_.waitForReadyRead(static_cast<int>(left));
            output_ += process_.readAllStandardOutput();
            if (process_.state() == QProcess::NotRunning) {
                // Output can still arrive together with the exit, so the pipe is read once more
                // before the answer is final.
                output_ += process_.readAllStandardOutput();
                return output_.contains(text);
            }
        }
        return true;
    }
    // The machine code the peer signed in under.
    std::string code() const {
        // Matches a successful login only; "LOGIN 4 " gives an empty code. The prefix is 8
        // characters long, so "LOGIN 0 abc" with its newline at 11 yields the 3 characters from 8
        // on.
        const int at = output_.indexOf("LOGIN 0 ");
        if (at < 0) return {};
        const int end = output_.indexOf('\n', at);
        return output_.mid(at + 8, end - at - 8).toStdString();
    }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

TEST_F(ServiceTest, RelayCarriesWholeFramesBetweenTwoProcesses) {
    RelayPeer peer(service_, "b@example.com", "@C++2|BBBBBBBBBBBBBBBB", "answer");
    // READY is printed after a failed login as well, so the check on the code below is what proves
    // the sign-in.
    ASSERT_TRUE(peer.waitFor("READY", 30000)) << peer.output().constData();
    const std::string peerCode = peer.code();
    ASSERT_FALSE(peerCode.empty()) << peer.output().constData();

    LoginBuffers me;
    ASSERT_EQ(me.login("a@example.com", "@C++1|AAAAAAAAAAAAAAAA"), 0);

    testing::internal::CaptureStdout();
    // With no address to try, the connect has to go through the relay. The helper must be signed
    // in by now, as its code is the target.
    HN_Cont_Objet* h = DLL_Cont_connect("", peerCode.c_str(), "dravin 1000");
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr) << trace;
    EXPECT_NE(trace.find("互联网连接成功"), std::string::npos);
    EXPECT_TRUE(peer.waitFor("FIRST dravin 1000", 20000)) << peer.output().constData();

    std::string data(3000, '\0');
    // 3000 bytes fill two frames of 1025 and 950 bytes of a third, hence the 3075 received with 75
    // zeros at the end. Since 1025 is not a multiple of 26, each frame starts at a different
    // letter and swapped frames would fail the helper's check.
    for (int i = 0; i < 3000; ++i) data[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(DLL_Cont_send(h, data.data(), 3000));
    EXPECT_TRUE(peer.waitFor("DATA 3075 ok", 20000)) << peer.output().constData();
    EXPECT_TRUE(DLL_Cont_close(h));
}

TEST_F(ServiceTest, EmptyRelayAnswerFailsTheConnect) {
    RelayPeer peer(service_, "b@example.com", "@C++2|BBBBBBBBBBBBBBBB", "empty");
    ASSERT_TRUE(peer.waitFor("READY", 30000)) << peer.output().constData();
    const std::string peerCode = peer.code();
    ASSERT_FALSE(peerCode.empty()) << peer.output().constData();

    LoginBuffers me;
    ASSERT_EQ(me.login("a@example.com", "@C++1|AAAAAAAAAAAAAAAA"), 0);
    testing::internal::CaptureStdout();
    // The helper replies with a frame of zeros instead of "ok", and the caller gets no handle, so
    // there is nothing to close here.
    EXPECT_EQ(DLL_Cont_connect("", peerCode.c_str(), "dravin 1000"), nullptr);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("互联网连接失败"), std::string::npos);
    // The first message was sent before the empty answer was judged.
    EXPECT_TRUE(peer.waitFor("FIRST dravin 1000", 20000)) << peer.output().constData();
}

}  // namespace
