#pragma once
// The printing-place page: where the operator of a print group's
// self-service point says in which dormitory building and at which seat one
// of this computer's printers stands. The choice is saved with the web
// service and kept in the settings, where the print receiver reads it.
// Registers under window id 3004; the UI driver's answer to request 51
// reaches slot_refresh().

#include "app/data/dorm_datadriver.h"
#include "app/driver/views.h"

#include <QWidget>

class MyButtonAlphaBack;
class My_button;
class QComboBox;
class QLabel;

class MainPageServer : public QWidget, public views::ServerPage {
    Q_OBJECT
public:
    explicit MainPageServer(QWidget* parent = nullptr);

    QComboBox* dormBox() const { return dorms; }
    QComboBox* seatBox() const { return seats; }
    QComboBox* printerBox() const { return printers; }
    QLabel* statusLabel() const { return status; }
    My_button* saveButton() const { return save; }
    MyButtonAlphaBack* reloadButton() const { return reloadButtonWidget; }
    const DormListInfo& currentDorm() const { return current; }

public slots:
    void slot_refresh() override;
    void slot_save();
    void slot_changed(int index);
    void slot_dorm_changed(int index);
    void slot_refresh_manual();

private:
    void fillSeats(int savedSeat);
    void showStatus(const QString& html);
    void tick();

    DormListInfo current;
    int timerId = 0;
    int ticks = 0;
    bool saving = false;
    QComboBox* dorms;
    QComboBox* seats;
    QComboBox* printers;
    QLabel* status;
    My_button* save;
    MyButtonAlphaBack* reloadButtonWidget;
};
