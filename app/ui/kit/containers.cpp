/*
 * Assembles container widgets that lay their parts out in grids and change state by hiding and
 * showing them, with a movie running while something is awaited. The loading mask keeps the ids of
 * running downloads in a locked list, whose length decides its text and when it goes away. At the
 * end of its construction the mask passes itself to a process-wide registrar, which has to be
 * installed beforehand because earlier windows aren't reported to it later.
 */
#include "app/ui/kit/containers.h"

#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/my_button.h"

#include <QGridLayout>
#include <QLabel>
#include <QMovie>

// --- Ui_BarWidgetFrame -------------------------------------------------------

namespace {

// The class selector in both sheets keeps border and ground off the button's children, so the
// caption gets its colour through a sheet of its own.
void styleFrameButton(MyButtonAlphaBack* button, const QString& caption) {
    button->setStateStyleSheets(
        QStringLiteral(".MyButtonAlphaBack{background: rgb(230,239,254);border:1px solid rgb(150,149,146);"
                       "border-radius: 3px;}"),
        QStringLiteral(".MyButtonAlphaBack{background: rgb(251,252,253);border:1px solid rgb(150,149,146);"
                       "border-radius: 3px;}"));
    button->setTextStyleSheet(QStringLiteral("color: rgb(51,51,51);"));
    button->setShadowOffset(1, 1);
    button->setFixedSize(70, 26);
    button->setText(caption);
}

}  // namespace

// Qt::Popup makes the frame a window of its own in spite of its parent, and Qt closes it on a
// mouse press outside.
Ui_BarWidgetFrame::Ui_BarWidgetFrame(int width, int height, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Popup), owner(parent), title(title), frameWidth(width), frameHeight(height) {
    setFixedSize(width, height);
    setWidgetBackgroundColor(this, 253, 253, 253, 0);
    setRoundedMask(this, 1);

    topBar = new QWidget(this);
    setWidgetBackgroundColor(topBar, 54, 178, 230, 0);
    bottomBar = new QWidget(this);
    setWidgetBackgroundColor(bottomBar, 178, 178, 178, 0);
    leftLine = new QWidget(this);
    leftLine->setFixedWidth(1);
    setWidgetBackgroundColor(leftLine, 178, 178, 178, 0);
    rightLine = new QWidget(this);
    rightLine->setFixedWidth(1);
    setWidgetBackgroundColor(rightLine, 178, 178, 178, 0);
    titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(QStringLiteral("color:rgb(68,68,68);font:12px;"));

    okButton = new MyButtonAlphaBack(this, 1);
    styleFrameButton(okButton, QStringLiteral("保存"));
    closeButton = new MyButtonAlphaBack(this, 1);
    styleFrameButton(closeButton, QStringLiteral("关闭"));

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    // The bars keep 30 and 40 pixels, and the middle row takes whatever height is left.
    grid->setRowStretch(0, 0);
    grid->setRowMinimumHeight(0, 30);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(2, 0);
    grid->setRowMinimumHeight(2, 40);
    middleGrid = new QGridLayout;
    zeroGridLayoutMargins(middleGrid);
    // The side columns hold the one-pixel border lines; the stretching column between them waits
    // for setContentWidget().
    middleGrid->setColumnStretch(0, 0);
    middleGrid->setColumnStretch(1, 1);
    middleGrid->setColumnStretch(2, 0);
    setLayout(grid);
    grid->addWidget(topBar, 0, 0);
    grid->addLayout(middleGrid, 1, 0);
    grid->addWidget(bottomBar, 2, 0);
    middleGrid->addWidget(leftLine, 0, 0);
    middleGrid->addWidget(rightLine, 0, 2);

    titleLabel->setGeometry(10, 5, width / 2, 20);
    // The buttons are placed by hand inside the bottom bar. In a 400 by 300 frame they span x 250
    // to 320 and 325 to 395, both from y 267 to 293, while the bar begins at 260. The size is
    // fixed, so these positions needn't be worked out again.
    okButton->setGeometry(width - 150, height - 33, 70, 26);
    closeButton->setGeometry(width - 75, height - 33, 70, 26);
    // Laid over the bars, which the layout places.
    titleLabel->raise();
    okButton->raise();
    closeButton->raise();

    connect(okButton, &MyButtonAlphaBack::clicked, this, &Ui_BarWidgetFrame::slot_mbtn_ok_clicked);
    connect(closeButton, &MyButtonAlphaBack::clicked, this, &Ui_BarWidgetFrame::slot_mbtn_close_clicked);
}

// The layout makes the frame the widget's parent. A second call adds to the same cell without
// removing the earlier widget.
void Ui_BarWidgetFrame::setContentWidget(QWidget* widget) { middleGrid->addWidget(widget, 0, 1); }

void Ui_BarWidgetFrame::setOkButtonHidden(bool hidden) { okButton->setHidden(hidden); }

void Ui_BarWidgetFrame::setTitle(const QString& text) {
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    titleLabel->setText(shortenPathText(line, 32, 30));
}

// The popup is hidden first, which ends its hold on mouse and keyboard before onOkClicked() runs
// and perhaps opens another window.
void Ui_BarWidgetFrame::slot_mbtn_ok_clicked() {
    hide();
    onOkClicked();
}

void Ui_BarWidgetFrame::slot_mbtn_close_clicked() { hide(); }

// --- C_FoldBoxContainer ------------------------------------------------------

C_FoldBoxContainer::C_FoldBoxContainer(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setWidgetBackgroundImage(this, QString(), 0, false);
    setAutoFillBackground(true);

    // Separator and button start without a parent; adding them to the installed grid makes this
    // widget their owner.
    separator = new QLabel;
    separator->setFixedHeight(2);
    separator->setStyleSheet(QStringLiteral(
        "border:0px; border-top-width:1px; border-top-color:darkgray; border-top-style:solid; "));
    foldButton = new My_button_Style_B(2);
    foldButton->setImage(QStringLiteral(":/images/OL/common/btn_fold_action.png"));

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 0);
    grid->setRowMinimumHeight(1, 15);
    grid->setRowStretch(2, 1);
    setLayout(grid);
    grid->addWidget(separator, 0, 0);
    grid->addWidget(foldButton, 1, 0, Qt::AlignHCenter);

    connect(foldButton, &My_button::clicked, this, &C_FoldBoxContainer::slot_fold);
}

// The fold state is announced before the widget joins the grid, so onFold() still meets the
// previous contentHeight. The height is then read once, from the size the widget has at this
// moment, so the content should be sized before the call.
void C_FoldBoxContainer::setContent(QWidget* widget, bool foldable) {
    this->foldable = foldable;
    if (!foldable)
        foldButton->hide();
    slot_fold();
    grid->addWidget(widget, 2, 0);
    contentHeight = widget->height();
}

// A box that isn't foldable stops at the check, so setContent() can call this without reaching
// onFold(). Otherwise the button shows state 1 for folded and 2 for unfolded.
void C_FoldBoxContainer::slot_fold() {
    if (!foldable)
        return;
    foldButton->setState(folded ? 1 : 2);
    onFold(folded);
}

// --- MyLoadingButton ---------------------------------------------------------

MyLoadingButton::MyLoadingButton(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    reloadButton = new My_button(1);
    reloadButton->setImage(QStringLiteral(":/images/control_common/icon_reload.png"));
    reloadButton->setToolTipText(QStringLiteral("刷新"));
    waitLabel = new QLabel(this);
    // A label doesn't own its movie, so the movie gets this widget as parent and goes with it.
    waitMovie = new QMovie(QStringLiteral(":/images/control_common/waiting_1.gif"), QByteArray(), this);
    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);
    // Button and label share one cell, and setIdle() shows just one of them at a time.
    grid->addWidget(reloadButton, 0, 0, Qt::AlignCenter);
    grid->addWidget(waitLabel, 0, 0, Qt::AlignCenter);
    waitLabel->setMovie(waitMovie);
    connect(reloadButton, &My_button::clicked, this, &MyLoadingButton::slot_click_btn_loading);
    setIdle(true);
}

void MyLoadingButton::setIdle(bool idle) {
    reloadButton->setHidden(!idle);
    waitLabel->setHidden(idle);
}

// The waiting state is set before the signal goes out. A receiver that finishes at once and calls
// slot_done_reload() thus leaves the button idle; the other way round, the animation would stay on
// after the work was done.
void MyLoadingButton::slot_click_btn_loading() {
    setIdle(false);
    waitMovie->start();
    emit signal_reload_button_clicked();
}

// Has to be called after a failed reload too: nothing here ends the wait by itself, and the button
// stays hidden until then.
void MyLoadingButton::slot_done_reload() {
    setIdle(true);
    waitMovie->stop();
}

// --- MyMaskWaiting -----------------------------------------------------------

MyMaskWaiting::MyMaskWaiting(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setWidgetBackgroundRgba(this, 0, 0, 0, 180, 0);
    waitIcon = new QWidget;
    setWidgetBackgroundImage(waitIcon, QStringLiteral(":/images/control_common/icon_waiting.png"), 0, true);
    textLabel = new QLabel;
    textLabel->setStyleSheet(QStringLiteral("color:rgb(250,250,250);"));
    textLabel->setText(QStringLiteral("提交请求中...请稍等"));
    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    // Rows 0 and 3 take the spare height equally, so icon and text stay together in the middle.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowStretch(2, 0);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);
    setLayout(grid);
    grid->addWidget(waitIcon, 1, 1, Qt::AlignCenter);
    grid->addWidget(textLabel, 2, 1, Qt::AlignCenter);
}

// --- UiLoadingMask -----------------------------------------------------------

UiLoadingMask::UiLoadingMask(QWidget* parent) : QWidget(parent), owner(parent) {
    kit::initArt();
    setWidgetBackgroundRgba(this, 50, 50, 50, 50, 0);
    movieLabel = new QLabel(this);
    // This movie has no parent, and the label showing it doesn't own it, so the destructor deletes
    // it.
    movie = new QMovie(QStringLiteral(":/images/control_common/waiting_3.gif"));
    textLabel = new QLabel;
    textLabel->setStyleSheet(QStringLiteral("color:rgb(51,51,51);font:bold 12px;"));
    textLabel->setText(QStringLiteral("skp文件下载中..."));
    errorCloseButton = new My_button_Style_B(2);
    errorCloseButton->setImage(QStringLiteral(":/images/OL/common/btn_window_close.png"));
    errorCloseButton->setState(2);
    errorCloseButton->setToolTipText(QStringLiteral("关闭错误提示"));
    errorCloseButton->hide();

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowStretch(2, 1);
    innerGrid = new QGridLayout;
    zeroGridLayoutMargins(innerGrid);
    innerGrid->setRowStretch(0, 0);
    innerGrid->setRowStretch(1, 0);
    innerGrid->setRowStretch(2, 0);
    setLayout(grid);
    grid->addLayout(innerGrid, 1, 1, Qt::AlignCenter);
    innerGrid->addWidget(movieLabel, 0, 0, Qt::AlignCenter);
    innerGrid->addWidget(textLabel, 1, 0, Qt::AlignCenter);
    innerGrid->addWidget(errorCloseButton, 2, 0, Qt::AlignCenter);
    movieLabel->setMovie(movie);
    connect(errorCloseButton, &My_button::clicked, this, &UiLoadingMask::slot_click_btn_error_close);
    setMaskHidden(true);
    kit::registerWindow(this, kWindowId);
}

UiLoadingMask::~UiLoadingMask() { delete movie; }

// The flag records what was asked for, whereas Qt's own visibility is also false while a parent is
// hidden.
void UiLoadingMask::setMaskHidden(bool hidden) {
    setHidden(hidden);
    shown = !hidden;
}

// Returns a copy taken under the lock, so a caller can walk through it while downloads start and
// end.
QList<int> UiLoadingMask::downloads() const {
    std::lock_guard<std::mutex> guard(loadingLock);
    return loadingIds;
}

// Switches the mask without touching the download list; a slot_done_load() that finds no downloads
// left hides it all the same.
void UiLoadingMask::slot_turn_on_mask(bool on, const QString& text) {
    if (on) {
        textLabel->setText(text);
        setMaskHidden(false);
        movie->start();
    } else {
        setMaskHidden(true);
        movie->stop();
    }
}

void UiLoadingMask::slot_turn_on_mask(bool on) { slot_turn_on_mask(on, QStringLiteral("loading...")); }

// Expects the mask to be up already: it stops the movie, replaces the text and offers the close
// button, but doesn't unhide the mask. The message then stays until the button is clicked or
// another call changes the mask.
void UiLoadingMask::slot_turn_on_mask_error(const QString& text) {
    movie->stop();
    textLabel->setText(text);
    errorCloseButton->show();
}

void UiLoadingMask::slot_turn_on_mask_error() { slot_turn_on_mask_error(QStringLiteral("内部错误。")); }

void UiLoadingMask::slot_click_btn_error_close() {
    // Hidden along with the mask, or the next wait would show the close button of this error.
    errorCloseButton->hide();
    slot_turn_on_mask(false, QStringLiteral("loading..."));
}

// The same id given twice counts twice, while slot_done_load() removes every copy: 7, 7 and 9 show
// a count of 3, and finishing 7 leaves 1. The count is taken under the lock and the widgets are
// changed after its release.
void UiLoadingMask::slot_show_load(int id) {
    int count;
    {
        std::lock_guard<std::mutex> guard(loadingLock);
        loadingIds.append(id);
        count = loadingIds.size();
    }
    textLabel->setText(QStringLiteral("%1个skp文件正在下载中").arg(count));
    setMaskHidden(false);
    movie->start();
}

// An id that isn't listed removes nothing, but the text or the mask is still brought in line with
// the count.
void UiLoadingMask::slot_done_load(int id) {
    int count;
    {
        std::lock_guard<std::mutex> guard(loadingLock);
        loadingIds.removeAll(id);
        count = loadingIds.size();
    }
    if (count < 1) {
        setMaskHidden(true);
        movie->stop();
    } else {
        textLabel->setText(QStringLiteral("%1个skp文件正在下载中...").arg(count));
    }
}

// --- window registration -----------------------------------------------------

namespace kit {

namespace {
// Lock and registrar are created at first use, so they work even when called while other static
// objects are being set up.
std::mutex& registrarLock() {
    static std::mutex m;
    return m;
}
WindowRegistrar& registrar() {
    static WindowRegistrar r;
    return r;
}
}  // namespace

// An empty registrar turns registration off.
void setWindowRegistrar(WindowRegistrar r) {
    std::lock_guard<std::mutex> guard(registrarLock());
    registrar() = std::move(r);
}

// The registrar is copied under the lock and called after its release, so it may itself register a
// window or install another registrar; with the lock held, that would deadlock. A call already
// under way can therefore still run the old registrar after it has been replaced.
void registerWindow(QWidget* window, int windowId) {
    WindowRegistrar r;
    {
        std::lock_guard<std::mutex> guard(registrarLock());
        r = registrar();
    }
    if (r)
        r(window, windowId);
}

}  // namespace kit
