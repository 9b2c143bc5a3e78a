/*
 * Shows and edits the stored options of one printer at a time. The window does not get the printer
 * as an argument: it is selected in the settings model first, and loadSettings takes it from
 * there. The UI driver can reach the window through the views::PrinterSettingWindow interface. The
 * title bar and the paper size inputs are small widgets of their own, and the paper sources are
 * left to a separate pop-up.
 */
#pragma once
// The printer setting window: how received jobs are printed on the printer
// whose set-printer button was clicked (custom paper size, landscape
// support, the old print core) and, through a pop-up, its paper sources.
// The options are stored per printer by the printer settings model.

#include "app/driver/views.h"
#include "app/ui/kit/frameless.h"

#include <QString>
#include <QWidget>

// Only pointers to these are used here, so a source file that calls into a control must include
// that control's own header.
class MyButtonAlphaBack;
class My_button;
class My_button_Style_B;
class QLabel;
class QLineEdit;
class Ui_PrinterPaperSourceSetting;
class WindowPrinterSetting;

// Reports clicks through its two signals and keeps a pointer to the window it was made for.
class WindowPrinterSetting_Head : public QWidget {
    Q_OBJECT
public:
    explicit WindowPrinterSetting_Head(WindowPrinterSetting* window);
    My_button* minimizeButton() const { return minimize; }
    My_button* closeButton() const { return close; }

signals:
    void signal_btn_window_minimize_clicked();
    void signal_btn_window_close_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowPrinterSetting* window;
    My_button* minimize;
    My_button* close;
};

// One labelled input. The value goes in and out as text, so a caller that needs a number has to
// convert it.
class WindowPrinterSetting_PaperSize : public QWidget {
    Q_OBJECT
public:
    explicit WindowPrinterSetting_PaperSize(QWidget* parent = nullptr);
    void setTitle(const QString& text);
    void setValue(const QString& text);
    QString value() const;
    QLineEdit* edit() const { return input; }

private:
    QLabel* caption;
    QLineEdit* input;
};

// The QObject-derived base must stay first in the list, as moc requires.
class WindowPrinterSetting : public MoveWidget_Base, public views::PrinterSettingWindow {
    Q_OBJECT
public:
    explicit WindowPrinterSetting(QWidget* parent = nullptr);

    // Resets the controls, then shows the stored options of the printer the
    // settings model holds.
    Q_INVOKABLE void loadSettings() override;

    QString code() const { return printerCode; }
    QString name() const { return printerName; }
    // These accessors hand out the window's own controls, not copies: what is changed through them
    // changes in the window.
    QLabel* printerNameLabel() const { return nameLabel; }
    My_button_Style_B* customSizeButton() const { return sizeButton; }
    My_button_Style_B* landscapeButton() const { return orientationButton; }
    My_button_Style_B* oldCoreButton() const { return coreButton; }
    QLabel* landscapeLabel() const { return orientationLabel; }
    QLabel* oldCoreLabel() const { return coreLabel; }
    WindowPrinterSetting_PaperSize* widthInput() const { return widthBox; }
    WindowPrinterSetting_PaperSize* heightInput() const { return heightBox; }
    MyButtonAlphaBack* paperSourceButton() const { return sourceButton; }
    MyButtonAlphaBack* saveButton() const { return save; }
    MyButtonAlphaBack* closeButton() const { return closeBottom; }
    Ui_PrinterPaperSourceSetting* paperSourcePopup() const { return sourcePopup; }

public slots:
    void slot_btn_window_minimize_clicked();
    void slot_btn_window_close_clicked();
    void slot_btn_ok_clicked();
    void slot_btn_chooser_clicked();
    void slot_btn_printer_core_chooser_clicked();
    void slot_btn_printer_orientation_chooser_clicked();
    void slot_clicked_btn_set_paper_source();

private:
    // Takes the state to set, where the chooser slots above take no argument.
    void setCustomSize(bool on);
    void resetControls();

    // The window's own copies of code and name; selecting another printer in the model does not
    // change them by itself.
    QString printerCode;
    QString printerName;
    // None of these pointers has a default value, so the constructor must set each before anything
    // reads it.
    WindowPrinterSetting_Head* head;
    QLabel* nameLabel;
    My_button_Style_B* sizeButton;
    WindowPrinterSetting_PaperSize* widthBox;
    WindowPrinterSetting_PaperSize* heightBox;
    My_button_Style_B* orientationButton;
    QLabel* orientationLabel;
    MyButtonAlphaBack* sourceButton;
    My_button_Style_B* coreButton;
    QLabel* coreLabel;
    MyButtonAlphaBack* save;
    MyButtonAlphaBack* closeBottom;
    Ui_PrinterPaperSourceSetting* sourcePopup;
};
