/*
 * Declares the search window and its parts: a head title, a key word field, two drop-down filters
 * and a result table whose rows each hold one OperatorSearchResult. A row reports a wish to follow
 * through signal_add_follow, whose arguments match the window's slot_add_follow. The service's
 * answer comes back through the views::SearchWindow interface and names the account by email
 * alone. The widget pointers are mostly left without a value here, so the constructors must set
 * them before an accessor is used.
 */
#pragma once
// The operator search window: finds printer owners and campus operators by
// a key word on the web service (request 60, whose results the area model
// keeps) and lets the user follow an owner (request 74) or join an
// operator's group (request 11) with one click. Created once by the UI
// driver and registered under window id 5; closing only hides it.

#include "app/data/area_datadriver.h"
#include "app/driver/views.h"
#include "app/ui/kit/frameless.h"
#include "app/ui/kit/tables.h"

#include <QString>
#include <QWidget>

class C_TextButton_A;
class MyQLineEdit_B;
class My_button;
class MySearchFilter;
class OL_SearchOperatorWindow_HeadTitle;
class OL_SearchOperatorWindow_ViewTable;
class OL_SearchOperatorWindow_ViewTableItem;
class QComboBox;
class QLabel;

// The widget base has to stay first in this list: moc requires the QObject side of a multiple
// inheritance to come before plain interfaces such as views::SearchWindow.
class OL_SearchOperatorWindow : public MoveWidget, public views::SearchWindow {
    Q_OBJECT
public:
    explicit OL_SearchOperatorWindow(QWidget* parent = nullptr);

    MyQLineEdit_B* keyWordField() const { return keyWord; }
    My_button* searchButton() const { return search; }
    OL_SearchOperatorWindow_ViewTable* resultTable() const { return table; }
    OL_SearchOperatorWindow_HeadTitle* head() const { return headTitle; }

public slots:
    void slot_btn_window_minimize_clicked();
    void slot_btn_window_close_clicked();
    void slot_btn_search_clicked();
    // An override of the interface, so a caller can reach it through views::SearchWindow without
    // including this header.
    void slot_reload_this() override;
    void slot_add_follow(QString email, int roleId);
    void slot_after_add_follow(bool ok);
    // The service added this account (answer to request 11 or 74).
    void slot_follow_answered(QString email) override;

private:
    int windowWidth = 768;
    int windowHeight = 567;
    OL_SearchOperatorWindow_HeadTitle* headTitle;
    MyQLineEdit_B* keyWord;
    My_button* search;
    MySearchFilter* placeFilter;
    MySearchFilter* schoolFilter;
    OL_SearchOperatorWindow_ViewTable* table;
};

class OL_SearchOperatorWindow_HeadTitle : public QWidget {
    Q_OBJECT
public:
    explicit OL_SearchOperatorWindow_HeadTitle(OL_SearchOperatorWindow* window);
    My_button* minimizeButton() const { return mini; }
    My_button* closeButton() const { return close; }

signals:
    // Neither signal has arguments, just like the window's minimize and close slots, so they can
    // be connected directly.
    void signal_btn_window_minimize_clicked();
    void signal_btn_window_close_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OL_SearchOperatorWindow* window;
    My_button* mini;
    My_button* close;
};

class OL_SearchOperatorWindow_ViewTable : public FatherTableFastReload {
    Q_OBJECT
public:
    explicit OL_SearchOperatorWindow_ViewTable(OL_SearchOperatorWindow* window);
    ~OL_SearchOperatorWindow_ViewTable() override;
    C_TextButton_A* noResultLabel() const { return noResult; }
    QList<OL_SearchOperatorWindow_ViewTableItem*> resultRows() const;

public slots:
    void Slot_ctbtn_search_resuluts_info_clicked();

protected:
    // The two overrides split the work of a reload: getting the data and building the row widgets.
    // The base class decides when each one runs.
    void fetchData(int arg) override;
    void rebuildRows() override;

private:
    OL_SearchOperatorWindow* window;
    // Starts as null, so noResultLabel() can return null until the label has been made.
    C_TextButton_A* noResult = nullptr;
};

class OL_SearchOperatorWindow_ViewTableItem : public Father_Table_Row {
    Q_OBJECT
public:
    // Takes the general FatherTableHost, not the result table's own class, so a row depends only
    // on that interface.
    explicit OL_SearchOperatorWindow_ViewTableItem(FatherTableHost* table);
    void setResult(const OperatorSearchResult& value);
    // The reference points into the row and dies with it; copy the result if it must outlast a
    // rebuild of the table.
    const OperatorSearchResult& result() const { return data; }
    void makeHeader();
    void showAdded();
    My_button* addButton() const { return add; }
    My_button* addedMark() const { return added; }
    QLabel* nickLabel() const { return nick; }
    QLabel* emailLabel() const { return email; }
    QLabel* roleLabel() const { return role; }

signals:
    void signal_add_follow(QString email, int roleId);

public slots:
    void slot_btn_add_clicked();

private:
    // Held by value, which is why area_datadriver.h is included above and a forward declaration
    // would not do.
    OperatorSearchResult data;
    QLabel* nick;
    QLabel* email;
    QLabel* role;
    My_button* add;
    My_button* added;
};

// Declared ahead because the two classes name each other: the filter keeps a pointer to its list,
// and the list's constructor takes the filter.
class MySearchFilterInnerList;

class MySearchFilter : public QWidget {
    Q_OBJECT
public:
    MySearchFilter(QWidget* parent, int mode);
    QLabel* textLabel() const { return text; }
    MySearchFilterInnerList* list() const { return inner; }

signals:
    void clicked();

public slots:
    void slot_click_after(QString value);
    void slot_clicked_btn_drop_down();
    void slot_refresh_list();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* text;
    QLabel* arrow;
    MySearchFilterInnerList* inner;
    bool pressed = false;
};

class MySearchFilterInnerList : public QWidget {
    Q_OBJECT
public:
    MySearchFilterInnerList(MySearchFilter* filter, int mode);
    // The list is returned as a copy, but its pointers lead to the live combo boxes, so a change
    // made to one of them shows in the filter.
    QList<QComboBox*> boxes() const { return combos; }

private:
    int mode;
    QList<QComboBox*> combos;
};
