#pragma once
// Small text controls: a text link, a caption that lets clicks through to
// the button under it, and line edits with a grey hint over them while empty.
#include <QLabel>
#include <QLineEdit>
#include <QString>

class C_TextButton : public QLabel {
    Q_OBJECT
public:
    explicit C_TextButton(QWidget* parent = nullptr);
    void setButtonText(const QString& text);
    QString getButtonText() const { return buttonText; }
    void setClickable(bool on);
    bool isClickable() const { return clickable; }
    void setButtonStyleSheet(const QString& sheet);
    void setId(int value) { idValue = value; }
    int id() const { return idValue; }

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

    int idValue = 0;
    QString buttonText;
    bool pressed = false;
    bool clickable = true;
};

// The same control without the underline; its owner styles it.
class C_TextButton_A : public C_TextButton {
    Q_OBJECT
public:
    explicit C_TextButton_A(QWidget* parent = nullptr);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A label that never takes a press or release itself: laid over a button as
// its caption, it lets the click reach the button.
class GN_QLabel : public QLabel {
    Q_OBJECT
public:
    explicit GN_QLabel(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class MyQLineEdit_B : public QLineEdit {
    Q_OBJECT
public:
    explicit MyQLineEdit_B(QWidget* parent = nullptr);
    void setHintText(const QString& text);
    void setHintGeometry(const QRect& rect);
    QLabel* hintLabel() const { return hint; }

signals:
    void signal_this_txt_changed(const QString& text);

public slots:
    void slot_this_txt_changed(const QString& text);

private:
    QLabel* hint;
};

// Older variant: the hint goes away on focus instead of on typing.
class MyQLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MyQLineEdit(QWidget* parent = nullptr);
    void setHintText(const QString& text);
    QLabel* hintLabel() const { return hint; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QLabel* hint;
};
