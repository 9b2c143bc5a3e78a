// Two processes on loopback: this one connects, a helper process listens on
// the peer port and reports what it accepted.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <chrono>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"

namespace {

class LanPeer {
public:
    explicit LanPeer(const QString& code) {
        // Test programs and helpers land in the same folder.
        process_.setProgram(QCoreApplication::applicationDirPath() + "/commbridge_lan_peer");
        process_.setArguments({code});
        process_.start();
        ready_ = waitFor("READY", 10000);
    }
    ~LanPeer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool ready() const { return ready_; }

    // Waits until the helper's output holds the text; true when it does.
    bool waitFor(const QByteArray& text, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!output_.contains(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            process_.waitForReadyRead(static_cast<int>(left));
            output_ += process_.readAllStandardOutput();
            if (process_.state() == QProcess::NotRunning) {
                output_ += process_.readAllStandardOutput();
                return output_.contains(text);
            }
        }
        return true;
    }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
    bool ready_ = false;
};

TEST(LanConnect, HandshakeOnSecondAddressAndRefusalOfForeignDesktopCode) {
    commbridge::setServiceClientModule(nullptr);  // no relay to fall back on
    LanPeer peer("@C++5|PEER0000userexamplecom0");
    ASSERT_TRUE(peer.ready()) << peer.output().constData();

    // The first address has no listener; the second one answers.
    testing::internal::CaptureStdout();
    HN_Cont_Objet* h =
        DLL_Cont_connect("127.0.0.9|127.0.0.1", "@C++5|PEER0000userexamplecom0", "hello");
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr) << trace;
    EXPECT_NE(trace.find("失败的IP:127.0.0.9"), std::string::npos);
    EXPECT_NE(trace.find("成功的IP:127.0.0.1"), std::string::npos);
    EXPECT_NE(trace.find("局域网连接成功"), std::string::npos);
    EXPECT_TRUE(peer.waitFor("ACCEPTED @C++5|PEER0000userexamplecom0 hello 1025", 10000))
        << peer.output().constData();
    EXPECT_TRUE(DLL_Cont_close(h));

    // A desktop code that is not the listener's own is dropped without a word.
    EXPECT_EQ(DLL_Cont_connect("127.0.0.1", "@C++6|OTHER000userexamplecom0", "hello"), nullptr);
    EXPECT_TRUE(peer.waitFor("非法的请求", 10000)) << peer.output().constData();
    EXPECT_FALSE(peer.output().contains("ACCEPTED @C++6"));

    // A code that is not a desktop code is handed over.
    HN_Cont_Objet* phone = DLL_Cont_connect("127.0.0.1", "phone-1234", "hi");
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(peer.waitFor("ACCEPTED phone-1234 hi", 10000)) << peer.output().constData();
    DLL_Cont_close(phone);
}

TEST(LanConnect, NoAddressAnswersAndNoRelayGivesNull) {
    commbridge::setServiceClientModule(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DLL_Cont_connect("127.0.0.9", "@C++5|X0", "hello"), nullptr);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("局域网连接失败"), std::string::npos);
    EXPECT_NE(trace.find("互联网连接失败"), std::string::npos);
}

}  // namespace
