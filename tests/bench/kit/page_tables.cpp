// The pages' own tables for kit_table_bench: each shown as the program shows
// it, with as many rows as the kit's table, reloaded with new items each
// time (the last row tells when the rebuild has bound them).
#include "page_tables.h"

#include "app/core/textconv.h"
#include "app/data/area_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/printersetting_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/print/search_window.h"
#include "app/ui/pages/share/joinsetup_page.h"
#include "app/ui/pages/share/paper_source_setting.h"
#include "app/ui/pages/share/share_rights_window.h"

#include "app/ui/kit/text_controls.h"

#include <QLabel>
#include <QScrollArea>

#include <memory>

namespace {

// The reload number in the text tells new rows from reused ones: tagged("nick", 4, 2) is "nick
// 4/2".
QString tagged(const char* what, int i, int rep) { return QStringLiteral("%1 %2/%3").arg(what).arg(i).arg(rep); }

// The last row of a table, as its row class, once the table has `rows` rows.
template <class R, class T>
R* lastRow(T* table, int rows) {
    // Null while the table still has another number of rows or its last row is of another class,
    // which shown() takes as not ready yet. rows must be at least 1, since last() needs a list
    // that is not empty.
    const QList<QWidget*> list = table->rowList();
    return list.size() == rows ? qobject_cast<R*>(list.last()) : nullptr;
}

class ListPrintBench : public PageTableBench {
public:
    explicit ListPrintBench(int rows) : rows(rows) {
        box = new ListPrinterBox(nullptr, printpages::kFollowedBox);
        // The page scrolls its boxes, whose tables are as tall as their rows.
        area.setWidgetResizable(true);
        // The scroll area takes ownership of the box, so box is a plain pointer and is not deleted
        // here.
        area.setWidget(box);
        area.resize(480, 600);
        area.show();
        box->setArgs({{QStringLiteral("_id"), QString::number(printpages::kFollowedBox)}});
    }
    const char* name() const override { return "print page printers"; }
    void feed(int rep) override {
        QList<PrinterInfo_Model> list;
        for (int i = 0; i < rows; ++i) {
            PrinterInfo_Model p;
            p.id = i + 1;
            p.printer.name = toLocal(tagged("printer", i, rep));
            p.printer.mid = "MID";
            p.owner.email = QStringLiteral("o%1@x.cn").arg(i);
            p.owner.nick = QStringLiteral("owner");
            list.append(p);
        }
        // Only the model changes here; the box is asked to take it up in reload(), which is the
        // part that is timed.
        Follow_DataDriver::instance()->setFollowedPrinters(list);
    }
    void reload() override { box->reload(); }
    bool shown(int rep) const override {
        auto* row = lastRow<ListPrint_ViewTable_RowItem>(box->table(), rows);
        // The label's text has markup after the name, so it is searched and not compared. The
        // slash and the < enclose the number: "/2<" is not found in "/12<".
        return row && row->titleLabel()->text().contains(QStringLiteral("/%1<").arg(rep));
    }

private:
    // Declared before area, so it is there when the constructor makes the box and is destroyed
    // after the area has deleted it.
    UiDriverManager ui;
    int rows;
    QScrollArea area;
    ListPrinterBox* box;
};

class SearchBench : public PageTableBench {
public:
    explicit SearchBench(int rows) : rows(rows) { window.show(); }
    const char* name() const override { return "operator search results"; }
    void feed(int rep) override {
        QList<OperatorSearchResult> list;
        // The last field alternates between two values, so rows of both kinds are built.
        for (int i = 0; i < rows; ++i) list.append({QStringLiteral("s%1@x.cn").arg(i), tagged("nick", i, rep), i % 2 ? 4 : 0});
        Area_DataDriver::instance()->setSearchResult(list);
    }
    void reload() override { window.resultTable()->reload(0); }
    bool shown(int rep) const override {
        auto* row = lastRow<OL_SearchOperatorWindow_ViewTableItem>(window.resultTable(), rows);
        // Rows count from 0: with 5000 rows, reload 3 is shown once the last nick is "nick
        // 4999/3".
        return row && row->result().nick == tagged("nick", rows - 1, rep);
    }

private:
    int rows;
    OL_SearchOperatorWindow window;
};

class MyPrintersBench : public PageTableBench {
public:
    explicit MyPrintersBench(int rows) : rows(rows) {
        // The box gets its queues through this function, which copies out whatever feed() last put
        // into printers. It holds this, so the destructor has to take it out again before the
        // members go.
        localprinters::installShareStateLister([this](QList<PrinterSettingRecord>& out) { out = printers; });
        box.resize(600, 400);
        box.show();
    }
    ~MyPrintersBench() override { localprinters::installShareStateLister(nullptr); }
    const char* name() const override { return "my printers"; }
    void feed(int rep) override {
        // printers is a member that lives across reloads, so without this each feed would add
        // another set of rows and lastRow would never find the expected count.
        printers.clear();
        for (int i = 0; i < rows; ++i) {
            PrinterSettingRecord r;
            r.setPrinterName(toLocal(tagged("queue", i, rep)));
            r.setDriverName("Driver");
            r.setShareState(i % 2 ? PrinterSettingRecord::kSharedPersonally : 1);
            printers.append(r);
        }
    }
    void reload() override { box.reloadTable(); }
    bool shown(int rep) const override {
        auto* row = lastRow<MyPrinterBox_RowItem>(box.table(), rows);
        return row && row->nameLabel()->text() == tagged("queue", rows - 1, rep);
    }

private:
    int rows;
    QList<PrinterSettingRecord> printers;
    MyPrinterBox box;
};

class PaperSourcesBench : public PageTableBench {
public:
    explicit PaperSourcesBench(int rows) : rows(rows), popup(250, 350, QStringLiteral("设置纸张来源：")) {
        popup.show();
    }
    const char* name() const override { return "paper sources"; }
    void feed(int rep) override {
        // One pair per paper size; no local store is open here, so the
        // pairs stay in the model.
        for (int i = 0; i < rows; ++i) PrinterSetting_DataDriver::instance()->savePaperSource(i, rep);
    }
    void reload() override { popup.table()->reload(0); }
    bool shown(int rep) const override {
        auto* row = lastRow<Ui_PrinterPaperSourceSetting_TableItem>(popup.table(), rows);
        return row && row->paperSource() == rep;
    }

private:
    int rows;
    Ui_PrinterPaperSourceSetting popup;
};

class WhiteListBench : public PageTableBench {
public:
    explicit WhiteListBench(int rows) : rows(rows), window(280, 350) { window.show(); }
    const char* name() const override { return "share rights white list"; }
    void feed(int rep) override {
        QList<WhiteListEntry> list;
        // Ids and addresses stay the same from one reload to the next; only the nick carries the
        // reload number, and shown() looks at that.
        for (int i = 0; i < rows; ++i) list.append({i + 1, QStringLiteral("w%1@x.cn").arg(i), tagged("nick", i, rep), 0});
        Follow_DataDriver::instance()->setWhiteList(list);
    }
    void reload() override { window.table()->reload(0); }
    bool shown(int rep) const override {
        auto* row = lastRow<OL_SetSharePowerWindow_ViewTableItem>(window.table(), rows);
        return row && row->nameLabel()->text() == tagged("nick", rows - 1, rep);
    }

private:
    int rows;
    OL_SetSharePowerWindow window;
};

}  // namespace

// Needs a running QApplication, as the constructors make and show their windows. All five are
// therefore open together for as long as the caller keeps the vector. Their order here is the
// order in which the caller times and prints them.
std::vector<std::unique_ptr<PageTableBench>> makePageTableBenches(int rows) {
    std::vector<std::unique_ptr<PageTableBench>> out;
    out.emplace_back(new ListPrintBench(rows));
    out.emplace_back(new SearchBench(rows));
    out.emplace_back(new MyPrintersBench(rows));
    out.emplace_back(new PaperSourcesBench(rows));
    out.emplace_back(new WhiteListBench(rows));
    return out;
}
