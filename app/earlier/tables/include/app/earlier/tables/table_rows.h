#pragma once
// Rows and cells of the earlier file and storehouse table (C_DVTable), the
// open button inside a row, a flat table view, a tab of the earlier transfer
// bar, the busy mask over a sync-folder row and the group menu strip.
//
// A row shows a line of cells and, once clicked, an expanded detail line
// when it has detail widgets. A storehouse entry whose machine is not
// online shows "离线" in its name cell while the mouse is over it.
#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"
#include "app/data/printqueue_datadriver.h"

#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <map>

class C_DVTable;
class C_Icon_Label_B;
class C_Table_Row;
class DV_Tool_B;
class My_button;
class QGridLayout;
class QHBoxLayout;
class QLabel;

// The "打开" (open) button of a row.
class C_Table_Button : public QWidget {
    Q_OBJECT
public:
    explicit C_Table_Button(C_Table_Row* row);

    void setTag(int n) { tagValue = n; }
    int tag() const { return tagValue; }
    void setText(const QString& text);
    void setIcon(const QString& path);
    QLabel* label() const { return textLabel; }

signals:
    void clicked();
    void Dclicked(int id);
    void mouseIn();
    void mouseOut();
    void dowm_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    C_Table_Row* row;
    int tagValue = 0;
    QGridLayout* outer;
    QWidget* pieces[3];
    QGridLayout* inner;
    QWidget* icon;
    QLabel* textLabel;
    bool pressed = false;
    bool clickable = true;
};

// One cell of a row: holds one content widget and elides a label's text to
// the cell's width.
class C_Table_Item : public QWidget {
    Q_OBJECT
public:
    enum Kind { Label = 1, IconText = 2, Other = 3 };

    C_Table_Item(QWidget* owner, int centring);

    bool setContent(QWidget* widget, int kind);
    QWidget* content() const { return contentWidget.data(); }
    int kind() const { return contentKind; }
    void setWidth(int pixels);

private:
    QWidget* owner;
    int centring;
    int contentKind = Label;
    QGridLayout* grid;
    QPointer<QWidget> contentWidget;
    QString fullText;
};

class C_Table_Row : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 38;
    static constexpr int kExpandedHeight = 75;

    C_Table_Row(C_DVTable* table, int index);
    ~C_Table_Row() override;

    void setIndex(int n) { rowIndex = n; }
    int index() const { return rowIndex; }

    // Filled by whoever builds the row, then laid out by addCellsToLayout
    // and buildDetail.
    std::map<int, C_Table_Item*>& cells() { return cellMap; }
    std::map<int, QWidget*>& detailWidgets() { return detailMap; }
    void addCellsToLayout();
    void buildDetail();

    void setDetailMode(int mode);
    int detailMode() const { return detailModeValue; }
    void setDetailHidden(bool hidden);
    void setCellWidth(int position, int pixels);
    void deselect();
    bool isSelected() const { return selected; }
    bool isExpanded() const { return height() == kExpandedHeight; }
    QWidget* detail() const { return detailWidget; }

    DV_Files fileEntry() const { return file; }
    DV_Files& fileEntryRef() { return file; }
    void setTransferRecord(const TransferRecord& record) { transfer = record; }
    TransferRecord& transferRecord() { return transfer; }
    void setPrintQueueRecord(const PrintQueueModel& record) { printJob = record; }
    PrintQueueModel printQueueRecord() const { return printJob; }

signals:
    void clicked();
    void Dclicked(int index);
    void mouseIn();
    void mouseOut();
    void dowm_clicked();
    void double_clicked(int index);
    void signal_show_deliver_info(QString first, QString second, QString third);

public slots:
    void slot_thisclick();
    void slot_show_deliver_info();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class C_IconText* nameCell() const;
    bool isOfflineStorehouse() const;
    void showRestingColour();
    void collapse();
    void expand();
    void leaveRow();
    void clearRow();

    DV_Files file;
    TransferRecord transfer;
    PrintQueueModel printJob;
    int rowIndex;
    int detailModeValue = -100;
    C_DVTable* table;
    int style;
    std::map<int, C_Table_Item*> cellMap;
    std::map<int, QWidget*> detailMap;
    QGridLayout* outer;
    QHBoxLayout* cellLine;
    QWidget* cellFiller;
    QWidget* detailFiller;
    QWidget* detailWidget = nullptr;
    QHBoxLayout* detailLine = nullptr;
    bool pressed = false;
    bool hoverEnabled = true;
    bool selected = false;
};

// A flat table view: whole-row selection, no grid and no focus frame.
class C_TableView_A : public QTableView {
    Q_OBJECT
public:
    explicit C_TableView_A(QWidget* parent = nullptr);
};

// One tab of the earlier transfer bar.
class C_TBar : public QWidget {
    Q_OBJECT
public:
    explicit C_TBar(QWidget* owner);

    void setText(const QString& text);
    QLabel* label() const { return textLabel; }
    void setNormalPicture(const QString& path) { normalPicture = path; }
    void setStatePicture(const QString& path) { statePicture = path; }
    // 0 shows the state picture, 2 the raised picture (the first tab's own
    // for index 0); any other state keeps the picture shown.
    void setState(int state);
    int state() const { return stateValue; }
    void setIndex(int index) { tabIndex = index; }
    int index() const { return tabIndex; }
    void setClickable(bool on);
    bool isClickable() const { return clickable; }
    QString shownPicture() const { return shown; }

signals:
    void clicked();
    void Dclicked(int index);
    void mouseIn();
    void mouseOut();
    void dowm_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showPicture(const QString& path);

    QWidget* owner;
    QGridLayout* grid;
    QLabel* textLabel = nullptr;
    QString normalPicture;
    QString firstTabPicture;
    QString statePicture;
    QString shown;
    int stateValue = 0;
    int tabIndex = 0;
    bool pressed = false;
    bool clickable = true;
};

// A dark mask with a spinning circle laid over a sync-folder row while it is
// busy. Its frames step on the kit's clock, so deleting it mid-turn only
// stops its timer.
class SyncFolder_ViewTable_ItemRow_Mask : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 200;

    explicit SyncFolder_ViewTable_ItemRow_Mask(QWidget* row);
    ~SyncFolder_ViewTable_ItemRow_Mask() override;

    void start();
    void showMask();
    My_button* circle() const { return button; }
    bool isRunning() const { return timerId != 0; }

private:
    void nextFrame();

    QWidget* row;
    QGridLayout* grid = nullptr;
    My_button* button = nullptr;
    int frame = 0;
    int timerId = 0;
};

// The group menu strip: "创建群", the two-button view tool and a refresh
// button.
class CustomizeMenus_A : public QWidget {
    Q_OBJECT
public:
    CustomizeMenus_A(QWidget* owner, QWidget* parent);

    void setToolsVisible(bool on);
    C_Icon_Label_B* createLabel() const { return groupLabel; }
    DV_Tool_B* viewTool() const { return tool; }
    My_button* refreshButton() const { return refresh; }

signals:
    void Tclicked(int view);
    void Groupclicked(int id);

public slots:
    void click_A();
    void click_Tool(int view);
    void click_GroupT(int id);

private:
    QWidget* owner;
    QGridLayout* grid;
    DV_Tool_B* tool;
    My_button* refresh;
    C_Icon_Label_B* groupLabel;
};
