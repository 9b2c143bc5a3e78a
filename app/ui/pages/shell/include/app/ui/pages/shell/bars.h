#pragma once
// The main window's column: the top bar (menus, window buttons, the three
// tabs; the window is dragged by it), the middle area (one page at a time)
// and the bottom bar (version link, contact line or operator search,
// support link). Each registers with the UI driver under its window id, and
// a tab reaches the middle area and the bottom bar only through the driver.
#include <QByteArray>
#include <QMap>
#include <QWidget>

#include "app/driver/views.h"

class C_TextButton;
class My_button;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class UiDriverManager;
class UserAvatarMenu;
class UserSettingWidget;

class OL_TopBar : public QWidget, public views::TopBar {
    Q_OBJECT
public:
    explicit OL_TopBar(QWidget* parent = nullptr);
    Q_INVOKABLE void setUserInfo(const QByteArray& name, const QByteArray& other) override;
    Q_INVOKABLE void resetUserInfo() override;
    Q_INVOKABLE void switchTab(int page);

    UserAvatarMenu* avatar() const { return avatarMenu; }
    UserSettingWidget* settings() const { return settingWidget; }
    My_button* minimise() const { return minimiseButton; }
    My_button* closeWindow() const { return closeButton; }
    My_button* tab(int page) const;

public slots:
    void click_logout();
    void click_btn_user_name();
    void slot_btn_print_clicked() override;
    void slot_btn_join_set_up_clicked();
    void slot_btn_user_community_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QGridLayout* barGrid;
    QGridLayout* panelGrid;
    QGridLayout* titleRowGrid;
    QGridLayout* tabRowGrid;
    QHBoxLayout* tabRow;
    QWidget* leftEdge;
    QWidget* rightEdge;
    QWidget* middlePanel;
    UserAvatarMenu* avatarMenu;
    UserSettingWidget* settingWidget;
    My_button* minimiseButton;
    My_button* closeButton;
    My_button* printTab;
    My_button* joinSetupTab;
    My_button* communityTab;
    QWidget* tabFiller;
    UiDriverManager* uiDriver;
    QWidget* owner;
};

class OL_BottomBar : public QWidget, public views::BottomBar {
    Q_OBJECT
public:
    explicit OL_BottomBar(QWidget* parent = nullptr);
    Q_INVOKABLE void switchMode(int page) override;

    C_TextButton* version() const { return versionLink; }
    C_TextButton* donation() const { return donationLink; }
    QLabel* contact() const { return contactLabel; }
    My_button* search() const { return searchButton; }
    QPushButton* test() const { return testButton; }

public slots:
    void slot_test();
    void slot_btn_search_operator_clicked();
    void slot_clicked_ql_version_txt();
    void slot_clicked_ql_donation_txt();

private:
    QGridLayout* barGrid;
    QGridLayout* centreGrid;
    C_TextButton* versionLink;
    QLabel* contactLabel;
    My_button* searchButton;
    C_TextButton* donationLink;
    QPushButton* testButton;
    QWidget* owner;
};

class OL_MainMiddle : public QWidget, public views::MiddleArea {
    Q_OBJECT
public:
    explicit OL_MainMiddle(QWidget* parent = nullptr);
    Q_INVOKABLE void switchPage(int page) override;
    // The page widget of a page number (1, 2, 3, 101).
    QWidget* page(int number) const { return pages.value(number); }

private:
    QGridLayout* pageGrid;
    QWidget* printPage;
    QWidget* joinSetupPage;
    QWidget* communityPage;
    QWidget* serverPage;
    QWidget* owner;
    QMap<int, QWidget*> pages;
};
