// OrlanePrint's command line, its install and uninstall against the fake
// print system, and the error box texts.

#include "printinstaller/installer.h"

#include "platform/printsystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace printinstaller;

// Each row pairs a command line with the whole request expected from it. Rows that end in no
// action still check every field, since the parser may have filled some before giving up:
// "INSTALL:/opt/x/" yields a folder but no action.
TEST(InstallerCommandLineTest, ActionsAndParameters) {
    struct Case {
        const char* text;
        InstallerAction action;
        // The two driver fields put back together with a "#" before each, so "INSTALL#a#b#1#Name"
        // gives "#a#b". The install puts this text after "netprinter" to form the driver name.
        const char* suffix;
        const char* display;
        // At most two ":" pieces after the name make the folder, which lets a drive letter
        // through: "C" and "/x/" rejoin as "C:/x/". In the "Name:with:C:/x/:ignored" row the two
        // pieces are "with" and "C", and the rest is dropped. Slashes come out as backslashes.
        const char* folder;
        // Only a field that reads as the number 1 means black-and-white. "1x" still counts as 1,
        // while "0", "2" and "word" all give colour.
        bool colour;
    } cases[] = {
        {"INSTALL#orlane#driver#1#Orlane网络打印机:C:/Program Files/App/", kActionInstall, "#orlane#driver",
         "Orlane网络打印机", "C:\\Program Files\\App\\", false},
        {"INSTALL#orlane#driver#2#Orlane网络打印机(彩色):/opt/orlane/", kActionInstall, "#orlane#driver",
         "Orlane网络打印机(彩色)", "\\opt\\orlane\\", true},
        {"INSTALL#orlane#driver#0#X", kActionInstall, "#orlane#driver", "X", "", true},
        {"INSTALL#orlane#driver#word#X", kActionInstall, "#orlane#driver", "X", "", true},
        {"INSTALL#orlane#driver#1x#X", kActionInstall, "#orlane#driver", "X", "", false},
        {"INSTALL#a#b#1#Name:with:C:/x/:ignored", kActionInstall, "#a#b", "Name", "with:C", false},
        {"UNINSTALL#a#b#1#netprinter", kActionInstall, "#a#b", "netprinter", "", false},
        {"UNINSTALL", kActionUninstall, "", "", "", false},
        {"UNINSTALL ", kActionNone, "", "", "", false},
        {"uninstall", kActionNone, "", "", "", false},
        {"INSTALL", kActionInstall, "", "", "", false},
        {"INSTALL:/opt/x/", kActionNone, "", "", "\\opt\\x\\", false},
        {"print SHOW_WINDOWS netprinter*doc", kActionShowWindows, "", "", "", false},
        {"REGISTER me", kActionRegister, "", "", "", false},
        {"x GETJOB", kActionGetJob, "", "", "", false},
        {"netprinter*My Doc.docx", kActionExport, "", "", "", false},
        {"", kActionNone, "", "", "", false},
    };
    for (const auto& c : cases) {
        // A new request for each row, so an expected empty field is the parser's result and not a
        // leftover of the row before.
        InstallRequest r;
        EXPECT_EQ(parseCommandLine(QByteArray(c.text), &r), c.action) << c.text;
        EXPECT_EQ(r.driverSuffix, QByteArray(c.suffix)) << c.text;
        EXPECT_EQ(r.displayName, QByteArray(c.display)) << c.text;
        EXPECT_EQ(r.sourceFolder, QByteArray(c.folder)) << c.text;
        EXPECT_EQ(r.isColour, c.colour) << c.text;
    }
    // A text over 259 bytes is refused rather than cut.
    InstallRequest r;
    // The limit is on a single piece, not on the whole command: the 14 bytes before the name bring
    // the accepted line below to 273 bytes.
    EXPECT_EQ(parseCommandLine("INSTALL#a#b#1#" + QByteArray(260, 'n'), &r), kActionNone);
    EXPECT_EQ(parseCommandLine("INSTALL#a#b#1#" + QByteArray(259, 'n'), &r), kActionInstall);
    // The number of pieces is the number of separators plus one, so an empty text is one empty
    // piece and a trailing "#" adds an empty last one.
    EXPECT_EQ(splitText("", '#').size(), 1u);
    EXPECT_EQ(splitText("a#", '#'), (std::vector<QByteArray>{"a", ""}));
}

// The text is the failed step, ",error:", the code, its description and a remedy. Codes 5 and 1722
// are compared in full, 2 and 126 by their beginning, and 1802 stands for codes without a
// description of their own.
TEST(InstallerCommandLineTest, ErrorBoxTexts) {
    const QString support = QStringLiteral("\n如仍无法解决，请联系Orlane客服或在用户群中求助。");
    EXPECT_EQ(installErrorText(QStringLiteral("AddPrinter failed"), 5),
              QStringLiteral("AddPrinter failed,error:5,拒绝访问;\n解决方法:关闭已经运行着的软件，然后找到桌面上的软件图标->右键->以管理员身份运行。") + support);
    EXPECT_EQ(installErrorText(QStringLiteral("AddPrinter failed"), 1722),
              QStringLiteral("AddPrinter failed,error:1722,RPC服务器不可用;\n解决方法:开始->控制面板->管理工具->服务，找到Print Spooler和Remote Procedure Call (RPC)服务点右键，属性->将启动类型设为自动并启用服务。") + support);
    EXPECT_TRUE(installErrorText(QStringLiteral("AddPrinterDriver failed"), 2)
                    .startsWith(QStringLiteral("AddPrinterDriver failed,error:2,系统找不到指定的文件;\n解决方法:如果是XP系统")));
    EXPECT_TRUE(installErrorText(QStringLiteral("AddPrinter failed"), 126)
                    .startsWith(QStringLiteral("AddPrinter failed,error:126,系统找不到指定的模块;")));
    EXPECT_EQ(installErrorText(QStringLiteral("AddPrinter failed"), 1802),
              QStringLiteral("AddPrinter failed,error:1802,其他错误;如果是win7,win8的话找到桌面上的软件图标->右键->以管理员身份运行，看看有没有用。") + support);
}

namespace {

// An installer environment with recorded effects. The environment holds a pointer to `print` and
// callbacks that capture `this`, so an object of this type must stay where it was built and not be
// copied or moved.
struct FakeEnv {
    platform::FakePrintSystem print;
    InstallerEnv env;
    QStringList boxes;
    QList<QByteArray> answers;
    // A private copy of the templates, so that a test can delete one without touching the build
    // folder other tests read.
    QTemporaryDir programDir;

    FakeEnv() {
        QDir().mkpath(programDir.path() + QStringLiteral("/ppd"));
        for (const char* n : {"orlane-mono.ppd", "orlane-colour.ppd"})
            QFile::copy(qEnvironmentVariable("ORLANE_TEST_BIN") + QStringLiteral("/ppd/") + QLatin1String(n),
                        programDir.path() + QStringLiteral("/ppd/") + QLatin1String(n));
        env.print = &print;
        env.programDir = programDir.path();
        // Title and text are joined with "|", so one comparison such as "Notice|..." checks both.
        env.showBox = [this](const QString& title, const QString& text) { boxes << title + QLatin1Char('|') + text; };
        env.sendAnswer = [this](const QByteArray& a) {
            answers << a;
            return true;
        };
    }
};

}  // namespace

// The steps build on one another in a single fake print system: two installs, a name clash, an
// uninstall that leaves one queue, the refusals, a missing template and finally an existing
// "netprinter". Moving a step changes the queue counts that later ones expect.
TEST(InstallerFakeTest, InstallColourUninstallAndEachMappedFailure) {
    FakeEnv f;
    runCommandLine("INSTALL#orlane#driver#1#Orlane网络打印机:/opt/x/", f.env);
    ASSERT_EQ(f.print.queues.size(), 1u);
    EXPECT_EQ(f.print.queues[0].name, QStringLiteral("Orlane网络打印机"));
    EXPECT_EQ(f.print.queues[0].makeAndModel, QStringLiteral("netprinter#orlane#driver"));
    // The number in the command reaches the queue unchanged: 1 for black-and-white, 2 for colour.
    EXPECT_EQ(f.print.queues[0].colour, 1);
    EXPECT_TRUE(f.print.queues[0].isDefault);
    runCommandLine("INSTALL#orlane#driver#2#Orlane网络打印机(彩色):/opt/x/", f.env);
    ASSERT_EQ(f.print.queues.size(), 2u);
    // Installing the colour printer must leave the first queue's setting alone.
    EXPECT_EQ(f.print.queues[0].colour, 1);
    EXPECT_EQ(f.print.queues[1].colour, 2);
    EXPECT_EQ(f.answers, (QList<QByteArray>{"netprinter#1", "netprinter#1"}));
    EXPECT_TRUE(f.boxes.isEmpty());

    // The same display name again: taken, box and 2.
    runCommandLine("INSTALL#orlane#driver#1#Orlane网络打印机:/opt/x/", f.env);
    EXPECT_EQ(f.answers.last(), QByteArray("netprinter#2"));
    EXPECT_EQ(f.boxes.last(), QStringLiteral("Notice|") + installErrorText(QStringLiteral("AddPrinter failed"), 1802));

    // A foreign queue survives uninstall.
    f.print.queues.push_back(platform::PrintDestination{QStringLiteral("office"), QStringLiteral("office"),
                                                        QStringLiteral("netprinter lookalike"), QStringLiteral("ipp://x/"), 1, false});
    // The foreign queue's driver starts with "netprinter" but has no "#" after it, so matching on
    // the bare word would remove it along with the two virtual printers.
    runCommandLine("UNINSTALL", f.env);
    ASSERT_EQ(f.print.queues.size(), 1u);
    EXPECT_EQ(f.print.queues[0].name, QStringLiteral("office"));

    // The first three fields are what the fake print system does, and `code` is the number the box
    // must show. Both authorisation statuses become 5 and an unreachable server becomes 1722,
    // while a status without a mapping, such as 0x0500, is shown as its own decimal value, 1280.
    struct Failure {
        int ipp;
        bool unreachable;
        QString message;
        int code;
    } failures[] = {
        {0x0401, false, QStringLiteral("Forbidden"), 5},
        {0x0403, false, QStringLiteral("Not authorized"), 5},
        {0x0404, false, QStringLiteral("Bad device-uri scheme \"orlane\"."), 126},
        {0, true, QString(), 1722},
        {0x0500, false, QStringLiteral("Internal error"), 0x0500},
    };
    for (const auto& fl : failures) {
        // Emptied per row, so that the size check below counts only this row's box.
        f.boxes.clear();
        f.print.refuseNext = fl.ipp;
        f.print.unreachable = fl.unreachable;
        f.print.refuseMessage = fl.message;
        // The name must not belong to an existing queue, or the clash would report 1802 in place
        // of the row's code. Two rows share "Name 5", which does no harm because a refused install
        // leaves no queue behind.
        runCommandLine("INSTALL#orlane#driver#1#Name " + QByteArray::number(fl.code) + ":/x/", f.env);
        EXPECT_EQ(f.answers.last(), QByteArray("netprinter#2")) << fl.code;
        ASSERT_EQ(f.boxes.size(), 1) << fl.code;
        EXPECT_EQ(f.boxes[0], QStringLiteral("Notice|") + installErrorText(QStringLiteral("AddPrinter failed"), fl.code));
        f.print.unreachable = false;
        f.print.refuseNext = 0;
    }

    // A missing template is the driver step's failure, and no queue is tried.
    QFile::remove(f.programDir.path() + QStringLiteral("/ppd/orlane-colour.ppd"));
    const auto before = f.print.queues.size();
    f.boxes.clear();
    runCommandLine("INSTALL#orlane#driver#2#Colour:/x/", f.env);
    EXPECT_EQ(f.print.queues.size(), before);
    EXPECT_EQ(f.answers.last(), QByteArray("netprinter#2"));
    EXPECT_EQ(f.boxes, QStringList{QStringLiteral("Notice|") + installErrorText(QStringLiteral("AddPrinterDriver failed"), 2)});

    // An existing "netprinter" makes install a no-op without an answer.
    f.print.queues.push_back(platform::PrintDestination{QStringLiteral("netprinter"), QString(), QString(), QString(), 1, false});
    // "Another" is a free name, so it is the queue called "netprinter" that stops the install. A
    // name clash would have added a "netprinter#2" answer and changed this count.
    const int answers = f.answers.size();
    runCommandLine("INSTALL#orlane#driver#1#Another:/x/", f.env);
    EXPECT_EQ(f.answers.size(), answers);
}

TEST(InstallerFakeTest, LegalQueueNames) {
    EXPECT_EQ(platform::legalQueueName(QStringLiteral("Orlane网络打印机(彩色)")), QStringLiteral("Orlane网络打印机(彩色)"));
    // Nine characters are replaced one for one: slash, "#", blank, backslash, "?", both quotes,
    // "@" and tab. The name keeps its length, and neighbouring replacements are not merged.
    EXPECT_EQ(platform::legalQueueName(QStringLiteral("a/b#c d\\e?f'g\"h@i\tj")), QStringLiteral("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(platform::legalQueueName(QString()), QStringLiteral("netprinter"));
    const QString longName = QString(60, QChar(0x6587));  // 180 bytes of UTF-8
    const QString cut = platform::legalQueueName(longName);
    // A 43rd character would make 129 bytes.
    EXPECT_EQ(cut, QString(42, QChar(0x6587)));  // 126 bytes: whole characters only
}

TEST(InstallerProgramTest, CommandLineActionsNeedNoDisplay) {
    // Run from a terminal or a script with no window system, the program
    // must do its action and end normally instead of aborting in Qt's GUI
    // start-up; its CUPS is a socket that does not exist, so nothing real
    // is removed, and a failure goes to standard error.
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: an inherited "offscreen" would let the GUI start without a display
    // and hide the abort this test looks for.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("CUPS_SERVER"), dir.path() + QStringLiteral("/no-cupsd.sock"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    for (const QString& action : {QStringLiteral("UNINSTALL"), QStringLiteral("INSTALL#orlane#driver#1#Orlane网络打印机:/x/")}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QString::fromLocal8Bit(qgetenv("ORLANE_TEST_BIN")) + QStringLiteral("/OrlanePrint"), {action});
        // Also false when the program could not be started at all.
        ASSERT_TRUE(program.waitForFinished(30000)) << action.toStdString();
        // Checked before the exit code, which means nothing after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << action.toStdString();
        // The exit code is 0 even though the print server cannot be reached, so a caller cannot
        // tell a failed action from it.
        EXPECT_EQ(program.exitCode(), 0) << action.toStdString() << ": " << program.readAllStandardError().toStdString();
    }
}
