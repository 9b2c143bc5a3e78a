#pragma once
// The paper-source pop-up of the printer setting window: which tray of the
// printer each paper size is taken from when a received job is printed
// here. The trays are those the print layer reports for the printer (its
// PPD's InputSlot choices); the pairs live in the printer settings model.

#include "app/ui/kit/containers.h"
#include "app/ui/kit/tables.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class PrintSystem;
}

class My_button;
class QComboBox;
class QLabel;
class Ui_PrinterPaperSourceSetting;

class Ui_PrinterPaperSourceSetting_TableItem : public Father_Table_Row {
    Q_OBJECT
public:
    explicit Ui_PrinterPaperSourceSetting_TableItem(FatherTableHost* owner);
    void setPair(int paperType, int paperSource);
    int paperType() const { return type; }
    int paperSource() const { return source; }
    QLabel* typeLabel() const { return typeName; }
    QLabel* sourceLabel() const { return sourceName; }
    My_button* deleteButton() const { return remove; }

signals:
    void signal_clicked_btn_delete(int paperType);

public slots:
    void slot_btn_delete_clicked();

private:
    int type = 0;
    int source = 0;
    QLabel* typeName;
    QLabel* sourceName;
    My_button* remove;
};

class Ui_PrinterPaperSourceSetting_ViewTable : public FatherTableFastReload {
    Q_OBJECT
public:
    explicit Ui_PrinterPaperSourceSetting_ViewTable(Ui_PrinterPaperSourceSetting* popup);
    ~Ui_PrinterPaperSourceSetting_ViewTable() override;

protected:
    void fetchData(int arg) override;
    void rebuildRows() override;

private:
    Ui_PrinterPaperSourceSetting* popup;
    QMutex tableMutex;
};

class Ui_PrinterPaperSourceSetting : public Ui_BarWidgetFrame {
    Q_OBJECT
public:
    Ui_PrinterPaperSourceSetting(int width, int height, const QString& title, QWidget* parent = nullptr);

    // The print layer asked for the printers and their trays; the real one
    // (CUPS) unless a test sets another. Null restores the real one.
    using PrintSystemFactory = std::function<std::unique_ptr<platform::PrintSystem>()>;
    static void setPrintSystemFactory(PrintSystemFactory factory);

    // Lists the printer's trays when the name is new and the print layer
    // knows it; fills the paper sizes once; reloads the pairs.
    void setPrinter(const QString& printerName);
    void reloadTable();
    QString printerName() const { return printer; }
    QComboBox* paperTypeBox() const { return typeBox; }
    QComboBox* paperSourceBox() const { return sourceBox; }
    My_button* addButton() const { return add; }
    Ui_PrinterPaperSourceSetting_ViewTable* table() const { return view; }

public slots:
    void slot_save_paper_src();
    void slot_del_saved_paper_src(int paperType);

protected:
    void onOkClicked() override;

private:
    QString printer;
    QComboBox* typeBox;
    QComboBox* sourceBox;
    My_button* add;
    Ui_PrinterPaperSourceSetting_ViewTable* view;
};
