#pragma once
// The earlier generation's frameless form: a fixed-size window with rounded
// corners, a painted frame, a title bar (QDialogtopbar) and an empty content
// area that a derived form fills in buildContent(). A form of type 1 closes
// at once and follows drags of its title bar; any other type stays put and
// fades on close: its level runs from 200 down to 0 (or up again), and the
// derived form decides what the level means, listening to changeform().
//
// The fade steps on the kit's clock every 20 ms on the GUI thread, so one
// fade runs at a time, a reversal needs no second runner, and deleting the
// form mid-fade just stops its timer. Dragging and the snap back below the
// screen's top edge are the kit's frameless base.
#include "app/ui/kit/frameless.h"

#include <QString>

class My_button;
class QDialogtopbar;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMouseEvent;

// A number with a text, as the earlier forms list their entries.
class FormEntry {
public:
    FormEntry(int number, const QString& text) : number_(number), text_(text) {}
    int number() const { return number_; }
    QString text() const { return text_; }

private:
    int number_;
    QString text_;
};

class DV_From : public kit::HeadDragWindow {
    Q_OBJECT
public:
    static constexpr int kFadeEnd = 200;
    static constexpr int kFadeStepMs = 20;

    DV_From(int width, int height, QWidget* parent, int type);
    ~DV_From() override;

    // Reverses the fade's direction; starts the fade when none runs.
    void toggleAnimation();
    void setShowing(bool on) { showing = on; }
    bool isShowing() const { return showing; }
    bool isFading() const { return fadeTimer != 0; }
    int level() const { return fadeLevel; }
    int type() const { return formType; }

    void setTitle(const QString& text);
    void setFormSize(int width, int height);

    void dragStart(QMouseEvent* event);
    void dragMove(QMouseEvent* event);
    void dragEnd(QMouseEvent* event);

    QDialogtopbar* topBar() const { return titleBar; }
    QWidget* content() const { return contentArea; }

signals:
    void changeform();

public slots:
    void m_close();
    virtual void deletes(long id);
    virtual void showA();
    virtual void showB();

protected:
    // The derived form's controls go into contentArea; it calls this at the
    // end of its own constructor.
    virtual void buildContent() = 0;

    QGridLayout* outerGrid = nullptr;
    QHBoxLayout* topLine = nullptr;
    QHBoxLayout* bodyLine = nullptr;
    QDialogtopbar* titleBar = nullptr;
    QGridLayout* bodyGrid = nullptr;
    QLabel* middleLeftPiece = nullptr;
    QLabel* middleRightPiece = nullptr;
    QLabel* bottomLeftPiece = nullptr;
    QLabel* bottomCenterPiece = nullptr;
    QLabel* bottomRightPiece = nullptr;
    QWidget* contentArea = nullptr;

private:
    void buildFrame(int width);
    void wireTypeTwo(QWidget* parent);
    void fadeStep();
    void stopFade();

    int formType;
    int fadeLevel = 0;
    bool showing = false;
    int fadeTimer = 0;  // the kit clock's id while a fade runs
};

// Title bar of DV_From. Only type 1 lays out its icon, title and close
// button; the bars of other types show nothing and take only the drags.
class QDialogtopbar : public QWidget {
    Q_OBJECT
public:
    QDialogtopbar(DV_From* form, int type);

    // Types 1-3: the bar's own button of that type (none in this design).
    // Any other type: a new three-state button that the caller owns.
    My_button* buttonForType(int type);
    void setTitle(const QString& text);

    My_button* closeButtonWidget() const { return closeButton; }
    QLabel* title() const { return titleLabel; }
    int type() const { return barType; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    DV_From* form;
    int barType;
    QGridLayout* grid = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    My_button* closeButton = nullptr;
    My_button* typeButtons[3] = {nullptr, nullptr, nullptr};
};
