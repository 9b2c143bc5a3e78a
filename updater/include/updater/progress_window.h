#pragma once
// The updater's progress window: a small frameless window in the shape of
// its background picture, with a bar drawn from picture pieces and the
// percentage as text. It can be dragged and closed; closing fades it out and
// does not stop the update, which keeps setting the hidden window's value.

#include <QPoint>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPropertyAnimation;
class My_button;

class DV_Schedule : public QWidget {
    Q_OBJECT
public:
    DV_Schedule(QWidget* parent, int width, int height);
    void setValue(int percent);

    // For tests and the gallery: the foreground pieces and the middle
    // column's minimum width.
    bool leftShown() const;
    bool middleShown() const;
    bool rightShown() const;
    int middleMinimumWidth() const;

    static constexpr int kExtraWidth = 18;

private:
    static QWidget* piece(QWidget* parent, const char* picture);

    int barWidth;
    int barHeight;
    QWidget* bgLeft;
    QWidget* bgMid;
    QWidget* bgRight;
    QWidget* fgLeft;
    QWidget* fgMid;
    QWidget* fgRight;
    QGridLayout* backLayout;
    QGridLayout* frontLayout;
    QWidget* front;
};

class Down_loading_show : public QWidget {
    Q_OBJECT
public:
    explicit Down_loading_show(QWidget* parent = nullptr);
    void setPercent(int percent);

    QLabel* percentLabel() const { return label; }
    DV_Schedule* schedule() const { return bar; }
    My_button* closeButton() const { return closeBtn; }
    bool isClosing() const { return closing; }
    QPropertyAnimation* fadeOut() const { return fadeOutAnimation; }

    static QString percentText(int percent);

signals:
    void signal_showover();

public slots:
    void slot_showover();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* label;
    DV_Schedule* bar;
    My_button* closeBtn;
    QPropertyAnimation* fadeOutAnimation = nullptr;
    bool closing = false;
    bool dragging = false;
    QPoint windowAtPress;
    QPoint mouseAtPress;
    QPoint offset;
};
