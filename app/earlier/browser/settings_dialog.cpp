/*
 * Fills the settings form with widgets at fixed pixel positions on the form's content widget,
 * once, from the constructor. Two small local tables drive the picture labels and the push
 * buttons; no layout takes part, so positions ignore the width and height passed in.
 */
#include "app/earlier/browser/settings_dialog.h"

#include "app/earlier/browser/art.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>

SettingFrom::SettingFrom(int width, int height, QWidget* parent) : DV_From(width, height, parent, 1) {
    earlier::browser::initArt();
    // A base constructor cannot reach this override through a virtual call, so the call stands
    // here, after the pictures are registered.
    buildContent();
}

void SettingFrom::buildContent() {
    QWidget* area = content();
    autoLoginLabel_ = new QLabel(QStringLiteral("自动登录"), area);
    QFont font = autoLoginLabel_->font();
    font.setPointSize(10);
    autoLoginLabel_->setFont(font);
    autoLoginLabel_->setGeometry(90, 160, 55, 20);
    autoLogin_ = new QCheckBox(area);
    autoLogin_->setGeometry(70, 163, 13, 13);

    struct Picture {
        const char* path;
        QRect geometry;
    } pictures[] = {{":/images/more_BB.png", QRect(154, 195, 167, 16)},
                    {":/images/setting_text_A.png", QRect(3, 8, 87, 28)}};
    for (const Picture& p : pictures) {
        auto* label = new QLabel(area);
        label->setPixmap(QPixmap(QString::fromLatin1(p.path)));
        label->setGeometry(p.geometry);
    }

    struct Button {
        const char* text;
        QRect geometry;
    } buttons[] = {{"切换开机启动", QRect(50, 72, 360, 26)},
                   {"反馈您的建议", QRect(50, 112, 360, 26)},
                   {"确定", QRect(360, 278, 78, 25)}};
    for (const Button& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), area);
        button->setGeometry(b.geometry);
        // Table order is the order buttons() returns: auto-start, feedback, confirm.
        buttons_ << button;
    }
}
