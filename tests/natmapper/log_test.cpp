// Where the port mapper's log goes: LOG_TEXT/dv_net_p.log under the current
// folder, else dv_net_p.log there, else a notice on standard output. Needs
// no gateway: a mapping before any search fails at once and logs why.
#include "netns.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

struct ProbeOutput {
    std::string out;
    int exitCode;
};

ProbeOutput probeIn(const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QString::fromStdString(probePath()), {"map", "TCP", "40000"});
    p.waitForFinished(30000);
    return {p.readAllStandardOutput().toStdString(), p.exitCode()};
}

std::string read(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(NatLog, GoesToLogTextThenTheCurrentFolderThenStandardOutput) {
    QTemporaryDir withFolder, without, neither;
    ASSERT_EQ(mkdir((withFolder.path() + "/LOG_TEXT").toUtf8().constData(), 0700), 0);
    // Folders where the files would be: nothing can open them, not even root.
    ASSERT_EQ(mkdir((neither.path() + "/LOG_TEXT").toUtf8().constData(), 0700), 0);
    ASSERT_EQ(mkdir((neither.path() + "/LOG_TEXT/dv_net_p.log").toUtf8().constData(), 0700), 0);
    ASSERT_EQ(mkdir((neither.path() + "/dv_net_p.log").toUtf8().constData(), 0700), 0);

    ProbeOutput r = probeIn(withFolder.path());
    EXPECT_EQ(r.out, "= map 0 TCP 0\n");
    EXPECT_NE(read(withFolder.path() + "/LOG_TEXT/dv_net_p.log").find("\nUPnPMapping,error:!IsLANIP()\n"),
              std::string::npos);
    EXPECT_FALSE(QFile::exists(withFolder.path() + "/dv_net_p.log"));

    r = probeIn(without.path());
    EXPECT_EQ(r.out, "= map 0 TCP 0\n");
    EXPECT_NE(read(without.path() + "/dv_net_p.log").find("\nUPnPMapping,error:!IsLANIP()\n"), std::string::npos);

    r = probeIn(neither.path());
    // "dv_net_p---->dv_errorlog,没有打开---2" in GBK, then the probe's result.
    EXPECT_EQ(r.out, "dv_net_p---->dv_errorlog,\xc3\xbb\xd3\xd0\xb4\xf2\xbf\xaa---2\n= map 0 TCP 0\n");
    EXPECT_EQ(r.exitCode, 0);
}

// The library's whole interface is its four functions, and it uses no Qt.
TEST(NatLibrary, ExportsTheFourFunctionsAndNeedsNoQt) {
    const QString lib = QString::fromStdString(probePath()).replace("natmapper_probe", "libnatmapper.so");
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", "--extern-only", lib});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(' ', -1);
        if (!name.startsWith('_')) names << name;  // the runtime's own (_init, sanitizer hooks)
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"ClearUPnPNATPortMapping", "UPnPMapping", "UPnPPortMappingEntry", "UPnPSearch"}));

    QProcess readelf;
    readelf.start("readelf", {"-d", lib});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains("NEEDED")) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains("libQt")) << dynamic.toStdString();
}
