#pragma once
// Bases of frameless windows, moved by dragging a head bar: MoveWidget and
// its twin MoveWidget_Base (the derived window builds the head bar and hands
// it press, move and release), and DV_From_A, a fixed-size dialog with its
// own title bar, a painted frame and an empty content area.
//
// A release with the window's top above the screen puts it back at y = 0;
// x is never corrected.
#include <QPoint>
#include <QWidget>

class DV_From_A;
class My_button;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMouseEvent;

namespace kit {

// What MoveWidget and MoveWidget_Base are: the two stay apart as types (each
// with its own meta-object, whose base is QWidget's, as this class declares
// none), and share the members and the drag steps here.
class HeadDragWindow : public QWidget {
public:
    void beginDrag(QMouseEvent* event);
    void dragTo(QMouseEvent* event);
    void endDrag(QMouseEvent* event);
    bool isDragging() const { return dragging; }

protected:
    explicit HeadDragWindow(QWidget* parent) : QWidget(parent), owner(parent) {}

    QPoint pressGlobalPos;
    QPoint dragOffset;
    QPoint windowPos;
    bool dragging = false;
    bool dragLocked = false;
    bool lockedDragAllowed = false;
    QWidget* owner;
};

}  // namespace kit

class MoveWidget : public kit::HeadDragWindow {
    Q_OBJECT
public:
    explicit MoveWidget(QWidget* parent = nullptr) : HeadDragWindow(parent) {}
};

class MoveWidget_Base : public kit::HeadDragWindow {
    Q_OBJECT
public:
    explicit MoveWidget_Base(QWidget* parent = nullptr) : HeadDragWindow(parent) {}
};

// Title bar of DV_From_A: icon, hidden title label, close button.
class QDialogtopbar_A : public QWidget {
    Q_OBJECT
public:
    explicit QDialogtopbar_A(DV_From_A* dialog);
    void setTitle(const QString& text);
    void setIcon(const QString& path);
    My_button* closeButtonWidget() const { return closeButton; }
    My_button* iconWidget() const { return iconButton; }
    QLabel* title() const { return titleLabel; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QLabel* leadLabel;
    DV_From_A* dialog;
    My_button* iconButton;
    My_button* closeButton;
    QLabel* titleLabel;
};

class DV_From_A : public QWidget {
    Q_OBJECT
public:
    DV_From_A(int width, int height, QWidget* parent = nullptr);
    void setTitleText(const QString& text);
    void setTitleIcon(const QString& path);
    void beginDrag(QMouseEvent* event);
    void dragTo(QMouseEvent* event);
    void endDrag(QMouseEvent* event);
    bool isDragging() const { return dragging; }
    QDialogtopbar_A* topBar() const { return titleBar; }
    QWidget* content() const { return contentArea; }

signals:
    void signalclose();

public slots:
    void m_close();

protected:
    // The derived dialog's controls go into contentArea; it calls this at the
    // end of its own constructor.
    virtual void buildContent() = 0;

    QPoint pressGlobalPos;
    QPoint dragOffset;
    QPoint windowPos;
    bool dragging = false;
    QDialogtopbar_A* titleBar = nullptr;
    QLabel* middleLeftPiece = nullptr;
    QLabel* middleRightPiece = nullptr;
    QLabel* bottomLeftPiece = nullptr;
    QLabel* bottomCenterPiece = nullptr;
    QLabel* bottomRightPiece = nullptr;
    QGridLayout* frameLayout = nullptr;
    QHBoxLayout* titleRow = nullptr;
    QHBoxLayout* bodyRow = nullptr;
    QGridLayout* pieceGrid = nullptr;
    QWidget* contentArea = nullptr;
};
