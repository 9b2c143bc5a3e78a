#pragma once
// The first page of the main window: the user's remaining paper and, in
// boxes, every printer the user may print on (one box per print group, one
// for the LAN, one for followed people's printers). The UI driver calls it
// back under window id 3001 when its data has been refreshed.

#include "app/driver/views.h"

#include <QMap>
#include <QMutex>
#include <QWidget>

class ListPrinterBox;
class MyButtonAlphaBack;
class MyLoadingButton;
class My_button;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace printpages {
// Installs with the UI driver the makers of the windows it opens on demand
// (the operator search window). The print page does it when it is built.
void installWindowMakers();
}  // namespace printpages

class UI_MainPagePrint : public QWidget, public views::PrintPage {
    Q_OBJECT
public:
    explicit UI_MainPagePrint(QWidget* parent = nullptr);

    // The boxes by key, in layout order (for tests and the gallery).
    QList<ListPrinterBox*> boxesInOrder() const;
    ListPrinterBox* box(int key) const { return boxes.value(key); }
    QLabel* countLabel() const { return count; }
    QWidget* balanceArea() const { return balance; }
    QLabel* sloganLabel() const { return slogan; }
    MyButtonAlphaBack* noResultButton() const { return noResult; }
    MyLoadingButton* reloadButton() const { return reloading; }

public slots:
    void slot_refresh();
    void slot_reload_paper_num() override;
    void slot_goto_charge();
    void slot_clicked_mbtn_no_result();
    // The paper count's request ended without an answer.
    void slot_reload_paper_failed() override;
    void fillPrinterLists() override;
    void refreshListBoxes(int previousChoice) override;

private:
    ListPrinterBox* addBox(int key, int boxKind, const QMap<QString, QString>& args, int index);

    QMap<int, ListPrinterBox*> boxes;
    QMutex pageLock;
    QVBoxLayout* listLayout;
    QWidget* filler;
    QWidget* balance;
    QLabel* count;
    My_button* charge;
    QLabel* slogan;
    MyLoadingButton* reloading;
    QScrollArea* listArea;
    MyButtonAlphaBack* noResult;
};
