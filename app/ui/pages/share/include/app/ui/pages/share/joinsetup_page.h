#pragma once
// The join and set-up page (page 2 of the main window): the box of this
// computer's printers, each of which the user shares or stops sharing, with
// the buttons to the share rights window and the printer setting window.

#include "app/core/records/printer_setting_record.h"
#include "app/driver/views.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/tables.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QWidget>

class GN_QLabel;
class MyButtonAlphaBack;
class MyPrinterBox;
class QTimer;
class My_button;
class QLabel;

// The invitation to become a campus operator; made hidden, never shown.
class PageItemBox_JoinSetup2 : public C_FoldBoxContainer {
    Q_OBJECT
public:
    explicit PageItemBox_JoinSetup2(QWidget* parent = nullptr);

protected:
    void onFold(bool folded) override;
};

class MyPrinterBox_RowItem : public Father_Table_Row {
    Q_OBJECT
public:
    explicit MyPrinterBox_RowItem(FatherTableHost* owner);

    void setPrinter(const PrinterSettingRecord& printer);
    void setShared(bool shared);
    PrinterSettingRecord printer() const { return record; }

    GN_QLabel* nameLabel() const { return name; }
    My_button* addShareButton() const { return addShare; }
    My_button* deleteShareButton() const { return deleteShare; }
    MyButtonAlphaBack* printerSettingButton() const { return setPrinterButton; }

signals:
    void signal_deal_share_printer(int action, QMap<QString, QString> fields);

public slots:
    void slot_btn_add_share_clicked();
    void slot_btn_delelete_share_clicked();
    void slot_btn_printer_setting_clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PrinterSettingRecord record;
    GN_QLabel* name;
    My_button* addShare;
    My_button* deleteShare;
    MyButtonAlphaBack* setPrinterButton;
};

class MyPrinterBox_ViewTable : public Father_Table {
    Q_OBJECT
public:
    explicit MyPrinterBox_ViewTable(MyPrinterBox* box);
    ~MyPrinterBox_ViewTable() override;

    // reload() arguments: read the printers again and show them; or read
    // them again and show them only when they changed.
    static constexpr int kShow = 0;
    static constexpr int kShowChanges = 1;

protected:
    void fetchData(int arg) override;
    void rebuildRows() override;

private:
    MyPrinterBox* box;
    QMutex tableMutex;
};

class MyPrinterBox : public QWidget, public views::PrinterBox {
    Q_OBJECT
public:
    explicit MyPrinterBox(QWidget* parent = nullptr);

    MyPrinterBox_ViewTable* table() const { return view; }
    MyButtonAlphaBack* shareRightsButton() const { return rightsButton; }
    QTimer* printerPollTimer() const { return pollTimer; }
    // How often CUPS is asked for its printers while the box is shown.
    static constexpr int kPollMs = 5000;

public slots:
    void reloadTable() override;
    // Shows the printers again when CUPS's list changed since the last look.
    void pollLocalPrinters();
    void slot_show_set_share_power();
    void slot_deal_share_printer(int action, QMap<QString, QString> fields);

private:
    QLabel* title;
    MyButtonAlphaBack* rightsButton;
    QLabel* separator;
    MyPrinterBox_ViewTable* view;
    QTimer* pollTimer;

protected:
    // A printer added or removed in CUPS while the program runs shows up
    // when the box is shown and, while it is, within a poll.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

class UI_MainPageJoinSetup : public QWidget {
    Q_OBJECT
public:
    explicit UI_MainPageJoinSetup(QWidget* parent = nullptr);

    MyPrinterBox* printerBox() const { return box; }
    PageItemBox_JoinSetup2* operatorBox() const { return invitation; }

private:
    MyPrinterBox* box;
    PageItemBox_JoinSetup2* invitation;
};
