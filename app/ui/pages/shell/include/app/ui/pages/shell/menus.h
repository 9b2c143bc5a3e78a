#pragma once
// The user's menus in the top bar: the name with a drop-down whose pop-up
// signs the user out, and the gear whose pop-up holds four options that are
// written as soon as they are clicked (start with the desktop session,
// remember the password, install the virtual printer automatically, the
// black-and-white high-definition print mode).
#include <QByteArray>
#include <QWidget>

class My_button;
class My_button_Style_B;
class QGridLayout;
class QLabel;
class QVBoxLayout;

class C_System_Menu : public QWidget {
    Q_OBJECT
public:
    explicit C_System_Menu(QWidget* parent = nullptr);
    My_button* logout() const { return logoutButton; }

signals:
    void signal_menu_button_click(int);

public slots:
    void slot_click_logout();

private:
    QWidget* owner;
    QVBoxLayout* menuLayout;
    My_button* logoutButton;
};

class UserAvatarMenu : public QWidget {
    Q_OBJECT
public:
    explicit UserAvatarMenu(QWidget* parent = nullptr);
    // Texts in the program's local encoding; the second is not shown.
    void setUserInfo(const QByteArray& name, const QByteArray& other);
    void resetUser();

    QLabel* name() const { return nameLabel; }
    My_button* dropDown() const { return dropDownButton; }
    C_System_Menu* menu() const { return systemMenu; }

signals:
    void signal_click_logout(int);

public slots:
    void slot_click_logout(int value);
    void slot_clicked_btn_drop_down();

private:
    QGridLayout* grid;
    QLabel* nameLabel;
    My_button* dropDownButton;
    C_System_Menu* systemMenu;
    QWidget* owner;
};

class C_Setting_Menu : public QWidget {
    Q_OBJECT
public:
    explicit C_Setting_Menu(QWidget* parent = nullptr);
    void refreshOptions();

    My_button_Style_B* autoStart() const { return autoStartCheck; }
    My_button_Style_B* remember() const { return rememberCheck; }
    My_button_Style_B* autoInstall() const { return autoInstallCheck; }
    My_button_Style_B* hdMode() const { return hdModeCheck; }
    My_button* close() const { return closeButton; }

public slots:
    void slot_click_close();
    void m_click_auto_start();
    void m_click_remember_password();
    void m_click_auto_install_printer();
    void slot_click_hd_mono_mode();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QGridLayout* grid;
    QVBoxLayout* leftColumn;
    QLabel* menuTitle;
    My_button* closeButton;
    QLabel* sectionLabel;
    QWidget* optionsPanel;
    QLabel* autoStartLabel;
    My_button_Style_B* autoStartCheck;
    QLabel* rememberLabel;
    My_button_Style_B* rememberCheck;
    QLabel* autoInstallLabel;
    My_button_Style_B* autoInstallCheck;
    QLabel* hdModeLabel;
    My_button_Style_B* hdModeCheck;
    QLabel* separator;
    QWidget* owner;
};

class UserSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit UserSettingWidget(QWidget* parent = nullptr);
    My_button* gear() const { return gearButton; }
    C_Setting_Menu* menu() const { return settingMenu; }

public slots:
    void slot_clicked_btn_open_setting();

private:
    QGridLayout* grid;
    My_button* gearButton;
    C_Setting_Menu* settingMenu;
    QWidget* owner;
};
