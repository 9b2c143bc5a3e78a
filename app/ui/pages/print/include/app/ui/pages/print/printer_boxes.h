#pragma once
// The boxes of the print page: one per print group, one for the LAN and one
// for the printers of followed people. Each box has a head row (name, price,
// operator and contact, unfollow) and a table of printer rows in which the
// user chooses the one printer that remote print jobs go to.
//
// Box keys: 1000000 group, 2000000 followed printers, 3000000 LAN. The chosen
// printer is stored as box key + row id.

#include "app/ui/kit/tables.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QWidget>

class C_TextButton;
class MyButtonAlphaBack;
class My_button;
class QGridLayout;
class QLabel;
class ListPrint_ViewTable;
class ListPrint_Header;

namespace printpages {
constexpr int kGroupBox = 1000000;
constexpr int kFollowedBox = 2000000;
constexpr int kLanBox = 3000000;
using RowMap = QMap<QString, QString>;
}  // namespace printpages

class ListPrinterBox : public QWidget {
    Q_OBJECT
public:
    ListPrinterBox(QWidget* page, int boxKey);
    void setArgs(const QMap<QString, QString>& args);
    void reload();
    int boxKey() const { return key; }
    bool isKept() const { return kept; }
    void setKept(bool on) { kept = on; }
    ListPrint_Header* header() const { return head; }
    ListPrint_ViewTable* table() const { return rows; }
    // How many times its table was asked to reload (the page's tests).
    int reloadCount() const { return reloads; }

public slots:
    void slot_refresh();
    void slot_btn_delelete_follow(int id);

private:
    QWidget* page;
    int key;
    bool kept = true;
    int reloads = 0;
    QGridLayout* grid;
    ListPrint_Header* head;
    ListPrint_ViewTable* rows;
};

class ListPrint_Header : public Father_Table_Row {
    Q_OBJECT
public:
    explicit ListPrint_Header(QWidget* parent);
    void setData(const QMap<QString, QString>& args);
    int boxId() const { return id; }
    QLabel* nameLabel() const { return name; }
    QLabel* priceLabel() const { return price; }
    QLabel* operatorLabel() const { return oper; }
    QLabel* qqLabel() const { return qq; }
    QLabel* telLabel() const { return tel; }
    MyButtonAlphaBack* unfollowButton() const { return unfollow; }

signals:
    void signal_btn_delelete_follow(int id);

public slots:
    void slot_btn_delelete_follow_clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int id = 0;
    QLabel* name;
    QLabel* price;
    QLabel* oper;
    QLabel* qqIcon;
    QLabel* qq;
    QLabel* telIcon;
    QLabel* tel;
    MyButtonAlphaBack* unfollow;
};

class ListPrint_ViewTable : public Father_Table {
    Q_OBJECT
public:
    explicit ListPrint_ViewTable(ListPrinterBox* box);
    ~ListPrint_ViewTable() override;
    void setKeys(int groupKey, int boxKey);
    int chosenPrinter() const { return chosen; }
    QList<QWidget*> printerRows() const { return rowList(); }

public slots:
    void slot_set_my_current_dorm_id(int id);

protected:
    void fetchData(int arg) override;
    void rebuildRows() override;

private:
    QList<printpages::RowMap> printers;
    QMutex printersLock;
    int chosen = 0;
    ListPrinterBox* box;
    int groupKey = -1;
    int boxKey = -1;
};

class ListPrint_ViewTable_RowItem : public Father_Table_Row {
    Q_OBJECT
public:
    explicit ListPrint_ViewTable_RowItem(ListPrint_ViewTable* table);
    void setData(const QString& title, const QMap<QString, QString>& row, bool chosen);
    void setChosen(bool on);
    bool isChosen() const { return chosen; }
    int printerId() const { return id; }
    int type() const { return kind; }
    QLabel* titleLabel() const { return title; }
    QLabel* inUseIcon() const { return inUse; }
    My_button* useButton() const { return use; }
    C_TextButton* statusLink() const { return status; }
    MyButtonAlphaBack* unfollowButton() const { return unfollow; }

signals:
    void signal_change_choose_printer(int id);
    void signal_btn_delelete_follow(int id);

public slots:
    void slot_click_btn_choose_printer();
    void slot_btn_delelete_follow_clicked();
    void slot_cbtn_printer_status_clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintGround(int red, int green, int blue);

    int id = 0;
    QString email;
    QString machineId;
    int kind = 0;
    bool chosen = false;
    QGridLayout* grid;
    QLabel* inUse;
    QLabel* printerIcon;
    QLabel* title;
    C_TextButton* status;
    My_button* use;
    MyButtonAlphaBack* unfollow;
};
