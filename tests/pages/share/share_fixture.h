#pragma once
// The pages of sharing against the stand-in web service: a signed-in user
// (machine "MYMID"), a UI driver with its request queue, the queue rows of
// the share, white-list add and remove requests served by the real models,
// the local printers from a list the test sets, and message boxes recorded.

#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/follow_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/myprinter_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/share/share_common.h"
#include "model_fixture.h"
#include "wait_until.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

using testutil::waitUntil;

inline PrinterSettingRecord localPrinter(const char* name, const char* driver, int colour, bool shared) {
    PrinterSettingRecord r;
    r.setPrinterName(utf8ToLocal(name));
    r.setDriverName(utf8ToLocal(driver));
    r.setColour(colour);
    r.setShareState(shared ? PrinterSettingRecord::kSharedPersonally : 1);
    return r;
}

class SharePagesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        queue = std::make_unique<AllDataDriverManager>();
        ui = std::make_unique<UiDriverManager>();
        ui->setQueue(queue.get());
        sharepages::installWindowFactories(*ui);
        using Answer = AllDataDriverManager::Answer;
        // What the models answer to these requests; every failure of a
        // white-list change is answered, so the window's waiting ends.
        queue->setJob(70, {[](const DataDriverArgs& a) {
                               const QString email = a.value(QStringLiteral("email"));
                               return !email.isEmpty() && Follow_DataDriver::instance()->addWhite(email) &&
                                      Follow_DataDriver::instance()->refreshWhiteList();
                           },
                           Answer::Always});
        queue->setJob(71, {[](const DataDriverArgs& a) {
                               return Follow_DataDriver::instance()->deleteWhite(a.value(QStringLiteral("id")).toInt()) &&
                                      Follow_DataDriver::instance()->refreshWhiteList();
                           },
                           Answer::Always});
        queue->setJob(80, {[](const DataDriverArgs& a) {
                               return !a.isEmpty() && MyPrinter_DataDriver::instance()->addMyPrinter(a, true);
                           },
                           Answer::WhenOk});
        queue->setJob(81, {[](const DataDriverArgs& a) {
                               return !a.isEmpty() && MyPrinter_DataDriver::instance()->removeMyPrinter(a);
                           },
                           Answer::WhenOk});
        localprinters::installShareStateLister([this](QList<PrinterSettingRecord>& out) { out = printers; });
        kit::setMessageBoxHandler([this](const kit::BoxRequest& r) {
            boxes.push_back(r);
            return QMessageBox::Ok;
        });
        Follow_DataDriver::instance()->clear();
    }
    void TearDown() override {
        kit::setMessageBoxHandler(nullptr);
        localprinters::installShareStateLister(nullptr);
        ui.reset();
        queue.reset();
        ModelTest::TearDown();
    }
    // Runs every waiting request to its end, one after another, answers
    // included; a job that waits for the service ends on a later pass of the
    // event loop.
    void runQueue() {
        ASSERT_TRUE(testutil::waitUntil([&] {
            if (!queue->isBusy()) queue->processRequest();
            return queue->queuedIds().empty() && !queue->isBusy();
        }));
    }

    std::unique_ptr<AllDataDriverManager> queue;
    std::unique_ptr<UiDriverManager> ui;
    QList<PrinterSettingRecord> printers;
    std::vector<kit::BoxRequest> boxes;
};
