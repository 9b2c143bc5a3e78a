// The group-printer installer's command and its queue, on the fake print
// system (the real one is run against a private cupsd by the local-printers
// test).

#include "dvprinter.h"

#include "platform/printsystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString bin() { return qEnvironmentVariable("ORLANE_TEST_BIN"); }

}  // namespace

TEST(DvPrinterCommand, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* email;
        const char* code;
        bool colour;
        const char* name;
    } cases[] = {
        {"INSTALL#o@x.cn%#HP_LJ#2#三楼 打印机:/opt/orlane/", true, "o@x.cn", "HP_LJ", true, "三楼 打印机"},
        {"INSTALL#o@x.cn%#HP_LJ#1#A:", true, "o@x.cn", "HP_LJ", false, "A"},
        {"INSTALL#o%x@x.cn%#C#0#A:/a:b/", true, "o%x@x.cn", "C", false, "A"},  // the folder may hold ":"
        {"INSTALL#o@x.cn#HP_LJ#2#A:/opt/", false, "", "", false, ""},          // no "%" after the e-mail
        {"INSTALL#o@x.cn%#HP#LJ#2#A:/opt/", false, "", "", false, ""},         // "#" in the code
        {"INSTALL#o@x.cn%#HP_LJ#2#A/opt/", false, "", "", false, ""},          // no ":"
        {"INSTALL#o@x.cn%#HP_LJ#2#:/opt/", false, "", "", false, ""},          // empty name
        {"INSTALL#o@x.cn%#HP_LJ#two#A:/opt/", false, "", "", false, ""},       // colour not a number
        {"INSTALL#o\"@x.cn%#HP_LJ#2#A:/opt/", false, "", "", false, ""},       // quote: breaks the PPD
        {"INSTALL#o@x.cn%#HP LJ#2#A:/opt/", false, "", "", false, ""},         // blank in the code
        {"INSTALL#%#HP_LJ#2#A:/opt/", false, "", "", false, ""},               // empty e-mail
        {"INSTALL#o@x.cn%#HP_LJ#2#A\nB:/opt/", false, "", "", false, ""},      // control character
        {"INSTALL#o@x.cn%#\xc3\xa9#2#A:/opt/", false, "", "", false, ""},     // not ASCII in the code
        {"UNINSTALL#o@x.cn%#HP_LJ#2#A:/opt/", false, "", "", false, ""},
    };
    for (const Case& c : cases) {
        dvprinter::GroupPrinterRequest r;
        ASSERT_EQ(dvprinter::parseCommand(QByteArray(c.text), &r), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r.ownerEmail, QByteArray(c.email)) << c.text;
        EXPECT_EQ(r.code, QByteArray(c.code)) << c.text;
        EXPECT_EQ(r.colour, c.colour) << c.text;
        EXPECT_EQ(r.name, QString::fromUtf8(c.name)) << c.text;
    }
    dvprinter::GroupPrinterRequest r;
    const QByteArray tooLong = "INSTALL#" + QByteArray(250, 'e') + "%#C#1#A:/";
    EXPECT_FALSE(dvprinter::parseCommand(tooLong, &r));  // the driver name must fit a PPD string
}

TEST(DvPrinterInstall, MakesOneQueueOfTheVirtualPrinterPerGroupPrinter) {
    ASSERT_TRUE(QFile::exists(bin() + "/ppd/orlane-colour.ppd"));
    platform::FakePrintSystem print;
    platform::PrintDestination office;
    office.name = "三楼_打印机";  // another printer already has the name
    office.makeAndModel = "Office";
    print.queues.push_back(office);
    dvprinter::GroupPrinterRequest r;
    ASSERT_TRUE(dvprinter::parseCommand("INSTALL#o@x.cn%#HP_LJ#2#三楼 打印机:/elsewhere/", &r));
    QString message;
    ASSERT_EQ(dvprinter::install(r, print, bin(), &message), dvprinter::kInstalled) << message.toStdString();
    ASSERT_EQ(print.queues.size(), 2u);
    const auto& q = print.queues[1];
    EXPECT_EQ(q.name, QString::fromUtf8("三楼_打印机_2"));
    EXPECT_EQ(q.displayName, QString::fromUtf8("三楼 打印机"));
    EXPECT_EQ(q.makeAndModel, "HNprinter#o@x.cn%#HP_LJ");
    EXPECT_EQ(q.deviceUri, "orlane:/");
    EXPECT_EQ(q.colour, 2);

    // Installed already: nothing more.
    ASSERT_EQ(dvprinter::install(r, print, bin(), &message), dvprinter::kAlreadyInstalled);
    EXPECT_EQ(print.queues.size(), 2u);

    // Templates come from the program's folder only; a refusal is reported.
    r.code = "OTHER";
    EXPECT_EQ(dvprinter::install(r, print, QDir::tempPath() + "/no-such-folder", &message), dvprinter::kTemplateMissing);
    print.refuseNext = 0x0401;
    EXPECT_EQ(dvprinter::install(r, print, bin(), &message), dvprinter::kRefused);
    EXPECT_EQ(print.queues.size(), 2u);
}
