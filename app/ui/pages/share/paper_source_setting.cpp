/*
 * Builds the pop-up in which a user ties paper types to paper sources, with one row for each saved
 * pair. The pairs live in PrinterSetting_DataDriver: add and delete write there first, and the
 * table is then rebuilt from it, so the rows are only a view. setPrinter fills the two boxes and
 * has to run before the add button has ids to save; it asks a platform::PrintSystem for the
 * printer's sources. A click on a row's delete button travels as a signal with the paper type to
 * the pop-up, which deletes the pair and reloads.
 */
#include "app/ui/pages/share/paper_source_setting.h"

#include "app/core/widgetutil.h"
#include "app/data/printersetting_datadriver.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/pages/share/share_common.h"
#include "platform/printsystem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>

#include <mutex>

namespace {

// Guards g_factory, which setPrintSystemFactory writes and makePrintSystem reads.
std::mutex g_factoryMutex;
Ui_PrinterPaperSourceSetting::PrintSystemFactory g_factory;

// Copies the factory under the lock and calls the copy after the lock is released. Calling it
// inside would hold g_factoryMutex for as long as the factory runs, and a factory that itself
// called setPrintSystemFactory would lock the non-recursive mutex twice. With no factory set, the
// CUPS system is used.
std::unique_ptr<platform::PrintSystem> makePrintSystem() {
    Ui_PrinterPaperSourceSetting::PrintSystemFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    return factory ? factory() : platform::makeCupsPrintSystem();
}

const char kComboSheet[] =
    "QComboBox{background-color: rgb(255,255,255);color: rgb(0,0,0);border:1px solid lightgray;border-radius:3px;}"
    "QComboBox::drop-down{width: 20px;border-left:1px solid lightgray;}"
    "QComboBox::down-arrow {image: url(:images/OL/printer_setting/icon_drop_down.png);}";

}  // namespace

// --- row ---------------------------------------------------------------------------------------

Ui_PrinterPaperSourceSetting_TableItem::Ui_PrinterPaperSourceSetting_TableItem(FatherTableHost* owner)
    : Father_Table_Row(owner) {
    sharepages::initArt();
    setFixedHeight(24);
    typeName = new QLabel(this);
    auto* arrow = new QLabel(QStringLiteral("--->"), this);
    sourceName = new QLabel(this);
    for (QLabel* l : {typeName, arrow, sourceName}) l->setStyleSheet(QStringLiteral("color:rgb(58,58,58);"));
    remove = new My_button(1, this);
    remove->setImage(QStringLiteral(":images/control_common/icon_delete_2.png"));
    remove->setToolTipText(QStringLiteral("删除此项对应关系"));
    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->setColumnMinimumWidth(0, 40);
    grid->setColumnMinimumWidth(1, 40);
    grid->setColumnMinimumWidth(2, 100);
    grid->addWidget(typeName, 0, 0);
    grid->addWidget(arrow, 0, 1);
    grid->addWidget(sourceName, 0, 2);
    grid->addWidget(remove, 0, 3);
    grid->setColumnStretch(3, 1);
    connect(remove, &My_button::clicked, this, &Ui_PrinterPaperSourceSetting_TableItem::slot_btn_delete_clicked);
}

// Runs for new and reused rows alike, so it must overwrite everything that depends on the pair.
// The type id is kept beside its text because the delete signal sends the id, not the name.
void Ui_PrinterPaperSourceSetting_TableItem::setPair(int paperType, int paperSource) {
    type = paperType;
    source = paperSource;
    PrinterSetting_DataDriver* settings = PrinterSetting_DataDriver::instance();
    typeName->setText(settings->paperNameById(paperType));
    sourceName->setText(settings->paperSourceName(paperSource));
}

void Ui_PrinterPaperSourceSetting_TableItem::slot_btn_delete_clicked() { emit signal_clicked_btn_delete(type); }

// --- table -------------------------------------------------------------------------------------

Ui_PrinterPaperSourceSetting_ViewTable::Ui_PrinterPaperSourceSetting_ViewTable(Ui_PrinterPaperSourceSetting* popup)
    : FatherTableFastReload(nullptr), popup(popup) {}

// Stops fetching while this class's overrides are still in place; once the base destructor runs, a
// virtual call no longer reaches them.
Ui_PrinterPaperSourceSetting_ViewTable::~Ui_PrinterPaperSourceSetting_ViewTable() { stopFetching(); }

// The argument is ignored because rebuildRows reads the whole map in one pass.
void Ui_PrinterPaperSourceSetting_ViewTable::fetchData(int) { requestRebuild(); }

// Rows given up by recycleRows are taken back through reuseRow, and a new one is made only when
// that returns null: with three rows to reuse and four pairs, one row is created. QMap iterates by
// ascending key, so pairs are visited in order of paper type id.
void Ui_PrinterPaperSourceSetting_ViewTable::rebuildRows() {
    recycleRows();
    QMap<int, int> pairs;
    PrinterSetting_DataDriver::instance()->getPaperSources(pairs);
    if (!pairs.isEmpty()) {
        QMutexLocker lock(&tableMutex);
        for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
            // Connected once, when made; the row sends the pair it shows.
            auto* row = reuseRow<Ui_PrinterPaperSourceSetting_TableItem>();
            if (!row) {
                row = new Ui_PrinterPaperSourceSetting_TableItem(this);
                appendRow(row);
                connect(row, &Ui_PrinterPaperSourceSetting_TableItem::signal_clicked_btn_delete, popup,
                        &Ui_PrinterPaperSourceSetting::slot_del_saved_paper_src);
            }
            row->setPair(it.key(), it.value());
        }
    }
    // Also reached when no pairs are stored, and placed after the loop so that new rows are
    // appended before the tail.
    addTailWidget();
}

// --- pop-up ------------------------------------------------------------------------------------

void Ui_PrinterPaperSourceSetting::setPrintSystemFactory(PrintSystemFactory factory) {
    // Takes effect from the next makePrintSystem call; a system already created stays as it is.
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

Ui_PrinterPaperSourceSetting::Ui_PrinterPaperSourceSetting(int width, int height, const QString& title,
                                                           QWidget* parent)
    : Ui_BarWidgetFrame(width, height, title, parent) {
    sharepages::initArt();
    auto* content = new QWidget(this);
    content->setAutoFillBackground(true);
    setWidgetBackgroundColor(content, 255, 255, 255, 0);

    auto* typeCaption = new QLabel(QStringLiteral("纸张型号:"), content);
    auto* sourceCaption = new QLabel(QStringLiteral("纸张来源(纸盒):"), content);
    typeBox = new QComboBox(content);
    typeBox->setFixedSize(60, 20);
    typeBox->setStyleSheet(QLatin1String(kComboSheet));
    sourceBox = new QComboBox(content);
    sourceBox->setFixedSize(120, 20);
    sourceBox->setStyleSheet(QLatin1String(kComboSheet));
    add = new My_button(1, content);
    add->setImage(QStringLiteral(":images/control_common/icon_add_2.png"));
    add->setToolTipText(QStringLiteral("添加对应关系"));
    auto* line = new QLabel(content);
    line->setFixedSize(width - 4, 1);
    line->setAutoFillBackground(true);
    setWidgetBackgroundColor(line, 168, 168, 168, 0);
    // The argument is the receiver of the rows' delete signal, not a parent. The table's base gets
    // nullptr, and adding the table to the grid below makes it a child of content.
    view = new Ui_PrinterPaperSourceSetting_ViewTable(this);

    auto* grid = new QGridLayout(content);
    zeroGridLayoutMargins(grid);
    grid->setRowMinimumHeight(0, 20);
    grid->addWidget(typeCaption, 0, 0, Qt::AlignCenter);
    grid->addWidget(sourceCaption, 0, 1, Qt::AlignCenter);
    grid->setRowMinimumHeight(1, 25);
    grid->addWidget(typeBox, 1, 0, Qt::AlignCenter);
    grid->addWidget(sourceBox, 1, 1, Qt::AlignCenter);
    grid->addWidget(add, 1, 2, Qt::AlignCenter);
    grid->addWidget(line, 2, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(view, 3, 0, 1, 3);
    // Gives spare height to the table, so the captions and boxes stay at the top.
    grid->setRowStretch(3, 1);
    setContentWidget(content);
    setOkButtonHidden(true);
    connect(add, &My_button::clicked, this, &Ui_PrinterPaperSourceSetting::slot_save_paper_src);
}

// Sources are queried only when the name differs from the last accepted one. A name missing from
// the destinations leaves printer and sourceBox untouched, so the next call with it asks again.
void Ui_PrinterPaperSourceSetting::setPrinter(const QString& printerName) {
    if (printerName != printer) {
        std::unique_ptr<platform::PrintSystem> system = makePrintSystem();
        bool known = false;
        for (const platform::PrintDestination& d : system->destinations())
            if (d.name == printerName) known = true;
        if (known) {
            sourceBox->clear();
            printer = printerName;
            PrinterSetting_DataDriver* settings = PrinterSetting_DataDriver::instance();
            // Each item carries its id as user data, which slot_save_paper_src reads back. The
            // text comes from the same lookup as in setPair, so box and table name a source alike.
            for (const platform::NumberedPaperSource& s : platform::numberPaperSources(system->paperSources(printerName)))
                sourceBox->addItem(settings->paperSourceName(s.id), s.id);
        }
    }
    // Paper names do not depend on the printer, so they are loaded once and the user's choice
    // survives later calls.
    if (typeBox->count() == 0) {
        const QMap<int, QString>& names = PrinterSetting_DataDriver::instance()->paperNames();
        for (auto it = names.constBegin(); it != names.constEnd(); ++it) typeBox->addItem(it.value(), it.key());
    }
    reloadTable();
}

void Ui_PrinterPaperSourceSetting::reloadTable() { view->reload(0); }

void Ui_PrinterPaperSourceSetting::slot_save_paper_src() {
    const int type = typeBox->currentData().toInt();
    // With nothing selected the index is -1 and source 0 is saved.
    const int source = sourceBox->currentIndex() < 0 ? 0 : sourceBox->currentData().toInt();
    PrinterSetting_DataDriver::instance()->savePaperSource(type, source);
    reloadTable();
}

// The paper type alone identifies the pair, as the map holds one source per type.
void Ui_PrinterPaperSourceSetting::slot_del_saved_paper_src(int paperType) {
    PrinterSetting_DataDriver::instance()->deletePaperSource(paperType);
    reloadTable();
}

// Nothing is left to do here: add and delete write at once, and the constructor hides the OK
// button.
void Ui_PrinterPaperSourceSetting::onOkClicked() {}
