#pragma once
// The small widgets the earlier window generation builds its views from: a
// double-click hint, a title strip, a table delegate without focus frame, a
// console box, the labels of a file entry, a square crop box, head-bar
// labels, a two-view switch and an empty form.
#include <QLabel>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class C_IconText;
class My_button;
class QGridLayout;
class QHBoxLayout;
class QTableView;
class QTextEdit;

// A frameless picture asking for a double click, with an acknowledge button.
class MQ_Show_Double : public QWidget {
    Q_OBJECT
public:
    explicit MQ_Show_Double(QWidget* parent = nullptr);
    My_button* button() const { return button_; }

signals:
    void sognal_I_Know();

public slots:
    void slot_I_Know();

private:
    My_button* button_;
};

// The "网上邻居" title strip.
class Net_Worktext : public QWidget {
    Q_OBJECT
public:
    explicit Net_Worktext(QWidget* owner);
    // Keeps the title 20 pixels narrower than the strip.
    void setTitle(const QString& text);
    void fitTitle();
    QLabel* titleLabel() const { return title_; }
    QWidget* owner() const { return owner_; }

private:
    QWidget* owner_;
    QHBoxLayout* layout_;
    QLabel* title_;
};

// Table cells drawn as if never focused, with a grid line under each.
class NoFocusDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoFocusDelegate(QTableView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QPen gridPen() const { return pen_; }

private:
    QPen pen_;
};

// A console box: lines collect in a buffer; the text edit is built but
// shows nothing of it.
class DV_DOS : public QWidget {
    Q_OBJECT
public:
    DV_DOS();
    ~DV_DOS() override;
    void appendLine(const QString& text);
    QString buffer() const { return buffer_; }
    QTextEdit* textEdit() const { return edit_.get(); }

private:
    QString buffer_;
    QHBoxLayout* layout_;
    std::unique_ptr<QTextEdit> edit_;
};

// A label of a C_IconText: its mouse goes to the item.
class DV_Label : public QLabel {
    Q_OBJECT
public:
    explicit DV_Label(C_IconText* owner);
    C_IconText* owner() const { return owner_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    C_IconText* owner_;
};

// A square crop box inside an area: dragged by its inside, resized by its
// corner grip, never leaving the area and never smaller than 10 pixels.
class DV_MoveBox : public QLabel {
    Q_OBJECT
public:
    enum DragMode { None = 0, Moving = 1, Resizing = 2 };
    // The two numbers after the parent carry nothing.
    explicit DV_MoveBox(QWidget* parent = nullptr, int unused1 = 0, int unused2 = 0);
    void setArea(int width, int height);
    void setBoxSize(int width, int height);
    QRect boxRect();
    int dragMode() const { return mode_; }
    QLabel* grip() const { return grip_; }

signals:
    void overmove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int mode_ = None;
    int offsetX_ = 0;
    int offsetY_ = 0;
    int areaWidth_ = 400;
    int areaHeight_ = 400;
    int boxX_ = 0;
    int boxY_ = 0;
    int boxWidth_ = 100;
    int boxHeight_ = 100;
    QLabel* grip_;
    QRect rect_;
};

// A head-bar label in one of four looks (0 grey with a hover tint, 1 and
// 2/3 pictures); emits clicked() on release.
class DV_tableBar : public QLabel {
    Q_OBJECT
public:
    // The second number carries nothing.
    explicit DV_tableBar(int look, int unused = 0);
    int look() const { return look_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int look_;
};

// Switch between the merged friends view (1) and the group view (2).
class DV_Tool_B : public QWidget {
    Q_OBJECT
public:
    explicit DV_Tool_B(QWidget* parent = nullptr);
    void setView(int view);
    int view() const { return view_; }
    My_button* buttonA() const { return buttonA_; }
    My_button* buttonB() const { return buttonB_; }

signals:
    void ToolBclicked(int view);

public slots:
    void click_A();
    void click_B();

private:
    int view_ = 1;
    My_button* buttonA_;
    My_button* buttonB_;
    QPixmap pictureA_;
    QPixmap pictureB_;
    QGridLayout* grid_;
};

// An empty form; its three numbers carry nothing.
class DV_UIFrom : public QWidget {
    Q_OBJECT
public:
    DV_UIFrom(int unused1 = 0, int unused2 = 0, int unused3 = 0, QWidget* parent = nullptr);
};
