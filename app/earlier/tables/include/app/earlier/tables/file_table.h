#pragma once
// The earlier file table: a header of resizable column cells above a list of
// row widgets (C_Table_Row) that scrolls up and down, header and rows
// scrolling sideways together; files dragged in from the file manager come
// out as one list of local paths. Style 0 draws the table with pictures, any
// other style with plain colours; the style goes down to the header, its
// cells and their handles, and each row reads it from the table.
//
// The owner appends rows to rows(), then calls layoutRows() and
// connectRows() (after the header's titles are set); to refill it calls
// clearRows() first.
#include <QList>
#include <QStringList>
#include <QWidget>

class C_Box_Change;
class C_DVTable;
class C_Table_Row;
class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The drag handle at a header cell's right edge.
class c_Move_Box : public QWidget {
    Q_OBJECT
public:
    // A cell never gets narrower than this by dragging or by setColumnWidth.
    static constexpr int kMinimumColumnWidth = 80;

    c_Move_Box(C_Box_Change* cell, int style);
    bool isDragging() const { return dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int style;
    C_Box_Change* cell;
    int lastX = 0;
    bool dragging = false;
};

// One header cell: a title and the drag handle.
class C_Box_Change : public QWidget {
    Q_OBJECT
public:
    C_Box_Change(QWidget* owner, int index, int style);

    void setText(const QString& text);
    QString text() const;
    int index() const { return columnIndex; }
    void setIndex(int n) { columnIndex = n; }
    // Fixes the cell's width and tells the table, which widens every row's
    // cell of this column alike.
    void changeWidth(int width);
    c_Move_Box* handle() const { return moveBox; }

signals:
    void signalchangewidth(int index, int width);

private:
    QWidget* owner;
    int columnIndex;
    int style;
    QGridLayout* grid;
    QHBoxLayout* handleLine;
    class QLabel* title;
    c_Move_Box* moveBox;
};

class C_DVTableHead : public QWidget {
    Q_OBJECT
public:
    C_DVTableHead(C_DVTable* table, int style);

    // One cell per title, each 120 pixels wide, then the filler.
    virtual void setTitles(const QStringList& titles);
    const QList<C_Box_Change*>& cells() const { return cellList; }
    // Nothing for an index outside the cells; a width below 80 becomes 80.
    void setColumnWidth(int index, int width);
    void addCell(C_Box_Change* cell);
    void addFiller();

protected:
    C_DVTable* table;
    int style;
    QList<C_Box_Change*> cellList;
    QHBoxLayout* line;
    QWidget* filler;
};

// A header whose columns keep their widths: its handles take no mouse.
class C_DVTableHead_Unchange : public C_DVTableHead {
    Q_OBJECT
public:
    using C_DVTableHead::C_DVTableHead;
    void setTitles(const QStringList& titles) override;
};

class C_DVTable : public QWidget {
    Q_OBJECT
public:
    C_DVTable(QWidget* owner, int style);
    ~C_DVTable() override;

    QWidget* owner() const { return ownerWidget; }
    int style() const { return tableStyle; }
    C_DVTableHead* header() const { return head; }
    QList<C_Table_Row*>& rows() { return rowList; }
    int currentIndex() const { return current; }
    void setCurrentIndex(int n) { current = n; }

    bool layoutRows();
    bool connectRows();
    void clearRows();
    C_Table_Row* currentRow() const;
    void moveFile(const QString& path);

    QScrollArea* bodyArea() const { return bodyScroll; }

signals:
    void Sinal_moveFile(QString path);
    void Sinal_moveFilelist(QStringList paths);
    void signa_doubleclick(C_Table_Row* row);
    void signa_rowclick(C_Table_Row* row);

public slots:
    void slot_signalchangewidth(int column, int width);
    void slot_clickIDrow(int index);
    void slot_doubleclick(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildTree();
    void paintGrounds();
    bool fromItself(const QDropEvent* event) const;
    C_Table_Row* firstRowOf(int index) const;

    QWidget* ownerWidget;
    int tableStyle;
    C_DVTableHead* head;
    QList<C_Table_Row*> rowList;
    int current = 0;
    QWidget* filler;
    QGridLayout* tableGrid;
    QScrollArea* outerScroll;
    QWidget* headerContainer;
    QGridLayout* headerGrid;
    QGridLayout* bodyGrid;
    QScrollArea* bodyScroll;
    QWidget* bodyContainer;
    QVBoxLayout* bodyLine;
};
