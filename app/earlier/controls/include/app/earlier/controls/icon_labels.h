#pragma once
// Small clickable icon-and-text controls of the earlier window generation:
// five one-line icon labels and the file-entry item C_IconText. Each lays
// out an icon and a text in a zero-margin grid and reports a click through a
// signal of its own; the ones with an id carry it in clicked(int) and can be
// marked selected, which makes them deaf to hover and press.
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QCheckBox;
class QGridLayout;
class QIcon;
class QLabel;
class DV_Label;

namespace earlier {
// The icon and the text cell of an icon label, in the owner's grid.
struct IconRow {
    QGridLayout* grid = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
    QPixmap pixmap;
};
}  // namespace earlier

// A push button drawn as an icon label: it fires on press and never shows a
// pressed state; its inherited clicked(bool) never fires.
class C_Icon_Button : public QPushButton {
    Q_OBJECT
public:
    C_Icon_Button(const QString& text, QWidget* owner);
    void setLabelText(const QString& text);
    void setIconFile(const QString& path);
    QWidget* owner() const { return owner_; }
    QLabel* iconLabel() const { return row_.icon; }
    QLabel* textLabel() const { return row_.text; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* owner_;
    earlier::IconRow row_;
};

class C_Icon_Label : public QWidget {
    Q_OBJECT
public:
    C_Icon_Label(const QString& text, QWidget* owner);
    void setLabelText(const QString& text);
    void setIconFile(const QString& path);
    QWidget* owner() const { return owner_; }
    QLabel* iconLabel() const { return row_.icon; }
    QLabel* textLabel() const { return row_.text; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* owner_;
    earlier::IconRow row_;
};

// The labels with an id. A selected label shows the selected ground and
// ignores hover and press (C_Icon_Label_B still reports presses).
class C_Icon_Label_A : public QWidget {
    Q_OBJECT
public:
    C_Icon_Label_A(const QString& text, QWidget* owner, int id);
    // Shows the text in the label's bold blue form.
    void setLabelText(const QString& text);
    void setIconFile(const QString& path);
    void select();
    void deselect();
    bool isSelected() const { return selected_; }
    void setId(int id) { id_ = id; }
    int id() const { return id_; }
    QWidget* owner() const { return owner_; }
    QLabel* iconLabel() const { return row_.icon; }
    QLabel* textLabel() const { return row_.text; }

signals:
    void clicked(int id);

protected:
    // C_Icon_Label_C is the same label at a fixed width.
    C_Icon_Label_A(const QString& text, QWidget* owner, int id, int fixedWidth);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* owner_;
    int id_;
    bool selected_ = false;
    earlier::IconRow row_;
};

class C_Icon_Label_C : public C_Icon_Label_A {
    Q_OBJECT
public:
    C_Icon_Label_C(const QString& text, QWidget* owner, int id);
};

class C_Icon_Label_B : public QWidget {
    Q_OBJECT
public:
    C_Icon_Label_B(const QString& text, QWidget* owner, int id);
    void setLabelText(const QString& text);
    void setIconFile(const QString& path);
    void select();
    void deselect();
    bool isSelected() const { return selected_; }
    void setId(int id) { id_ = id; }
    int id() const { return id_; }
    QWidget* owner() const { return owner_; }
    QLabel* iconLabel() const { return row_.icon; }
    QLabel* textLabel() const { return row_.text; }

signals:
    void clicked(int id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* owner_;
    int id_;
    bool selected_ = false;
    earlier::IconRow row_;
};

// A file entry: icon, name, size text, a note and an optional check box, in
// one of three layouts (0: two lines with size and note; 1: one line; 2: name
// and note only, no icon). Names and sizes are elided to the item's width.
class C_IconText : public QWidget {
    Q_OBJECT
public:
    explicit C_IconText(int mode);

    int mode() const { return mode_; }
    void setName(const QString& text);
    void setSizeText(const QString& text);
    void setNote(const QString& text);
    void setItemWidth(int width);
    void setUnderline(bool on);
    void setCheckVisible(bool on);
    void setIcon(const QIcon* icon);  // null: nothing happens
    void setIconFile(const QString& path);
    void setStateImage(const QString& path, int width, int height);

    // Called by the item's own labels.
    void labelEnter(QEvent* event);
    void labelLeave(QEvent* event);
    void labelPress(QMouseEvent* event);
    void labelRelease(QMouseEvent* event);

    QString name() const { return name_; }
    QString sizeText() const { return size_; }
    QString note() const { return note_; }
    int itemWidth() const { return width_; }
    QPixmap iconPixmap() const { return icon_; }
    DV_Label* nameLabel() const { return nameLabel_; }
    DV_Label* sizeLabel() const { return sizeLabel_; }
    DV_Label* noteLabel() const { return noteLabel_; }
    QCheckBox* checkBox() const { return check_; }
    QWidget* iconArea() const { return iconArea_; }
    QGridLayout* mainGrid() const { return grid_; }

signals:
    void clicked();

private:
    void placeByMode();
    QString elidedName() const;

    int mode_;
    int width_ = 0;
    QGridLayout* grid_;
    QGridLayout* subGrid_;
    QWidget* iconArea_;
    DV_Label* nameLabel_;
    DV_Label* sizeLabel_;
    DV_Label* noteLabel_;
    QCheckBox* check_;
    QPixmap icon_;
    QString name_;
    QString size_;
    QString note_;
};
