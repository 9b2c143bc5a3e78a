/*
 * Builds the three parts of the main window's column and handles their clicks. A click on a tab
 * updates the tabs' own look and then goes to the UI driver, which is given the page number; the
 * middle area and the bottom bar each have a method that adapts them to such a number. The middle
 * area creates its pages once, at construction, and afterwards only shows or hides them. The top
 * bar keeps the driver pointer it got when built, while the bottom bar asks for the instance at
 * each click. Links open through the shell services.
 */
#include "app/ui/pages/shell/bars.h"

#include "app/core/widgetutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/shell/menus.h"
#include "app/ui/pages/shell/shell_services.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

My_button* imageButton(int states, const char* path, QWidget* parent) {
    auto* b = new My_button(states, parent);
    b->setImage(QString::fromLatin1(path));
    return b;
}

void registerWith(QWidget* w, int id) {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(w, id);
}

// What a page number without a page of its own shows.
QWidget* missingPage(int number) {
    // Made without a parent; the middle area becomes its parent when it adds the page to its grid.
    // The text includes the number, so an absent page can be told from the others on screen.
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    auto* text = new QLabel(QStringLiteral("此页面尚未提供（页面 %1）").arg(number), page);
    text->setStyleSheet(QStringLiteral("color:rgb(140,140,140);font:14px;"));
    layout->addWidget(text, 0, 0, Qt::AlignCenter);
    return page;
}

}  // namespace

// --- OL_TopBar ------------------------------------------------------------------------------------------

OL_TopBar::OL_TopBar(QWidget* parent) : QWidget(parent), uiDriver(UiDriverManager::instance()), owner(parent) {
    // Comes first because the buttons below load their images from resource paths.
    kit::initArt();
    setWidgetBackgroundImage(this, QString(), 0, false);
    leftEdge = new QWidget(this);
    leftEdge->setFixedSize(1, 116);
    rightEdge = new QWidget(this);
    rightEdge->setFixedSize(1, 116);
    middlePanel = new QWidget(this);
    // The bar sets no height of its own; its height follows from the 116 of this panel and of the
    // two edges.
    middlePanel->setFixedHeight(116);

    avatarMenu = new UserAvatarMenu(this);
    settingWidget = new UserSettingWidget(this);
    minimiseButton = imageButton(2, ":/images/OL/common/btn_mini_window_2.png", this);
    closeButton = imageButton(2, ":/images/OL/common/btn_close_window_2.png", this);
    printTab = imageButton(3, ":/images/OL/main/btn_printer.png", this);
    joinSetupTab = imageButton(3, ":/images/OL/main/btn_join_set_up.png", this);
    communityTab = imageButton(3, ":/images/OL/main/btn_user_community.png", this);
    tabFiller = new QWidget(this);

    barGrid = new QGridLayout;
    zeroGridLayoutMargins(barGrid);
    setLayout(barGrid);
    barGrid->setColumnStretch(0, 0);
    barGrid->setColumnStretch(1, 1);
    barGrid->setColumnStretch(2, 0);
    barGrid->addWidget(leftEdge, 0, 0);
    barGrid->addWidget(middlePanel, 0, 1);
    barGrid->addWidget(rightEdge, 0, 2);

    panelGrid = new QGridLayout;
    zeroGridLayoutMargins(panelGrid);
    middlePanel->setLayout(panelGrid);
    panelGrid->setRowStretch(0, 0);
    panelGrid->setRowMinimumHeight(0, 1);
    panelGrid->setRowStretch(1, 0);
    panelGrid->setRowMinimumHeight(1, 20);
    // The tab row gets what the rows above leave: with 1 and 20 taken from 116, that is at most
    // 95.
    panelGrid->setRowStretch(2, 1);
    titleRowGrid = new QGridLayout;
    zeroGridLayoutMargins(titleRowGrid);
    tabRowGrid = new QGridLayout;
    zeroGridLayoutMargins(tabRowGrid);
    panelGrid->addLayout(titleRowGrid, 1, 0);
    panelGrid->addLayout(tabRowGrid, 2, 0);

    titleRowGrid->setColumnStretch(0, 0);
    titleRowGrid->setColumnMinimumWidth(0, 10);
    titleRowGrid->setColumnStretch(1, 1);
    titleRowGrid->setColumnStretch(2, 0);
    titleRowGrid->setColumnMinimumWidth(2, 20);
    titleRowGrid->setColumnStretch(3, 0);
    titleRowGrid->setColumnStretch(4, 0);
    // Column 1 takes the spare width and the menu sits at its right end, next to the settings.
    titleRowGrid->addWidget(avatarMenu, 0, 1, Qt::AlignRight);
    titleRowGrid->addWidget(settingWidget, 0, 2, Qt::AlignCenter);
    titleRowGrid->addWidget(minimiseButton, 0, 3);
    titleRowGrid->addWidget(closeButton, 0, 4);

    tabRowGrid->setColumnStretch(0, 0);
    tabRowGrid->setColumnMinimumWidth(0, 30);
    tabRowGrid->setColumnStretch(1, 1);
    tabRowGrid->setColumnStretch(2, 0);
    tabRowGrid->setColumnStretch(3, 0);
    tabRow = new QHBoxLayout;
    zeroBoxLayoutMargins(tabRow);
    tabRow->setSpacing(30);
    tabRow->addWidget(printTab);
    tabRow->addWidget(joinSetupTab);
    tabRow->addWidget(communityTab);
    tabRow->addWidget(tabFiller);
    tabRowGrid->addLayout(tabRow, 0, 1);

    // Without a driver these three do nothing when clicked, but the tabs below are still connected
    // and still change their look.
    if (uiDriver) {
        connect(minimiseButton, &My_button::clicked, uiDriver, &UiDriverManager::WindowShowSmall);
        connect(closeButton, &My_button::clicked, uiDriver, &UiDriverManager::WindowCloseHide);
        connect(avatarMenu, &UserAvatarMenu::signal_click_logout, uiDriver, &UiDriverManager::slot_logout);
    }
    connect(printTab, &My_button::clicked, this, &OL_TopBar::slot_btn_print_clicked);
    connect(joinSetupTab, &My_button::clicked, this, &OL_TopBar::slot_btn_join_set_up_clicked);
    connect(communityTab, &My_button::clicked, this, &OL_TopBar::slot_btn_user_community_clicked);

    // Registered last, when all the widgets that the driver's calls may reach exist.
    registerWith(this, UiDriverManager::kTopBar);
}

// Returns null for a page that has no tab, such as 101. The page constants have to cover 1 to 3,
// since switchTab uses the result for those numbers without a check.
My_button* OL_TopBar::tab(int page) const {
    switch (page) {
    case shell::kPrintPage: return printTab;
    case shell::kJoinSetupPage: return joinSetupTab;
    case shell::kCommunityPage: return communityTab;
    default: return nullptr;
    }
}

void OL_TopBar::setUserInfo(const QByteArray& name, const QByteArray& other) { avatarMenu->setUserInfo(name, other); }

void OL_TopBar::resetUserInfo() { avatarMenu->resetUser(); }

// Marks the tab of the page and passes the number on. For page 2, the second tab gets state 3 and
// stops taking clicks, while the first and third get state 1 and can be clicked again.
void OL_TopBar::switchTab(int page) {
    // Another number leaves the tabs as they are but still reaches the driver, so a page without a
    // tab can be shown while the last tab stays marked.
    if (page == 1 || page == 2 || page == 3) {
        for (int n = 1; n <= 3; ++n) {
            My_button* t = tab(n);
            t->setState(n == page ? 3 : 1);
            t->setClickable(n != page);
        }
    }
    if (uiDriver) uiDriver->SwitchShowMainPage(page);
}

void OL_TopBar::slot_btn_print_clicked() { switchTab(1); }
void OL_TopBar::slot_btn_join_set_up_clicked() { switchTab(2); }
void OL_TopBar::slot_btn_user_community_clicked() { switchTab(3); }

// Clears the shown user first, so the bar is reset even when there is no driver to log out
// through. The avatar menu's own logout signal does not pass here; it is connected straight to the
// driver.
void OL_TopBar::click_logout() {
    resetUserInfo();
    if (uiDriver) uiDriver->logout(0);
}

// The path is appended without a slash, so the base address has to end with one.
void OL_TopBar::click_btn_user_name() { shell::openLink(webaddr::baseAddress() + QStringLiteral("user/")); }

// Qt hands a press that a child ignores to its parent, so presses on the plain panels arrive here
// as well as those on the bar itself. Taking the press also brings the following moves and the
// release to this widget, and the driver needs all three to drag the window.
void OL_TopBar::mousePressEvent(QMouseEvent* event) {
    if (uiDriver) uiDriver->forwardMousePress(event);
}
void OL_TopBar::mouseReleaseEvent(QMouseEvent* event) {
    if (uiDriver) uiDriver->forwardMouseRelease(event);
}
// Without mouse tracking, Qt sends moves only while a button is held, so what is forwarded here
// belongs to a drag.
void OL_TopBar::mouseMoveEvent(QMouseEvent* event) {
    if (uiDriver) uiDriver->forwardMouseMove(event);
}

// --- OL_BottomBar ---------------------------------------------------------------------------------------

OL_BottomBar::OL_BottomBar(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setWidgetBackgroundImage(this, QString(), 0, false);
    setFixedHeight(62);

    barGrid = new QGridLayout;
    zeroGridLayoutMargins(barGrid);
    setLayout(barGrid);
    barGrid->setColumnStretch(0, 0);
    barGrid->setColumnMinimumWidth(0, 10);
    barGrid->setColumnStretch(1, 1);
    barGrid->setColumnStretch(2, 0);
    barGrid->setColumnMinimumWidth(2, 10);
    centreGrid = new QGridLayout;
    zeroGridLayoutMargins(centreGrid);
    barGrid->addLayout(centreGrid, 0, 1);
    centreGrid->setColumnStretch(0, 0);
    centreGrid->setColumnMinimumWidth(0, 30);
    centreGrid->setColumnStretch(1, 1);
    centreGrid->setColumnStretch(2, 0);

    UiDriverManager* ui = UiDriverManager::instance();
    versionLink = new C_TextButton(this);
    versionLink->setStyleSheet(QStringLiteral("color:rgb(68,68,68);font:12px;"));
    // Without a driver a fixed version text is shown, so the link is never blank for that reason.
    versionLink->setButtonText(QStringLiteral("版本:") +
                               (ui ? ui->getNetObjectText() : QString::fromLatin1("3.0.5.1")));
    contactLabel = new QLabel(this);
    contactLabel->setStyleSheet(QStringLiteral("font:16px;"));
    contactLabel->setText(QStringLiteral("合作及建议，请加QQ群： ") + shell::contactGroupNumber());
    searchButton = imageButton(2, ":/images/OL/main/btn_search_operater.png", this);
    testButton = new QPushButton(QStringLiteral("测试"), this);
    // Kept out of sight, but built and connected, and reachable through test().
    testButton->hide();
    donationLink = new C_TextButton(this);
    donationLink->setStyleSheet(QStringLiteral("color:rgb(68,68,68);font:12px;"));
    donationLink->setButtonText(QStringLiteral("点击吧，请给辛苦开发软件的团队一点支持。"));

    centreGrid->addWidget(contactLabel, 0, 1, Qt::AlignCenter);
    // Shares the cell with the contact line; switchMode makes one of the two visible and hides the
    // other.
    centreGrid->addWidget(searchButton, 0, 1, Qt::AlignCenter);
    centreGrid->addWidget(testButton, 0, 2, Qt::AlignCenter);
    versionLink->setGeometry(5, 40, 100, 24);
    // Placed by hand and not by the layout, so it does not follow a resize. It spans x 670 to 900
    // and needs a bar at least that wide.
    donationLink->setGeometry(670, 40, 230, 24);

    connect(testButton, &QPushButton::clicked, this, &OL_BottomBar::slot_test);
    connect(searchButton, &My_button::clicked, this, &OL_BottomBar::slot_btn_search_operator_clicked);
    connect(versionLink, &C_TextButton::clicked, this, &OL_BottomBar::slot_clicked_ql_version_txt);
    connect(donationLink, &C_TextButton::clicked, this, &OL_BottomBar::slot_clicked_ql_donation_txt);

    registerWith(this, UiDriverManager::kBottomBar);
}

// Page 1 shows the operator search; any other number, 101 included, shows the contact line. Both
// are set on each call, so the previous mode doesn't matter.
void OL_BottomBar::switchMode(int page) {
    contactLabel->setVisible(page != 1);
    searchButton->setVisible(page == 1);
}

void OL_BottomBar::slot_test() {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->showTestPushMessage();
}

void OL_BottomBar::slot_btn_search_operator_clicked() {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->showSearchWindow();
}

void OL_BottomBar::slot_clicked_ql_version_txt() {
    shell::openLink(webaddr::baseAddress() + QLatin1String(webaddr::kForumTopic3));
}

void OL_BottomBar::slot_clicked_ql_donation_txt() {
    shell::openLink(webaddr::baseAddress() + QLatin1String(webaddr::kForumTopic4));
}

// --- OL_MainMiddle -----------------------------------------------------------------------------------------

OL_MainMiddle::OL_MainMiddle(QWidget* parent) : QWidget(parent), owner(parent) {
    setWidgetBackgroundImage(this, QString(), 0, false);
    // Makes the page for a number and files it in the map. The placeholder is used both when no
    // maker is set and when the maker returns null, so the result is never null and the layout
    // loop can use it unchecked.
    auto make = [this](int number) {
        shell::PageMaker maker = shell::pageMaker(number);
        QWidget* w = maker ? maker(this) : nullptr;
        if (!w) w = missingPage(number);
        pages.insert(number, w);
        return w;
    };
    printPage = make(shell::kPrintPage);
    joinSetupPage = make(shell::kJoinSetupPage);
    communityPage = make(shell::kCommunityPage);
    serverPage = make(shell::kServerPage);

    pageGrid = new QGridLayout;
    zeroGridLayoutMargins(pageGrid);
    setLayout(pageGrid);
    int row = 0;
    for (QWidget* w : {printPage, joinSetupPage, communityPage, serverPage}) {
        // Only the visible page takes room.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(false);
        w->setSizePolicy(policy);
        // Each page has its own row, 0 to 3. Adding it here also makes this widget the parent of a
        // page that was created without one.
        pageGrid->addWidget(w, row++, 0);
    }
    registerWith(this, UiDriverManager::kMiddleArea);
    // Until this call no page has been hidden, so it is what brings the area to a single visible
    // page.
    switchPage(1);
}

void OL_MainMiddle::switchPage(int page) {
    // An unknown number leaves the present page in view; without this check the loop would hide
    // all four and the area would be empty. With 101, the loop shows the server page and hides 1,
    // 2 and 3.
    if (!pages.contains(page)) return;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) it.value()->setVisible(it.key() == page);
}
