#pragma once
// The share rights window: whom the user lets print on the printers he
// shares (his white list on the web service), a row that allows or forbids
// every user of the same LAN, and a row to add a user by e-mail. It changes
// the list only by requests 70 (add) and 71 (remove) and hears their
// answers through the UI driver.

#include "app/data/follow_datadriver.h"
#include "app/driver/views.h"
#include "app/ui/kit/frameless.h"
#include "app/ui/kit/tables.h"

#include <QString>
#include <QWidget>

class MyButtonAlphaBack;
class MyMaskWaiting;
class My_button_Style_B;
class OL_SetSharePowerWindow;
class QLabel;
class QLineEdit;

class OL_SetSharePowerWindow_ViewTableItem : public Father_Table_Row {
    Q_OBJECT
public:
    explicit OL_SetSharePowerWindow_ViewTableItem(FatherTableHost* owner);
    // Rows are numbered from 1; the first is grey, all others white.
    void setEntry(const WhiteListEntry& entry, int rowNumber);
    WhiteListEntry entry() const { return item; }
    QLabel* nameLabel() const { return name; }
    MyButtonAlphaBack* deleteButton() const { return remove; }

signals:
    void signal_delete_white_friend(int id);

public slots:
    void slot_btn_delelete_share_clicked();

private:
    WhiteListEntry item;
    QLabel* name;
    MyButtonAlphaBack* remove;
};

class OL_SetSharePowerWindow_ViewTable : public FatherTableFastReload {
    Q_OBJECT
public:
    explicit OL_SetSharePowerWindow_ViewTable(OL_SetSharePowerWindow* window);
    ~OL_SetSharePowerWindow_ViewTable() override;

signals:
    void signal_find_lan_choosed(int ruleId);

protected:
    void fetchData(int arg) override;
    void rebuildRows() override;

private:
    OL_SetSharePowerWindow* window;
};

class OL_SetSharePowerWindow_Item_Lan : public QWidget {
    Q_OBJECT
public:
    explicit OL_SetSharePowerWindow_Item_Lan(QWidget* parent);
    bool isAllowed() const { return allowed; }
    WhiteListEntry entry() const { return rule; }
    QLabel* label() const { return text; }
    My_button_Style_B* button() const { return toggle; }

signals:
    void signal_delete_lan(int id);
    void signal_add_lan(QString email);

public slots:
    void slot_set_state(int ruleId);
    void slot_btn_delelete_share_clicked();

private:
    WhiteListEntry rule;
    bool allowed = false;
    QLabel* text;
    My_button_Style_B* toggle;
};

class My_AddEmailFriend : public QWidget {
    Q_OBJECT
public:
    explicit My_AddEmailFriend(QWidget* parent = nullptr);
    // The done flag is not looked at: the row goes back to its add face.
    void resetInput(bool done);
    bool isInputShown() const;
    QLineEdit* input() const { return edit; }
    MyButtonAlphaBack* addButton() const { return add; }
    MyButtonAlphaBack* confirmButton() const { return confirm; }
    MyButtonAlphaBack* cancelButton() const { return cancel; }

signals:
    void signal_to_add_email(QString email);

public slots:
    void slot_btn_add_email_clicked();
    void slot_btn_confirm_clicked();
    void slot_btn_cancel_clicked();

private:
    QWidget* addFace;
    QWidget* inputFace;
    MyButtonAlphaBack* add;
    QLineEdit* edit;
    MyButtonAlphaBack* confirm;
    MyButtonAlphaBack* cancel;
};

class OL_SetSharePowerWindow : public DV_From_A, public views::ShareRightsWindow {
    Q_OBJECT
public:
    OL_SetSharePowerWindow(int width, int height, QWidget* parent = nullptr, int value = 0);

    OL_SetSharePowerWindow_ViewTable* table() const { return view; }
    OL_SetSharePowerWindow_Item_Lan* lanRow() const { return lan; }
    My_AddEmailFriend* addRow() const { return adder; }
    MyMaskWaiting* waitingMask() const { return mask; }

public slots:
    void slot_reload_this() override;
    void slot_add_email(QString email);
    void slot_after_add_email(bool done) override;
    void slot_del_email(int id);
    void slot_after_del_email(bool done) override;

protected:
    void buildContent() override;

private:
    QWidget* head = nullptr;
    QWidget* contentPanel = nullptr;
    OL_SetSharePowerWindow_ViewTable* view = nullptr;
    OL_SetSharePowerWindow_Item_Lan* lan = nullptr;
    My_AddEmailFriend* adder = nullptr;
    MyMaskWaiting* mask = nullptr;
};
