// A print job driven through the windows of one client (A, this process: the
// program's core, the login window and the main window with its print
// page) to the printer another client shares (B, the program's core of
// another account in a process of its own, whose printer keeps the pages
// it gets in a folder), with both stand-in services.
//
// A signs in through the login window; the print page's reload button
// brings B's printer into the box of followed printers; a click on its
// "use this printer" button chooses it; a document printed on the virtual
// printer (its backend's message on A's local channel) then goes to B's
// machine through the message service's relay and comes out of B's
// printer page for page.

#include "../peers/scripted_peer.h"
#include "print_owner.h"
#include "two_clients.h"
#include "kit_util.h"
#include "standin_web.h"
#include "temp_home.h"
#include "signed_in_windows.h"
#include "wait_until.h"
#include "tests/pages/login/login_fixture.h"
#include "tests/standin/msgservice/msgservice_harness.h"

#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/login_session.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/shell_services.h"
#include "app/ui/kit/my_button.h"
#include "platform/jobmessage.h"
#include "platform/localchannel.h"
#include "platform/vprinterspool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const std::string kA = "reader@x.cn";
const std::string kB = "owner@x.cn";

using testutil::waitUntil;

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

ListPrint_ViewTable_RowItem* onlyRow(ListPrinterBox* box) {
    if (!box) return nullptr;
    QList<ListPrint_ViewTable_RowItem*> rows;
    for (QWidget* w : box->table()->printerRows())
        if (auto* r = qobject_cast<ListPrint_ViewTable_RowItem*>(w)) rows.append(r);
    return rows.size() == 1 ? rows.first() : nullptr;
}

TEST(WindowsPrint, APrinterChosenOnThePrintPageGetsTheDocumentPrintedOnTheVirtualPrinter) {
    if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "7zz (Debian 7zip) not installed";
    TempHome home;  // client A
    QTemporaryDir runtime, bHome, bRuntime, printed;
    qputenv("ORLANE_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("ORLANE_LOCAL_MSG_PORT", QByteArray::number(testpeer::freeUdpPort()));

    const QByteArray digest = QCryptographicHash::hash("pw", QCryptographicHash::Md5).toHex();
    standin::MsgService svc({"--password", kA + "=" + digest.toStdString()});
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    standin::WebService web;
    ASSERT_TRUE(web.start());
    web.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"t0"})"));
    web.script("/user/print_verify/", standin::WebReply::json(R"({"status":1})"));
    web.scriptDefault(standin::WebReply::json(R"({"status":1})"));
    setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);

    // B shares its folder printer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : svc.env()) env.insert(QString::fromStdString(k), QString::fromStdString(v));
    env.insert("HOME", bHome.path());
    env.insert("XDG_CONFIG_HOME", bHome.path() + "/.config");
    env.insert("XDG_DATA_HOME", bHome.path() + "/.local/share");
    env.insert("ORLANE_RUNTIME_DIR", bRuntime.path());
    env.insert("ORLANE_LOCAL_MSG_PORT", QString::number(testpeer::freeUdpPort()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(bHome.path() + "/share");
    testutil::CorePeer b(env, {QString::fromStdString(kB), "@C++3051|BBBBBBBBBBBBBBBB",
                            QString::number(testpeer::freeUdpPort()), bHome.path() + "/share",
                            QString::fromStdString(kA), printed.path()});
    ASSERT_TRUE(b.waitFor("READY", 60000)) << b.output().constData();
    const std::string codeB = b.code();
    ASSERT_FALSE(codeB.empty()) << b.output().constData();

    // What the web service lists: B's printer, followed by A, and B's machine
    // (no Internet-side address in common: the road is the relay).
    web.script("/follow/printer",
               standin::WebReply::json(R"([{"id":4,"print_name":"Orlane Demo Printer",)"
                                       R"("print_code":"Orlane_Demo_Printer","print_mid":")" +
                                       extractBarField(codeB) + R"(","user":{"email":")" + kB +
                                       R"(","nick":"B","role_id":0}}])"));
    web.script("/user/mac_list/owner%40x.cn",
               standin::WebReply::json(R"([{"email":")" + kB + R"(","mac":")" + codeB +
                                       R"(","lan_ip":"127.0.0.1","wlan_ip":""}])"));

    // A: the program's core, the login window and the main window as the
    // program makes them.
    kit::setTrayFactory([](QObject* parent) { return new kit::RecordingTray(parent); });
    CoreSettings settings = CoreSettings::defaults();
    settings.peerPort = testpeer::freeUdpPort();
    // A machine of fixed addresses: nothing of this machine's network is probed.
    settings.identity = std::make_shared<IdentitySource>(logintest::fixedMachine());
    settings.peerServices = 0;
    auto core = std::make_unique<ProgramCore>(settings);
    core->start();
    testwin::SignedInWindows windows;
    ASSERT_NO_FATAL_FAILURE(testwin::signInThroughWindows(*core, kA, "pw", windows));
    auto& window = windows.window;
    auto& session = windows.session;

    // The sign-in brings the print page with B's printer in the box of
    // followed printers; its reload button asks again.
    auto* page = qobject_cast<UI_MainPagePrint*>(window->middle()->page(shell::kPrintPage));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    ASSERT_TRUE(waitUntil([&] { return onlyRow(page->box(printpages::kFollowedBox)) != nullptr; }, 20000));
    auto followedAsked = [&] {
        int n = 0;
        for (const auto& r : web.records()) n += r.path == "/follow/printer";
        return n;
    };
    const int asked = followedAsked();
    page->reloadButton()->slot_click_btn_loading();
    ASSERT_TRUE(waitUntil([&] { return followedAsked() > asked; }, 20000));

    // Each answer that concerns the page rebuilds the rows; a click on a
    // row that is being replaced is lost, so the click is repeated on the
    // current row until the choice is stored.
    const int chosen = UiDriverManager::kFollowedPrinter + 4;
    ASSERT_TRUE(waitUntil(
        [&] {
            ListPrint_ViewTable_RowItem* row = onlyRow(page->box(printpages::kFollowedBox));
            if (row && row->useButton()->isVisible()) {
                kittest::press(row->useButton());
                kittest::release(row->useButton());
            }
            return core->ui().getCurrentDormId() == chosen;
        },
        20000));
    ASSERT_TRUE(waitUntil(
        [&] {
            ListPrint_ViewTable_RowItem* row = onlyRow(page->box(printpages::kFollowedBox));
            return row && row->useButton()->isHidden();
        },
        5000))
        << "the chosen row shows its in-use mark";

    // The virtual printer's backend hands A a job of three pages.
    const int spoolFd = platform::openOwnSpoolDir();
    ASSERT_GE(spoolFd, 0);
    ::close(spoolFd);
    const QString spool = QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid()));
    const QString folder = spool + "000001abcdef";
    // Distinct noise on each page, so a page lost or swapped shows.
    testprint::writeNoisePages(folder, 3, 120, 90, 2463534242u);
    QTemporaryDir originals;
    for (int k = 1; k <= 3; ++k)
        QFile::copy(QString("%1/%2.bmp").arg(folder).arg(k), QString("%1/%2.bmp").arg(originals.path()).arg(k));
    platform::JobMessage m;
    m.pagePath = (folder + "/3.bmp").toStdString();
    m.documentName = "report.pdf";
    m.jobId = "5";
    m.owner = "reader";
    m.printer = "Orlane";
    m.copies = 1;
    m.devMode = platform::DevMode::make(1, 9, 1, 2, 1);
    ASSERT_TRUE(platform::sendLocalChannelMessage(::geteuid(), platform::buildJobMessage(m)));

    // B's printer gets exactly A's pages. A's side runs on this thread's event loop: it turns while B is read.
    ASSERT_TRUE(waitUntil([&] { return b.waitFor("PRINTED 3", 10); }, 60000))
        << "B: " << b.output().constData()
        << "\nA's print log: " << localToUtf8(readAll(DV_Stting().printerListLog).toStdString());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(readAll(QString("%1/1/%2.bmp").arg(printed.path()).arg(k)),
                  readAll(QString("%1/%2.bmp").arg(originals.path()).arg(k)))
            << k;
    // A's queue record names B as the one who accepted it.
    bool recorded = false;
    for (const auto& r : web.records())
        if (r.path == "/spool/add/") recorded = r.formValue("accept_email") == kB && r.formValue("page_num") == "3";
    EXPECT_TRUE(recorded);

    window.reset();
    session.reset();
    core->shutdown();
    core.reset();
    unsetenv("ORLANE_WEB_BASE");
    qunsetenv("ORLANE_RUNTIME_DIR");
    qunsetenv("ORLANE_LOCAL_MSG_PORT");
}

}  // namespace
