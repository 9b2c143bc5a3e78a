#pragma once
// Containers that pages and the main window build on: a popup frame with
// save and close buttons, a fold-out box, a refresh button that turns into a
// waiting animation, and two waiting covers.
#include <QList>
#include <QString>
#include <QWidget>

#include "app/driver/views.h"

#include <functional>
#include <mutex>

class C_FoldBoxContainer;
class MyButtonAlphaBack;
class My_button;
class My_button_Style_B;
class QGridLayout;
class QLabel;
class QMovie;

class Ui_BarWidgetFrame : public QWidget {
    Q_OBJECT
public:
    Ui_BarWidgetFrame(int width, int height, const QString& title, QWidget* parent = nullptr);

    void setContentWidget(QWidget* widget);
    void setOkButtonHidden(bool hidden);
    // Line breaks go; a text longer than 32 characters shows its first 30
    // and "...".
    void setTitle(const QString& text);

    QLabel* titleText() const { return titleLabel; }
    MyButtonAlphaBack* saveButton() const { return okButton; }
    MyButtonAlphaBack* closeButtonWidget() const { return closeButton; }

public slots:
    void slot_mbtn_ok_clicked();
    void slot_mbtn_close_clicked();

protected:
    // The subclass's save action; the frame is already hidden.
    virtual void onOkClicked() = 0;

    QGridLayout* grid;
    QGridLayout* middleGrid;
    QWidget* topBar;
    QWidget* bottomBar;
    QWidget* leftLine;
    QWidget* rightLine;
    QLabel* titleLabel;
    MyButtonAlphaBack* okButton;
    MyButtonAlphaBack* closeButton;
    QWidget* owner;
    QString title;
    int frameWidth;
    int frameHeight;
};

class C_FoldBoxContainer : public QWidget {
    Q_OBJECT
public:
    explicit C_FoldBoxContainer(QWidget* parent = nullptr);
    void setContent(QWidget* widget, bool foldable);
    My_button_Style_B* foldButtonWidget() const { return foldButton; }
    bool isFolded() const { return folded; }
    int storedContentHeight() const { return contentHeight; }

public slots:
    void slot_fold();

protected:
    // Called with the state before the change; the subclass flips folded and
    // changes its geometry.
    virtual void onFold(bool folded) = 0;

    QGridLayout* grid;
    QLabel* separator;
    My_button_Style_B* foldButton;
    QWidget* owner;
    bool foldable = false;
    bool folded = false;
    int contentHeight = 0;
};

class MyLoadingButton : public QWidget {
    Q_OBJECT
public:
    explicit MyLoadingButton(QWidget* parent = nullptr);
    void setIdle(bool idle);
    My_button* button() const { return reloadButton; }
    QLabel* waitingLabel() const { return waitLabel; }
    QMovie* movie() const { return waitMovie; }

signals:
    void signal_reload_button_clicked();

public slots:
    void slot_click_btn_loading();
    void slot_done_reload();

protected:
    QGridLayout* grid;
    My_button* reloadButton;
    QLabel* waitLabel;
    QMovie* waitMovie;
    QWidget* owner;
};

class MyMaskWaiting : public QWidget {
    Q_OBJECT
public:
    explicit MyMaskWaiting(QWidget* parent = nullptr);
    QLabel* text() const { return textLabel; }

protected:
    QGridLayout* grid;
    QWidget* waitIcon;
    QLabel* textLabel;
    QWidget* owner;
};

class UiLoadingMask : public QWidget, public views::LoadingMask {
    Q_OBJECT
public:
    explicit UiLoadingMask(QWidget* parent = nullptr);
    ~UiLoadingMask() override;
    void setMaskHidden(bool hidden);
    bool isShown() const { return shown; }
    QLabel* text() const { return textLabel; }
    QMovie* animation() const { return movie; }
    My_button_Style_B* errorClose() const { return errorCloseButton; }
    QList<int> downloads() const;

    // The window id under which the mask registers with the UI driver.
    static constexpr int kWindowId = 99999;

signals:
    void signal_button_clicked();

public slots:
    void slot_show_load(int id);
    void slot_done_load(int id);
    void slot_turn_on_mask(bool on, const QString& text) override;
    void slot_turn_on_mask(bool on);
    void slot_turn_on_mask_error(const QString& text);
    void slot_turn_on_mask_error();
    void slot_click_btn_error_close();

protected:
    QGridLayout* grid;
    QGridLayout* innerGrid;
    QLabel* movieLabel;
    QMovie* movie;
    QLabel* textLabel;
    My_button_Style_B* errorCloseButton;
    QWidget* owner;
    QList<int> loadingIds;
    mutable std::mutex loadingLock;
    bool shown = false;
};

namespace kit {

// How kit windows register with the UI driver, which the kit does not link:
// the program installs the driver's registration at start-up (for UiLoadingMask, the
// window id 99999). Without one, registration does nothing.
using WindowRegistrar = std::function<void(QWidget* window, int windowId)>;
void setWindowRegistrar(WindowRegistrar registrar);
void registerWindow(QWidget* window, int windowId);

}  // namespace kit
