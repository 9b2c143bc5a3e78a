/*
 * Builds the frameless printer settings window and moves its options between the controls and
 * PrinterSetting_DataDriver. loadSettings resets the controls, takes over the current printer and
 * then applies what is stored for it; slot_btn_ok_clicked sends the control states back under the
 * same printer code. Between the two, the check buttons themselves hold the edited state, and
 * nothing is stored until the save button is clicked. The constructor shows defaults only, so
 * loadSettings has to run before the window can show or save a particular printer's options. The
 * head strip passes mouse events to the window for dragging, and paper sources are edited in a
 * separate pop-up.
 */
#include "app/ui/pages/share/printer_setting_window.h"

#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/printersetting_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/share/paper_source_setting.h"
#include "app/ui/pages/share/share_common.h"

#include <QApplication>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace {

const char kLabelStyle[] = "color:rgb(68,68,68);font:12px;";
const char kNoteStyle[] = "color:rgb(168,168,168);font:12px;";
const char kCheckImage[] = ":images/OL/login/btn_check_choose.png";
// These values serve both as button states and as the stored numbers, so changing them would alter
// the meaning of settings already saved. Neither is 0, which leaves 0 free for stateOf to report a
// missing value.
constexpr int kOff = 1;
constexpr int kOn = 2;

// Places the label by fixed coordinates, so the parent must not have a layout that manages it.
QLabel* label(QWidget* parent, const QString& text, const char* style, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QLatin1String(style));
    l->setGeometry(geometry);
    return l;
}

My_button_Style_B* checkButton(QWidget* parent) {
    auto* b = new My_button_Style_B(2, parent);
    b->setImage(QLatin1String(kCheckImage));
    return b;
}

MyButtonAlphaBack* plainButton(QWidget* parent, const QString& caption) {
    auto* b = new MyButtonAlphaBack(parent, 1);
    b->setText(caption);
    b->setTextStyleSheet(QStringLiteral("color: rgb(51,51,51);"));
    b->setShadowOffset(1, 1);
    b->setStateStyleSheets(QStringLiteral(".MyButtonAlphaBack{background: rgb(230,239,254);border:1px solid "
                                          "rgb(150,149,146);border-radius: 3px;}"),
                           QStringLiteral(".MyButtonAlphaBack{background: rgb(251,252,253);border:1px solid "
                                          "rgb(150,149,146);border-radius: 3px;}"));
    return b;
}

// Turns a stored text into a state number, with 0 for a missing or unreadable one. " 2 " gives 2,
// while "" and "2x" both give 0. Callers can thus tell an option that was never stored from one
// stored as kOff.
int stateOf(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

}  // namespace

// --- head --------------------------------------------------------------------------------------

WindowPrinterSetting_Head::WindowPrinterSetting_Head(WindowPrinterSetting* window) : QWidget(window), window(window) {
    sharepages::initArt();
    setFixedSize(567, 30);
    setAutoFillBackground(true);
    setWidgetBackgroundColor(this, 54, 178, 230, 0);
    label(this, QStringLiteral("打印机设置"), "color:rgb(68,68,68);font:bold 15px;", QRect(11, 5, 100, 20));
    // The positions interlock with the buttons below: a separator covers 499 to 501, minimize runs
    // from 501 to 532, the next separator from 532 to 534, and close from 534 to 565, leaving 2
    // pixels to the right edge. Moving one means moving the others.
    for (int x : {499, 532}) {
        auto* separator = new QLabel(this);
        separator->setPixmap(kit::artPixmap(QStringLiteral(":images/OL/common/bg_separated.png")));
        separator->setGeometry(x, 1, 2, 27);
    }
    minimize = new My_button(2, this);
    minimize->setImage(QStringLiteral(":images/OL/common/btn_mini_window_2.png"));
    minimize->setGeometry(501, 1, 31, 24);
    close = new My_button(2, this);
    close->setImage(QStringLiteral(":images/OL/common/btn_close_window_2.png"));
    close->setGeometry(534, 1, 31, 24);
    // Clicks are passed on as the head's own signals, so the window decides what minimizing and
    // closing mean.
    connect(minimize, &My_button::clicked, this, &WindowPrinterSetting_Head::signal_btn_window_minimize_clicked);
    connect(close, &My_button::clicked, this, &WindowPrinterSetting_Head::signal_btn_window_close_clicked);
}

// The window has no system title bar to drag, so the head hands press, move and release to the
// window. All three are needed for a drag to begin, follow and end.
void WindowPrinterSetting_Head::mousePressEvent(QMouseEvent* event) { window->beginDrag(event); }
void WindowPrinterSetting_Head::mouseMoveEvent(QMouseEvent* event) { window->dragTo(event); }
void WindowPrinterSetting_Head::mouseReleaseEvent(QMouseEvent* event) { window->endDrag(event); }

// --- size input --------------------------------------------------------------------------------

WindowPrinterSetting_PaperSize::WindowPrinterSetting_PaperSize(QWidget* parent) : QWidget(parent) {
    setFixedWidth(160);
    caption = new QLabel(QStringLiteral("宽："), this);
    input = new QLineEdit(this);
    input->setAlignment(Qt::AlignCenter);
    // Limits typing to whole numbers from 0 to 1000. An empty field counts as unfinished input
    // rather than as invalid, so value() can return an empty text. setValue is not held to the
    // range either, since a validator does not block text set by code.
    input->setValidator(new QIntValidator(0, 1000, input));
    input->setStyleSheet(QStringLiteral("background: transparent;border:0px solid gray;border-radius: 3px;"));
    input->setText(QStringLiteral("100"));
    // The input has no border of its own. This strip below it draws the green bottom line and two
    // short sides, and sits in the same grid column so that it follows the input's width.
    auto* underline = new QLabel(this);
    underline->setFixedHeight(3);
    underline->setStyleSheet(QStringLiteral("border:1px solid green;border-top:0px;"));
    auto* unit = new QLabel(QStringLiteral("mm"), this);
    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->addWidget(caption, 0, 0);
    grid->addWidget(input, 0, 1);
    grid->addWidget(underline, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(unit, 0, 3);
}

void WindowPrinterSetting_PaperSize::setTitle(const QString& text) { caption->setText(text); }
void WindowPrinterSetting_PaperSize::setValue(const QString& text) { input->setText(text); }
QString WindowPrinterSetting_PaperSize::value() const { return input->text(); }

// --- window ------------------------------------------------------------------------------------

WindowPrinterSetting::WindowPrinterSetting(QWidget* parent) : MoveWidget_Base(parent) {
    sharepages::initArt();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // The fallback has the window's own size, so without a primary screen the window lands at 0,
    // 0. With 1920 by 1080 available, it is placed at (1920 - 567) / 2 = 676 and (1080 - 400) / 2
    // = 340.
    const QRect screen =
        QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 567, 400);
    setGeometry((screen.width() - 567) / 2, (screen.height() - 400) / 2, 567, 400);
    setFixedSize(567, 400);
    setWindowTitle(QStringLiteral("打印机设置"));
    setWindowIcon(QApplication::windowIcon());
    setRoundedMask(this, 1);

    head = new WindowPrinterSetting_Head(this);

    auto* contentArea = new QWidget(this);
    contentArea->setAutoFillBackground(true);
    setWidgetBackgroundColor(contentArea, 255, 255, 255, 0);
    auto* leftStrip = new QWidget(contentArea);
    auto* rightStrip = new QWidget(contentArea);
    for (QWidget* strip : {leftStrip, rightStrip}) {
        strip->setFixedWidth(1);
        strip->setAutoFillBackground(true);
        setWidgetBackgroundColor(strip, 178, 178, 178, 0);
    }
    // Has no layout, so its children are placed by the coordinates given to each of them. The
    // fixed window size keeps these positions valid.
    auto* panel = new QWidget(contentArea);
    auto* contentGrid = new QGridLayout(contentArea);
    zeroGridLayoutMargins(contentGrid);
    contentGrid->addWidget(leftStrip, 0, 0);
    contentGrid->addWidget(panel, 0, 1);
    contentGrid->setColumnStretch(1, 1);
    contentGrid->addWidget(rightStrip, 0, 2);

    label(panel, QStringLiteral("当前打印机："), "color:rgb(68,68,68);font:bold 12px;", QRect(30, 24, 85, 26));
    nameLabel = label(panel, QStringLiteral("默认打印机"), kLabelStyle, QRect(110, 24, 200, 26));

    auto* sizeRow = new QWidget(panel);
    sizeRow->setGeometry(110, 58, 400, 26);
    sizeButton = checkButton(sizeRow);
    auto* sizeLabel = new QLabel(QStringLiteral("使用自定义大小纸张  "), sizeRow);
    widthBox = new WindowPrinterSetting_PaperSize(sizeRow);
    // Overrides the width of 160 set in the box's constructor. The grid columns below are at least
    // 110 wide, which leaves a gap of 10 between the two boxes.
    widthBox->setFixedWidth(100);
    widthBox->setTitle(QStringLiteral("宽"));
    heightBox = new WindowPrinterSetting_PaperSize(sizeRow);
    heightBox->setFixedWidth(100);
    heightBox->setTitle(QStringLiteral("高"));
    auto* sizeGrid = new QGridLayout(sizeRow);
    zeroGridLayoutMargins(sizeGrid);
    sizeGrid->setColumnMinimumWidth(0, 20);
    sizeGrid->setColumnMinimumWidth(1, 100);
    sizeGrid->setColumnMinimumWidth(2, 110);
    sizeGrid->setColumnMinimumWidth(3, 110);
    // An empty last column takes the spare width, so the button, caption and boxes stay packed to
    // the left.
    sizeGrid->setColumnStretch(4, 1);
    sizeGrid->addWidget(sizeButton, 0, 0);
    sizeGrid->addWidget(sizeLabel, 0, 1);
    sizeGrid->addWidget(widthBox, 0, 2);
    sizeGrid->addWidget(heightBox, 0, 3);

    auto* sizeNote = label(panel,
                           QStringLiteral("(说明:当你使用针式打印机打印快递单，票据单等非标准尺寸纸张时，才需要设置自定义大"
                                          "小纸张。注:旧版打印核心不支持。)"),
                           kNoteStyle, QRect(110, 92, 400, 30));
    sizeNote->setWordWrap(true);

    orientationButton = checkButton(panel);
    orientationButton->setGeometry(110, 142, 14, 14);
    // The style is left empty because resetControls sets it to match the button; the core label
    // below is handled the same way.
    orientationLabel = label(panel, QStringLiteral("开启 横向打印支持"), "", QRect(130, 136, 400, 26));

    sourceButton = plainButton(panel, QStringLiteral("设置纸张来源..."));
    sourceButton->setGeometry(110, 178, 150, 20);
    auto* sourceNote =
        label(panel, QStringLiteral("(本选项适用于可以打印A3等的多种纸盒的打印机。)"), kNoteStyle, QRect(270, 178, 300, 20));
    sourceNote->setWordWrap(true);

    auto* separator = new QWidget(panel);
    separator->setGeometry(110, 285, 440, 1);
    separator->setAutoFillBackground(true);
    setWidgetBackgroundColor(separator, 168, 168, 168, 0);
    coreButton = checkButton(panel);
    coreButton->setGeometry(110, 294, 14, 14);
    coreLabel = label(panel, QStringLiteral("使用旧版打印核心(注:3005版本的核心，不受上述选项影响)"), "",
                      QRect(130, 288, 400, 26));

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(40);
    bottom->setAutoFillBackground(true);
    setWidgetBackgroundColor(bottom, 178, 178, 178, 0);
    save = plainButton(bottom, QStringLiteral("保存"));
    save->setFixedSize(70, 26);
    save->move(400, 8);
    closeBottom = plainButton(bottom, QStringLiteral("关闭"));
    closeBottom->setFixedSize(70, 26);
    closeBottom->move(490, 8);

    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->addWidget(head, 0, 0);
    grid->addWidget(contentArea, 1, 0);
    // The head is 30 high and the bottom bar 40, so the content area receives the remaining 330 of
    // 400.
    grid->setRowStretch(1, 1);
    grid->addWidget(bottom, 2, 0);

    // Created once and kept hidden; slot_clicked_btn_set_paper_source then moves, fills and shows
    // the same pop-up each time. As a child of this window it is deleted along with it.
    sourcePopup = new Ui_PrinterPaperSourceSetting(250, 350, QStringLiteral("设置纸张来源："), this);
    sourcePopup->hide();

    connect(head, &WindowPrinterSetting_Head::signal_btn_window_minimize_clicked, this,
            &WindowPrinterSetting::slot_btn_window_minimize_clicked);
    connect(head, &WindowPrinterSetting_Head::signal_btn_window_close_clicked, this,
            &WindowPrinterSetting::slot_btn_window_close_clicked);
    connect(save, &MyButtonAlphaBack::clicked, this, &WindowPrinterSetting::slot_btn_ok_clicked);
    // The bottom close button and the one in the head share a slot, so both dismiss the window
    // without saving.
    connect(closeBottom, &MyButtonAlphaBack::clicked, this, &WindowPrinterSetting::slot_btn_window_close_clicked);
    connect(sizeButton, &My_button::clicked, this, &WindowPrinterSetting::slot_btn_chooser_clicked);
    connect(coreButton, &My_button::clicked, this, &WindowPrinterSetting::slot_btn_printer_core_chooser_clicked);
    connect(orientationButton, &My_button::clicked, this,
            &WindowPrinterSetting::slot_btn_printer_orientation_chooser_clicked);
    connect(sourceButton, &MyButtonAlphaBack::clicked, this, &WindowPrinterSetting::slot_clicked_btn_set_paper_source,
            Qt::DirectConnection);

    // Must follow the creation of the controls, since it writes to the name label, both size
    // boxes, the three check buttons and two labels.
    resetControls();
    sharepages::registerWindow(this, UiDriverManager::kPrinterSettingWindow);
}

// Keeps the check button and the two size boxes in step, which is why both loading and clicking go
// through here. Switching off hides the boxes but leaves their texts, so switching on again brings
// back the numbers entered before.
void WindowPrinterSetting::setCustomSize(bool on) {
    sizeButton->setState(on ? kOn : kOff);
    for (WindowPrinterSetting_PaperSize* box : {widthBox, heightBox}) {
        box->setEnabled(on);
        box->setVisible(on);
    }
}

// The controls as a printer without stored options shows them, so that
// nothing of the previously shown printer stays.
void WindowPrinterSetting::resetControls() {
    nameLabel->setText(QStringLiteral("默认打印机"));
    widthBox->setValue(QStringLiteral("100"));
    heightBox->setValue(QStringLiteral("100"));
    setCustomSize(false);
    // Orientation support is the one option that starts switched on. loadSettings relies on this
    // and changes the button only for a stored value that says otherwise.
    orientationButton->setState(kOn);
    orientationLabel->setStyleSheet(QString());
    coreButton->setState(kOff);
    coreLabel->setStyleSheet(QLatin1String(kLabelStyle));
}

// Starts from the defaults, so each early return below leaves a complete and consistent set of
// controls instead of a mix of two printers.
void WindowPrinterSetting::loadSettings() {
    resetControls();
    const PrinterSettingRecord printer = PrinterSetting_DataDriver::instance()->currentPrinter();
    // An empty driver name means there is no current printer. Code and name are cleared as well,
    // or a later save would still go to the printer loaded before.
    if (printer.driverName().empty()) {
        printerCode.clear();
        printerName.clear();
        return;
    }
    // The code selects the stored record, while the name is what the user sees and what the paper
    // source pop-up searches for. They come from different fields and cannot be swapped.
    printerCode = fromLocal(printer.driverName());
    printerName = fromLocal(printer.printerName());
    nameLabel->setText(printerName);
    // The map works in both directions: it goes in holding the code and comes back with the stored
    // options. The flag is true for loading here and false for saving in slot_btn_ok_clicked. A
    // false result keeps the defaults.
    QMap<QString, QString> stored{{QStringLiteral("code"), printerCode}};
    if (!PrinterSetting_DataDriver::instance()->getPaperSetting(stored, true)) return;
    // Stored sizes are used only when the option is on. With state 1 and a width of 210 stored,
    // the box keeps the default 100.
    if (stateOf(stored.value(QStringLiteral("paper_size_state"))) == kOn) {
        widthBox->setValue(stored.value(QStringLiteral("paper_size_w")));
        heightBox->setValue(stored.value(QStringLiteral("paper_size_h")));
        setCustomSize(true);
    }
    const int orientation = stateOf(stored.value(QStringLiteral("printer_orientation_state")));
    // A missing or unreadable value arrives as 0 and keeps the default, which is on. Stored 1
    // switches the option off and stored 2 changes nothing. The core option below starts off, so
    // it needs only the test for kOn.
    if (orientation != 0 && orientation != kOn) {
        orientationButton->setState(kOff);
        orientationLabel->setStyleSheet(QLatin1String(kLabelStyle));
    }
    if (stateOf(stored.value(QStringLiteral("printer_core_state"))) == kOn) {
        coreButton->setState(kOn);
        coreLabel->setStyleSheet(QString());
    }
}

void WindowPrinterSetting::slot_btn_window_minimize_clicked() { showMinimized(); }

// Hides the window rather than destroying it. Unsaved edits stay in the controls until
// loadSettings resets them.
void WindowPrinterSetting::slot_btn_window_close_clicked() { hide(); }

// Anything other than kOn turns the option on, so a click moves between 1 and 2.
void WindowPrinterSetting::slot_btn_chooser_clicked() { setCustomSize(sizeButton->state() != kOn); }

void WindowPrinterSetting::slot_btn_printer_orientation_chooser_clicked() {
    const bool on = orientationButton->state() != kOn;
    orientationButton->setState(on ? kOn : kOff);
    // The label takes the fixed grey while the option is off and falls back to the default text
    // colour while it is on. resetControls and loadSettings follow the same pairing, so a change
    // here has to be made there too.
    orientationLabel->setStyleSheet(on ? QString() : QLatin1String(kLabelStyle));
}

void WindowPrinterSetting::slot_btn_printer_core_chooser_clicked() {
    const bool on = coreButton->state() != kOn;
    coreButton->setState(on ? kOn : kOff);
    coreLabel->setStyleSheet(on ? QString() : QLatin1String(kLabelStyle));
}

void WindowPrinterSetting::slot_btn_ok_clicked() {
    // The key names must match those read in loadSettings. The sizes are sent even when the custom
    // size is off; the state sent with them decides whether the next load uses them.
    QMap<QString, QString> settings{
        {QStringLiteral("code"), printerCode},
        {QStringLiteral("paper_size_state"), QString::number(sizeButton->state())},
        {QStringLiteral("paper_size_w"), widthBox->value()},
        {QStringLiteral("paper_size_h"), heightBox->value()},
        {QStringLiteral("printer_orientation_state"), QString::number(orientationButton->state())},
        {QStringLiteral("printer_core_state"), QString::number(coreButton->state())}};
    // The window closes only after a successful save. On failure it stays open below the message,
    // with the entries intact for another try.
    if (PrinterSetting_DataDriver::instance()->getPaperSetting(settings, false)) {
        slot_btn_window_close_clicked();
        return;
    }
    kit::showMessageBox(this, kit::BoxKind::Question, QStringLiteral("错误:"), QStringLiteral("保存失败！"),
                        QMessageBox::Ok);
}

void WindowPrinterSetting::slot_clicked_btn_set_paper_source() {
    // The pop-up is moved in screen coordinates, so the button's corner is converted first. The
    // button is 150 wide, so an offset of 160 leaves a gap of 10 beside it: a corner at 500, 400
    // puts the pop-up at 660, 370.
    const QPoint corner = sourceButton->mapToGlobal(QPoint(0, 0));
    sourcePopup->move(corner.x() + 160, corner.y() - 30);
    // Filled before it is shown, so the pop-up opens with the sources and saved pairs already
    // requested. The name is empty when no printer is loaded.
    sourcePopup->setPrinter(printerName);
    sourcePopup->show();
}
