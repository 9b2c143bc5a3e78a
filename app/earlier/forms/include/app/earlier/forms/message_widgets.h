#pragma once
// Small widgets of the earlier generation: a message edit that sends on
// (Ctrl+)Enter, a widget that reports its mouse as signals, a picture box,
// a progress bar drawn from picture pieces, an option card and a notice that
// pops up and fades away. The notice's fade and count-down run on the kit's
// clock, so deleting it at any moment only stops its timers.
#include <QTextEdit>
#include <QWidget>

class QFocusEvent;
class QGridLayout;
class QLabel;

class C_DVTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit C_DVTextEdit(QWidget* parent = nullptr);

    // 1: Return or Enter sends; 2: Ctrl+Return or Ctrl+Enter; other: never.
    void setSendMode(int mode) { sendMode = mode; }
    int mode() const { return sendMode; }
    QString plainText() const { return toPlainText(); }

signals:
    void signal_focusIn(QFocusEvent* event);
    void signal_focusOut(QFocusEvent* event);
    void triggerSignal();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int sendMode = 2;
};

class C_QWidget : public QWidget {
    Q_OBJECT
public:
    explicit C_QWidget(QWidget* parent = nullptr);

signals:
    void signalsMousePEvent(QMouseEvent* event);
    void signalsMouseREvent(QMouseEvent* event);
    void signalsenterEvent(QEvent* event);
    void signalsleaveEvent(QEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A 220 x 120 frameless box with one picture; created hidden.
class C_RightMsg : public QWidget {
    Q_OBJECT
public:
    explicit C_RightMsg(QWidget* parent = nullptr);
    void setPictureVisible(bool on);
    QLabel* picture() const { return pictureLabel; }

private:
    QLabel* pictureLabel;
    QGridLayout* grid;
};

// A progress bar of picture pieces: a track of 118 pixels and a percent
// label; the fill is an overlay whose pieces show and widen with the value.
class C_Schedule : public QWidget {
    Q_OBJECT
public:
    C_Schedule();

    void setValue(int value);
    void setLabelText(const QString& text);
    void setBarLength(int length);

    QLabel* percentLabel() const { return percent; }
    QWidget* fillPiece(int column) const { return fillPieces[column]; }
    QWidget* fill() const { return overlay; }
    int fillMiddleMinimum() const;

private:
    QWidget* addPiece(QGridLayout* grid, int column, const char* picture, int minimumWidth);

    int barLength = 100;
    int trackExtra = 18;
    int labelWidth = 36;
    int barHeight = 11;
    QGridLayout* trackGrid;
    QGridLayout* fillGrid;
    QWidget* overlay;
    QWidget* trackPieces[3];
    QWidget* fillPieces[3];
    QLabel* percent;
};

class C_select_card : public QWidget {
    Q_OBJECT
public:
    C_select_card(QWidget* owner, int id);

    void setLabelText(const QString& text);
    void setId(int n) { cardId = n; }
    int id() const { return cardId; }
    bool isSelected() const { return selected; }
    QLabel* label() const { return textLabel; }
    void select();
    void deselect();

signals:
    void clicked(int id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setBackgroundPicture(const char* path);

    QWidget* owner;
    int cardId;
    bool selected = false;
    QLabel* textLabel;
    QGridLayout* grid;
};

// A notice of one line that pops up and fades out over three seconds, then
// closes.
class C_showMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 3000;
    static constexpr int kFadeStepMs = 40;

    explicit C_showMessage(QWidget* parent = nullptr);
    ~C_showMessage() override;

    void popUp(const QString& text);
    // Shows the notice and counts the remaining seconds down, one a second;
    // at 0 it emits signalUnshow().
    void countDown();
    bool isCounting() const { return counting; }
    bool isFading() const { return fadeTimer != 0; }
    QLabel* textLabel() const { return text; }

signals:
    void signalUnshow();

public slots:
    void slotUnshow();

protected:
    // Nothing of this class sets it; a derived notice may.
    int remainingSeconds = 0;

private:
    void fadeStep();
    void countStep();
    void finishCount();
    void stopTimer(int& id);

    QGridLayout* grid;
    QLabel* left;
    QLabel* text;
    QLabel* right;
    bool counting = false;
    int fadeTimer = 0;
    int fadeElapsed = 0;
    int countTimer = 0;
};
