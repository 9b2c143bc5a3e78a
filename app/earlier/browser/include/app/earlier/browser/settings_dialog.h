#pragma once
// The earlier generation's settings dialog: a type-1 frameless form with an
// auto-login box, two wide buttons and a confirm button, none of them wired.

#include "app/earlier/forms/frameless_form.h"

class QCheckBox;
class QLabel;
class QPushButton;

class SettingFrom : public DV_From {
    Q_OBJECT
public:
    SettingFrom(int width, int height, QWidget* parent);

    QCheckBox* autoLoginBox() const { return autoLogin_; }
    QList<QPushButton*> buttons() const { return buttons_; }

protected:
    void buildContent() override;

private:
    QLabel* autoLoginLabel_ = nullptr;
    QCheckBox* autoLogin_ = nullptr;
    QList<QPushButton*> buttons_;
};
