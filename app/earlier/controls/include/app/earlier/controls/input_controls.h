#pragma once
// Small input and menu controls of the earlier window generation: a
// captioned picture button, the scrolling advertisement strip, a waiting
// box, a tracing item delegate, an in-place name editor, an action carrying
// a value, a menu that reports its hiding and a line edit with focus signals.
#include <QAction>
#include <QByteArray>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>
#include <QWidget>

#include <memory>

class JobStack;
class My_button;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// A picture button over a caption, 60 x 60.
class C_Button_Text : public QWidget {
    Q_OBJECT
public:
    C_Button_Text(int stateCount, const QString& picturePath, const QString& text);
    void setState(int n);  // outside 1..state count: state 1
    void setBadgeCount(int n);
    // False, and the present button kept, when the picture does not load.
    bool setImage(const QString& path, int stateCount);
    bool setLabelText(const QString& text);
    bool setClickable(bool on);
    bool setToolTipText(const QString& text);
    // No operation of the earlier program gave the number; its owner does.
    void setId(int id) { id_ = id; }
    int id() const { return id_; }
    int stateCount() const { return stateCount_; }
    My_button* imageButton() const { return button_; }
    QLabel* textLabel() const { return text_; }

signals:
    void clicked();
    void id_clicked(int id);

public slots:
    void slot_imageclick();

private:
    My_button* makeButton(int stateCount, const QPixmap& picture);

    My_button* button_ = nullptr;
    QLabel* text_ = nullptr;
    int stateCount_;
    QGridLayout* grid_;
    int id_ = 0;
};

// The advertisement strip: one request for the list of the web service's
// advertisements, then one caption at a time, the next sliding in from above
// every ten seconds. The open button calls the receiver's openURL() slot.
class C_GundongMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 20;
    explicit C_GundongMessage(QObject* receiver);
    ~C_GundongMessage() override;

    int itemCount() const { return items_.size(); }
    My_button* itemLabel(int i) const { return items_.value(i).label; }
    QString itemLink(int i) const { return items_.value(i).link; }
    int currentIndex() const { return current_; }
    int nextIndex() const { return next_; }
    bool rotating() const { return timer_ != 0; }
    bool listAnswered() const { return answered_; }
    My_button* openButton() const { return open_; }

signals:
    void signa_move();

public slots:
    // Builds the items from the list's reply body.
    void finishedSlot(const QString& body);
    void slot_move();
    // Opens the link of item i in the browser, when it is an http(s) address.
    void slot_click(long i);

private:
    struct Item {
        My_button* label = nullptr;
        QString link;
        QString caption;
    };
    void requestList();
    void resumeRequest();
    void tick();

    My_button* open_;
    QVector<Item> items_;
    int current_ = 0;
    int next_ = 1;
    int step_ = 0;
    int ticks_ = 0;
    int timer_ = 0;
    bool answered_ = false;
    bool resumePending_ = false;
    QString replyBody_;
    std::unique_ptr<JobStack> request_;
};

// A waiting box with a message, a busy bar and (for some kinds) a cancel
// button.
class C_Londing : public QWidget {
    Q_OBJECT
public:
    explicit C_Londing(QWidget* parent = nullptr);
    // Kinds 0-4 as the waiting situations need them; other kinds change nothing.
    void setMessage(const QString& text, int kind);
    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* busyBar() const { return bar_; }

signals:
    void this_delete();

public slots:
    void slot_click();

private:
    QLabel* message_;
    QPushButton* cancel_;
    QProgressBar* bar_;
};

// An item delegate that traces whether the pointer hovers it.
class C_myDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit C_myDelegate(int value);
    int value() const { return value_; }
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    int value_;
};

// A name with an edit button; editing swaps the name for a line edit with
// save and cancel. A saved change shows a busy ring and is reported with the
// old and the new name.
class C_Name_Edit : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 200;
    explicit C_Name_Edit(QWidget* parent = nullptr);
    ~C_Name_Edit() override;
    QString text() const;
    void setText(const QString& text);
    void hideEditButton();
    void setEditing(bool on);
    bool editing() const { return editing_; }

    QLabel* nameLabel() const { return name_; }
    QLineEdit* nameEdit() const { return edit_; }
    My_button* editButton() const { return editButton_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    My_button* busyIndicator() const { return busy_; }
    bool busyRunning() const { return timerId_ != 0; }

signals:
    void signal_edit_name(QString oldName, QString newName);

public slots:
    void slot_start_edit();
    void slot_edit_printername();
    void slot_cancel_edit();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void commit();

    QWidget* owner_;
    QLabel* name_;
    QLineEdit* edit_;
    My_button* editButton_;
    QPushButton* save_;
    My_button* busy_;
    QPushButton* cancel_;
    bool editing_ = false;
    int frame_ = 0;
    int timerId_ = 0;
};

// An action that hands its value to whoever it triggers.
class C_QAction : public QAction {
    Q_OBJECT
public:
    C_QAction(const QString& text, const QByteArray& value, QObject* parent);
    QByteArray value() const { return value_; }
    void setValue(const QByteArray& value) { value_ = value; }

signals:
    void triggered_signals(QByteArray value);

public slots:
    void triggered_slots();

private:
    QByteArray value_;
};

class C_QMenu : public QMenu {
    Q_OBJECT
public:
    explicit C_QMenu(QWidget* parent = nullptr);
    void clearMenu();
    void closeMenu();
    void hideTearOff();
    void setMenuHidden(bool hidden);

signals:
    void signalDelete();

protected:
    void hideEvent(QHideEvent* event) override;
};

class C_DVLineEdit : public QLineEdit {
    Q_OBJECT
public:
    C_DVLineEdit();

signals:
    void signal_focusIn(QFocusEvent* event);
    void signal_focusOut(QFocusEvent* event);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
