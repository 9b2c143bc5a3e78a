#pragma once
// Picture buttons: a label that shows one slice of a strip of state pictures
// (normal, hover, pressed and states the owner picks), with an optional
// number badge. Not a QAbstractButton: no focus, no keyboard, no repeat; a
// click is a press followed by a release on the same widget.
//
// This file and its .cpp form a target of their own (orlane_kit_button) that
// needs nothing but QtWidgets, so that a small program can link the button
// alone.
#include <QLabel>
#include <QPixmap>
#include <QString>

class QGraphicsDropShadowEffect;

class My_button : public QLabel {
    Q_OBJECT
public:
    // stateCount: slices in the strip; -1 is text mode (no pictures). A count
    // below 1 cuts the strip as one slice.
    explicit My_button(int stateCount, QWidget* parent = nullptr);

    void setImage(const QString& path);
    void setStatePixmap(const QPixmap& picture);
    void setState(int n);
    int state() const { return currentState; }
    void redraw();
    void setBadgeCount(int count, bool textStyle);
    void setClickable(bool on);
    bool isClickable() const { return clickable; }
    void setToolTipText(const QString& text);
    void setClickId(qint32 id) { clickId = id; }
    qint32 getClickId() const { return clickId; }
    void setStateCount(int count) { stateCount = count; }
    int getStateCount() const { return stateCount; }
    void moveTo(int x, int y);
    void emitClicked();

signals:
    void clicked();
    void Dclicked(long id);
    void mouseIn();
    void mouseOut();
    void dowm_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Emits Dclicked then clicked; stops if a slot deleted the button, and
    // turns an exception escaping a slot into the "catch_error" line.
    // Returns false when the button is gone.
    bool emitClickPair();
    // After a release: a button that a slot deleted (directly or in a nested
    // event loop) marks the event taken, so Qt does not walk on to a parent
    // through the deleted widget.
    void finishRelease(QMouseEvent* event);

    int currentState = 0;
    int badgeCount = 0;
    int stateCount;
    QPixmap strip;
    bool clickable = true;
    bool badgeStyle = false;
    qint32 clickId = 0;
    bool pressed = false;

private:
    void paintBadge(QPixmap& image) const;
    // Slice index (from 0) of the strip, w x h logical pixels.
    QPixmap slice(int index, int w, int h) const;
};

// Plain mouse handling: hover and press change no picture.
class My_button_Style_B : public My_button {
    Q_OBJECT
public:
    explicit My_button_Style_B(int stateCount, QWidget* parent = nullptr);
    void setDropShadow();
    QGraphicsDropShadowEffect* dropShadow() const { return shadow; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QGraphicsDropShadowEffect* shadow = nullptr;
};

// A Style_B button that carries a notice text and can flip between states 2
// and 3 on its own clicks once its toggle state is above 1.
class My_button_Style_A : public My_button {
    Q_OBJECT
public:
    My_button_Style_A(int stateCount, QWidget* parent = nullptr);
    My_button_Style_A(const QString& notice, int stateCount, QWidget* parent = nullptr);
    QString noticeText() const { return notice; }
    int toggle() const { return toggleState; }

public slots:
    void slot_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QString notice;
    int toggleState = -1;
};
