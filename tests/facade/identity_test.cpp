// Machine identity from injected sources, and MD5 against RFC 1321.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/service/facade/identity.h"

namespace {

// A new MD5 object per vector keeps state from carrying over between inputs. The lengths matter
// too: 62 characters plus MD5's 9 bytes of minimum padding make 71, so that vector already needs a
// second 64-byte block, as does the 80-character one.
TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, hex] : vectors) {
        MD5 md5;
        md5.digest(input.data(), input.size());
        EXPECT_EQ(md5.toHexString(), hex) << '"' << input << '"';
    }
}

// An object that has digested nothing prints 32 zeros, which differs from the digest of empty
// input (d41d8cd9...).
TEST(Md5, FreshDigestIsZeroAndHexRoundTrips) {
    MD5 fresh;
    EXPECT_EQ(fresh.toHexString(), std::string(32, '0'));
    MD5 a;
    a.digest("abc", 3);
    MD5 b;
    b.fromHexString(a.toHexString());
    EXPECT_TRUE(a == b);
    EXPECT_EQ((a ^ b).toHexString(), std::string(32, '0'));
    b.fromHexString("");
    EXPECT_TRUE(b == fresh);
    // The prefix is accepted with a capital X, and ff gives 15 * 16 + 15 = 255. In the next case
    // parsing stops at G: 1a gives 16 + 10 = 26 and the trailing 2 is ignored.
    EXPECT_EQ(MD5::hexNumber("0Xff"), 255u);
    EXPECT_EQ(MD5::hexNumber("1aG2"), 26u);
}

// Points the identity sources at a temporary folder, so results do not depend on the host. Tests
// must change sources_ or the files before they construct DV_IPANDMAC.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        sources_.machineIdFile = (dir_.path() + "/machine-id").toStdString();
        sources_.netClassFolder = (dir_.path() + "/net").toStdString();
        sources_.hostName = "localhost";
        write("machine-id", "0123456789abcdef0123456789abcdef\n");
        // By name the order is enp3s0, eth0, lo, wlp2s0. With enp3s0 skipped, eth0 must win
        // although it is created last.
        addInterface("lo", "00:00:00:00:00:00");
        addInterface("wlp2s0", "aa:bb:cc:dd:ee:0f");
        addInterface("enp3s0", "00:00:00:00:00:00");  // no address: skipped
        addInterface("eth0", "02:42:ac:11:00:02");
    }
    // Opening truncates, so a second write replaces the text. The file closes on return, which
    // flushes it before anything reads it.
    void write(const QString& relative, const QByteArray& text) {
        QFile f(dir_.path() + "/" + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void addInterface(const QString& name, const QByteArray& mac) {
        // The folder must come first, since QFile::open does not create missing folders.
        QDir(dir_.path()).mkpath("net/" + name);
        write("net/" + name + "/address", mac + "\n");
    }
    QTemporaryDir dir_;
    IdentitySources sources_;
};

TEST_F(IdentityTest, ReadsNameMacAndProcessorId) {
    DV_IPANDMAC id(sources_);
    EXPECT_EQ(id.computerName(), "localhost");
    EXPECT_TRUE(id.ip().rfind("127.", 0) == 0) << id.ip();
    EXPECT_EQ(id.mac(), "02-42-AC-11-00-02") << "first interface by name with a MAC";
    // The first 16 of the 32 characters, in upper case.
    EXPECT_EQ(id.processorId(), "0123456789ABCDEF");
}

TEST_F(IdentityTest, UnreadableSourcesLeaveValuesEmpty) {
    // The .invalid domain is reserved and never resolves; the computer name is then expected empty
    // as well as the address.
    sources_.hostName = "no-such-host.invalid";
    write("machine-id", "short\n");
    QDir(QString::fromStdString(sources_.netClassFolder)).removeRecursively();
    DV_IPANDMAC id(sources_);
    EXPECT_EQ(id.computerName(), "");
    EXPECT_EQ(id.ip(), "");
    EXPECT_EQ(id.mac(), "");
    EXPECT_EQ(id.processorId(), "");
}

TEST(IdentitySystem, ThisMachineHasTheExpectedForms) {
    DV_IPANDMAC id;
    // This fails only if all four values are empty at once. A missing MAC is accepted below, but
    // the processor id must be present.
    EXPECT_FALSE(id.computerName().empty() && id.ip().empty() && id.mac().empty() &&
                 id.processorId().empty());
    const QString processor = QString::fromStdString(id.processorId());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}$").match(processor).hasMatch()) << id.processorId();
    const QString mac = QString::fromStdString(id.mac());
    EXPECT_TRUE(mac.isEmpty() ||
                QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$").match(mac).hasMatch())
        << id.mac();
}

TEST(IdentitySystem, MachineIdFileCanBeRedirected) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/mid");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("fedcba9876543210fedcba9876543210\n");
    f.close();
    setenv("ORLANE_MACHINE_ID_FILE", (dir.path() + "/mid").toUtf8().constData(), 1);
    DV_IPANDMAC id;
    // Unset straight after construction so later tests see the normal environment; the check below
    // shows that the value was already taken.
    unsetenv("ORLANE_MACHINE_ID_FILE");
    EXPECT_EQ(id.processorId(), "FEDCBA9876543210");
}

}  // namespace
