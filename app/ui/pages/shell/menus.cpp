/*
 * Provides the two small widgets that open the user's pop-ups, and the pop-ups themselves. A
 * sign-out click travels as a signal from C_System_Menu to UserAvatarMenu, which clears the name
 * and passes it on; the sign-out itself is left to whoever listens. The option checks use state 2
 * for on and 1 for off: refreshOptions() fills them from the stored settings before each opening,
 * and a click flips the check first and then stores its new state. Without a driver manager the
 * checks still flip, but the manager's settings are not written.
 */
#include "app/ui/pages/shell/menus.h"

#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/my_button.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// The text goes into the markup unescaped, so pass only fixed UTF-8 texts: a "<" in it would be
// read as a tag.
QString optionText(const char* text) {
    return QStringLiteral("<font color='#222222' style=' font-size:12px; '>") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

// The settings record of the running program, or none (no driver yet).
DV_Stting* settingsRecord() {
    // Looked up at each call, so a record that appears after the menu was built is still found.
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* net = ui ? ui->netObject() : nullptr;
    return net ? net->userSettings() : nullptr;
}

// State 2 becomes 1, and any other state becomes 2.
void toggle(My_button* check) { check->setState(check->state() == 2 ? 1 : 2); }

}  // namespace

// --- C_System_Menu --------------------------------------------------------------------------------

C_System_Menu::C_System_Menu(QWidget* parent) : QWidget(parent, Qt::Popup), owner(parent) {
    // As a Qt::Popup this is a window of its own despite its parent: it is placed in screen
    // coordinates, and a click outside closes it.
    kit::initArt();
    setWidgetBackgroundColor(this, 54, 178, 230, 0);
    menuLayout = new QVBoxLayout;
    zeroBoxLayoutMargins(menuLayout);
    setLayout(menuLayout);
    logoutButton = new My_button(1, this);
    logoutButton->setImage(QStringLiteral(":/images/control_common/btn_system_logout.png"));
    menuLayout->addWidget(logoutButton);
    connect(logoutButton, &My_button::clicked, this, &C_System_Menu::slot_click_logout);
}

// The 1 reaches the listeners of UserAvatarMenu::signal_click_logout unchanged.
void C_System_Menu::slot_click_logout() { emit signal_menu_button_click(1); }

// --- UserAvatarMenu --------------------------------------------------------------------------------

UserAvatarMenu::UserAvatarMenu(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setFixedSize(123, 15);
    nameLabel = new QLabel(this);
    nameLabel->setStyleSheet(QStringLiteral("color:white;"));
    // A name is the user's text, never markup.
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setText(QStringLiteral("你还未登录"));
    dropDownButton = new My_button(2, this);
    dropDownButton->setImage(QStringLiteral(":/images/control_common/btn_drop_system_logout.png"));
    dropDownButton->setToolTipText(QStringLiteral("打开用户菜单"));
    // Stays off until setUserInfo() names a user, as before that there is nobody to sign out.
    dropDownButton->setClickable(false);
    systemMenu = new C_System_Menu(this);
    systemMenu->setFixedSize(40, 18);

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);
    // The empty first column takes the spare width and pushes the name and the button to the right
    // edge.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 0);
    grid->setColumnMinimumWidth(2, 17);
    grid->addWidget(nameLabel, 0, 1);
    grid->addWidget(dropDownButton, 0, 2);

    connect(dropDownButton, &My_button::clicked, this, &UserAvatarMenu::slot_clicked_btn_drop_down);
    connect(systemMenu, &C_System_Menu::signal_menu_button_click, this, &UserAvatarMenu::slot_click_logout);
}

void UserAvatarMenu::setUserInfo(const QByteArray& name, const QByteArray& other) {
    (void)other;
    nameLabel->setText(fromLocal(name.toStdString()));
    dropDownButton->setClickable(true);
}

void UserAvatarMenu::resetUser() {
    nameLabel->setText(QStringLiteral("用户名"));
    dropDownButton->setClickable(false);
}

void UserAvatarMenu::slot_clicked_btn_drop_down() {
    // Worked out at each click, because the main window may have been dragged. With this widget at
    // (1000, 40) the pop-up opens at (1082, 58), 3 pixels below the widget's 15-pixel height.
    const QPoint g = mapToGlobal(QPoint(0, 0));
    systemMenu->setGeometry(g.x() + 82, g.y() + 18, 40, 18);
    systemMenu->show();
}

void UserAvatarMenu::slot_click_logout(int value) {
    // The pop-up is closed and the name cleared before the signal goes out, so listeners find the
    // widget already reset.
    systemMenu->hide();
    resetUser();
    emit signal_click_logout(value);
}

// --- C_Setting_Menu ----------------------------------------------------------------------------------

C_Setting_Menu::C_Setting_Menu(QWidget* parent) : QWidget(parent, Qt::Popup), owner(parent) {
    kit::initArt();
    setFixedSize(300, 200);
    menuTitle = new QLabel(QStringLiteral("<font color='#dddddd' style=' font-size:12px; '>设置选项</font>"), this);
    closeButton = new My_button(2, this);
    closeButton->setImage(QStringLiteral(":images/OL/common/btn_window_close.png"));
    closeButton->setToolTipText(QStringLiteral("关闭"));
    sectionLabel =
        new QLabel(QStringLiteral("<u><font color='#222222' style=' font-size:12px; '>常规</font></u>"), this);
    optionsPanel = new QWidget(this);
    separator = new QLabel(this);
    separator->setFixedSize(1, 150);
    separator->setStyleSheet(QStringLiteral("border:1px solid gray;"));

    // The checks become children of optionsPanel, which must therefore exist by now. They start as
    // off; refreshOptions() at the end of the constructor sets the real states.
    auto makeCheck = [this] {
        auto* check = new My_button_Style_B(2, optionsPanel);
        check->setImage(QStringLiteral(":/images/OL/login/btn_check_choose.png"));
        check->setState(1);
        return check;
    };
    autoStartLabel = new QLabel(optionText("开机启动"), optionsPanel);
    autoStartCheck = makeCheck();
    rememberLabel = new QLabel(optionText("记住密码"), optionsPanel);
    rememberCheck = makeCheck();
    autoInstallLabel = new QLabel(optionText("自动安装Orlane虚拟打印机"), optionsPanel);
    autoInstallLabel->setWordWrap(true);
    autoInstallCheck = makeCheck();
    hdModeLabel = new QLabel(optionText("开启黑白打印高清模式"), optionsPanel);
    hdModeLabel->setWordWrap(true);
    hdModeCheck = makeCheck();

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);
    grid->setRowStretch(0, 0);
    grid->setRowMinimumHeight(0, 35);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 0);
    grid->setColumnMinimumWidth(0, 5);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 80);
    grid->setColumnStretch(2, 0);
    grid->setColumnStretch(3, 1);
    grid->addWidget(menuTitle, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(closeButton, 0, 3, Qt::AlignRight | Qt::AlignTop);
    leftColumn = new QVBoxLayout;
    leftColumn->addWidget(sectionLabel);
    leftColumn->addStretch();
    grid->addLayout(leftColumn, 1, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(separator, 1, 2, Qt::AlignTop);
    grid->addWidget(optionsPanel, 1, 3);

    // A wrapped text starts level with its check.
    for (QLabel* label : {autoStartLabel, rememberLabel, autoInstallLabel, hdModeLabel})
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // optionsPanel has no layout, so its children are placed by hand: each check sits 2 pixels
    // lower than its label. A new option needs its own pair of rectangles here.
    autoStartLabel->setGeometry(30, 0, 50, 20);
    autoStartCheck->setGeometry(10, 2, 14, 14);
    rememberLabel->setGeometry(30, 30, 50, 20);
    rememberCheck->setGeometry(10, 32, 14, 14);
    autoInstallLabel->setGeometry(30, 60, 150, 20);
    autoInstallCheck->setGeometry(10, 62, 14, 14);
    hdModeLabel->setGeometry(30, 100, 125, 60);
    hdModeCheck->setGeometry(10, 102, 14, 14);

    connect(closeButton, &My_button::clicked, this, &C_Setting_Menu::slot_click_close);
    connect(autoStartCheck, &My_button::clicked, this, &C_Setting_Menu::m_click_auto_start);
    connect(rememberCheck, &My_button::clicked, this, &C_Setting_Menu::m_click_remember_password);
    connect(autoInstallCheck, &My_button::clicked, this, &C_Setting_Menu::m_click_auto_install_printer);
    connect(hdModeCheck, &My_button::clicked, this, &C_Setting_Menu::slot_click_hd_mono_mode);

    setObjectName(QStringLiteral("C_Setting_Menu"));
    // The leading dot limits the rule to this very class, so the gradient and the border don't
    // spread to the labels inside. It matches the class name Qt knows, so renaming the class means
    // changing this text too.
    setStyleSheet(QStringLiteral(".C_Setting_Menu{background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                                 "stop: 0.1 rgb(54,178,230),stop: 1 rgb(238,238,238));border:1px solid gray;}"));
    refreshOptions();
}

void C_Setting_Menu::paintEvent(QPaintEvent*) {
    // A plain QWidget subclass draws its style sheet's background only when
    // it paints through the style.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void C_Setting_Menu::refreshOptions() {
    const DV_Stting* s = settingsRecord();
    // The fallbacks differ: without a settings record the first two options show as off, while
    // without a driver manager the automatic printer installation shows as on.
    autoStartCheck->setState(s && s->isAutoStart() ? 2 : 1);
    rememberCheck->setState(s && s->isAutoLogin() ? 2 : 1);
    UiDriverManager* ui = UiDriverManager::instance();
    autoInstallCheck->setState(!ui || ui->isAutoInstallPrinter() ? 2 : 1);
    // Stays "0", and so off, when there is no driver manager to load a value. Only the text "2"
    // shows as on.
    QString mode = QStringLiteral("0");
    if (ui) ui->loadUserSetting(1, mode);
    hdModeCheck->setState(mode == QLatin1String("2") ? 2 : 1);
}

void C_Setting_Menu::slot_click_close() { hide(); }

void C_Setting_Menu::m_click_auto_start() {
    // Flipped first, so that the state read below is the new choice.
    toggle(autoStartCheck);
    const bool on = autoStartCheck->state() == 2;
    // The desktop entry's own result does not change the choice shown: the
    // record keeps what the user asked for, as on the Windows build.
    if (on) {
        SYSTEM_DV().setAutostart();
    } else {
        SYSTEM_DV().removeAutostart();
    }
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->setAutoStart(on);
}

void C_Setting_Menu::m_click_remember_password() {
    // The check is filled from isAutoLogin() but written through setRememberPassword(), so a
    // change to either side has to keep the two in step.
    toggle(rememberCheck);
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->setRememberPassword(rememberCheck->state() == 2);
}

void C_Setting_Menu::m_click_auto_install_printer() {
    // Stored under setting number 2 as text: a click on a check that is off saves "2", the next
    // click saves "1".
    toggle(autoInstallCheck);
    if (UiDriverManager* ui = UiDriverManager::instance())
        ui->saveUserSetting(2, autoInstallCheck->state() == 2 ? QStringLiteral("2") : QStringLiteral("1"));
}

void C_Setting_Menu::slot_click_hd_mono_mode() {
    // Setting number 1 holds this mode, the same number and "2" that refreshOptions() reads back;
    // change them together.
    toggle(hdModeCheck);
    if (UiDriverManager* ui = UiDriverManager::instance())
        ui->saveUserSetting(1, hdModeCheck->state() == 2 ? QStringLiteral("2") : QStringLiteral("1"));
}

// --- UserSettingWidget ------------------------------------------------------------------------------

UserSettingWidget::UserSettingWidget(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setFixedSize(26, 13);
    gearButton = new My_button(2, this);
    gearButton->setImage(QStringLiteral(":/images/control_common/btn_option_setting.png"));
    gearButton->setToolTipText(QStringLiteral("打开设置选项"));
    settingMenu = new C_Setting_Menu(this);
    // Only a starting value: each opening places the pop-up anew in screen coordinates.
    settingMenu->setGeometry(42, 20, 300, 200);
    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);
    grid->addWidget(gearButton);
    connect(gearButton, &My_button::clicked, this, &UserSettingWidget::slot_clicked_btn_open_setting);
}

void UserSettingWidget::slot_clicked_btn_open_setting() {
    // Read again before showing, so that settings changed elsewhere since the last opening appear.
    settingMenu->refreshOptions();
    const QPoint g = mapToGlobal(QPoint(0, 0));
    // The pop-up's right edge meets the gear's left edge: with the gear at (1200, 30) it opens at
    // (900, 155) and is 300 wide.
    settingMenu->setGeometry(g.x() - 300, g.y() + 125, 300, 200);
    settingMenu->show();
}
