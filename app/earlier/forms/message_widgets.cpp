/*
 * Small widgets that share no state with one another. The text edit and the mouse widget turn
 * input events into signals; the others draw themselves from pictures, so their constructors
 * register the library's resource before loading any. The progress bar turns a value into the set
 * of overlay pieces that show and the width of the middle one. The option card reports presses,
 * while its selection changes only through select() and deselect(). The notice runs two
 * independent timers on the kit's clock, one for the fade and one for the count-down, and asking
 * for either again restarts it.
 */
#include "app/earlier/forms/message_widgets.h"

#include "app/core/widgetutil.h"
#include "app/earlier/forms/forms_art.h"
#include "app/ui/kit/seams.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

// --- C_DVTextEdit --------------------------------------------------------------

C_DVTextEdit::C_DVTextEdit(QWidget* parent) : QTextEdit(parent) {}

// Mode 1 ignores the modifiers, so Shift+Enter sends too; mode 2 needs Ctrl and leaves a plain
// Enter to the editor as a line break. A key that sends does not reach QTextEdit, so it adds no
// break to the text.
void C_DVTextEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (enter && (sendMode == 1 || (sendMode == 2 && control))) {
        event->accept();
        emit triggerSignal();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// The editor handles the focus first, so listeners find it already updated. The event is valid
// only during the emission, so a queued connection must not use the pointer.
void C_DVTextEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    emit signal_focusIn(event);
}

void C_DVTextEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    emit signal_focusOut(event);
}

// --- C_QWidget -----------------------------------------------------------------

C_QWidget::C_QWidget(QWidget* parent) : QWidget(parent) {}

// These handlers do not call the base class. QWidget's own would ignore a press and let it go on
// to the parent; here it stays accepted unless a listener calls ignore() on it.
void C_QWidget::mousePressEvent(QMouseEvent* event) { emit signalsMousePEvent(event); }
void C_QWidget::mouseReleaseEvent(QMouseEvent* event) { emit signalsMouseREvent(event); }
void C_QWidget::enterEvent(QEvent* event) { emit signalsenterEvent(event); }
void C_QWidget::leaveEvent(QEvent* event) { emit signalsleaveEvent(event); }

// --- C_RightMsg ----------------------------------------------------------------

C_RightMsg::C_RightMsg(QWidget* parent) : QWidget(parent) {
    // Has to come before the first QPixmap: a path into a resource that is not registered yet
    // loads as a null picture.
    earlier::initFormsArt();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    hide();
    setFixedSize(220, 120);
    QPalette palette = this->palette();
    palette.setBrush(backgroundRole(), QBrush(QPixmap(QStringLiteral(":/images/sys_bg_null.png"))));
    setPalette(palette);
    // A child widget does not fill its background by default, so without this the brush set above
    // would not be painted.
    setAutoFillBackground(true);

    pictureLabel = new QLabel(this);
    pictureLabel->setPixmap(QPixmap(QStringLiteral(":/images/sys_RightMsg.png")));
    grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    grid->addWidget(pictureLabel, 0, 0);
}

void C_RightMsg::setPictureVisible(bool on) { pictureLabel->setVisible(on); }

// --- C_Schedule ----------------------------------------------------------------

C_Schedule::C_Schedule() : QWidget(nullptr) {
    earlier::initFormsArt();
    // By default 100 + 18 + 36 = 154 pixels. Less the label's 36 and the two 12-pixel ends, the
    // track's middle piece gets 94, the same as the full middle piece of the fill.
    setFixedWidth(barLength + trackExtra + labelWidth);
    setFixedHeight(barHeight);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(Qt::transparent));
    setPalette(palette);
    setAutoFillBackground(true);

    trackGrid = new QGridLayout(this);
    zeroGridLayoutMargins(trackGrid);
    trackPieces[0] = addPiece(trackGrid, 0, ":/images/sys_jindu_bg_left.png", 12);
    trackPieces[1] = addPiece(trackGrid, 1, ":/images/sys_jindu_bg_mid.png", 0);
    trackPieces[2] = addPiece(trackGrid, 2, ":/images/sys_jindu_bg_right.png", 12);
    // Has to follow addPiece(), which sets the stretch of its column to 0.
    trackGrid->setColumnStretch(1, 1);
    trackGrid->setColumnStretch(3, 0);
    trackGrid->setColumnMinimumWidth(3, labelWidth);
    percent = new QLabel(QStringLiteral("%"));
    trackGrid->addWidget(percent, 0, 3);

    // Created after the track, so it lies on top of it.
    overlay = new QWidget(this);
    // The overlay is in no layout, so it gets its geometry by hand. Its transparent background
    // lets the track and the percent label show through wherever no fill piece lies.
    overlay->setGeometry(0, 0, barLength + trackExtra + labelWidth, barHeight);
    overlay->setPalette(palette);
    overlay->setAutoFillBackground(true);
    fillGrid = new QGridLayout(overlay);
    zeroGridLayoutMargins(fillGrid);
    fillPieces[0] = addPiece(fillGrid, 0, ":/images/sys_jindu_fbg_left.png", 12);
    fillPieces[1] = addPiece(fillGrid, 1, ":/images/sys_jindu_fbg_mid.png", 94);
    fillPieces[2] = addPiece(fillGrid, 2, ":/images/sys_jindu_fbg_right.png", 12);
    // The empty last column takes up the spare width, so the pieces stay packed at the left when
    // the middle one narrows.
    fillGrid->setColumnStretch(3, 1);
}

// Serves both the track and the fill. The piece starts without a parent; adding it to the grid
// makes it a child of the widget the grid lays out, which then owns it.
QWidget* C_Schedule::addPiece(QGridLayout* grid, int column, const char* picture, int minimumWidth) {
    auto* piece = new QWidget;
    setWidgetBackgroundImage(piece, QString::fromLatin1(picture), 0, false);
    grid->addWidget(piece, 0, column);
    grid->setColumnStretch(column, 0);
    grid->setColumnMinimumWidth(column, minimumWidth);
    return piece;
}

int C_Schedule::fillMiddleMinimum() const { return fillGrid->columnMinimumWidth(1); }

// Small values drop pieces, because the two ends alone take 24 pixels: up to 3% only the left end
// shows, up to 6% both ends, and above that the middle joins in. At the default length, 50 gives a
// middle of 44, so the fill is 12 + 44 + 12 = 68 pixels, the value plus the 18 extra; 100 gives 94
// and the full 118. A percentage below 0 hides every piece and reads 0%, and one above 100 reads
// 100%.
void C_Schedule::setValue(int value) {
    int p = value * 100 / barLength;
    bool left = true, middle = true, right = true;
    if (p < 0) {
        p = 0;
        left = middle = right = false;
    } else if (p >= 100) {
        p = 100;
        fillGrid->setColumnMinimumWidth(1, 94);
    } else if (p <= 3) {
        middle = right = false;
        fillGrid->setColumnMinimumWidth(1, 0);
    } else if (p <= 6) {
        middle = false;
        fillGrid->setColumnMinimumWidth(1, 0);
    } else {
        fillGrid->setColumnMinimumWidth(1, value - 6);
    }
    fillPieces[0]->setVisible(left);
    fillPieces[1]->setVisible(middle);
    fillPieces[2]->setVisible(right);
    percent->setText(QString::number(p) + QLatin1Char('%'));
}

// The text lasts until the next setValue(), which writes the percentage over it.
void C_Schedule::setLabelText(const QString& text) { percent->setText(text); }

void C_Schedule::setBarLength(int length) {
    barLength = length;
    setFixedWidth(length);
}

// --- C_select_card -------------------------------------------------------------

C_select_card::C_select_card(QWidget* owner, int id) : QWidget(nullptr), owner(owner), cardId(id) {
    earlier::initFormsArt();
    setFixedSize(80, 34);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    textLabel = new QLabel(QStringLiteral("选项A"));
    grid->addWidget(textLabel, 0, 0, Qt::AlignCenter);
}

void C_select_card::setLabelText(const QString& text) { textLabel->setText(text); }

void C_select_card::setBackgroundPicture(const char* path) {
    QPalette palette;
    palette.setBrush(backgroundRole(), QBrush(QPixmap(QString::fromLatin1(path))));
    setPalette(palette);
}

void C_select_card::select() {
    setBackgroundPicture(":/images/select_from_card_selectbg.png");
    selected = true;
}

void C_select_card::deselect() {
    setBackgroundPicture(":/images/select_from_card_bg.png");
    selected = false;
}

// A press does not select the card; a listener has to call select(). A card already selected stays
// silent.
void C_select_card::mousePressEvent(QMouseEvent*) {
    if (!selected)
        emit clicked(cardId);
}

void C_select_card::mouseReleaseEvent(QMouseEvent*) {}

// Hovering changes only an unselected card; otherwise entering or leaving would wipe out the
// selected picture.
void C_select_card::enterEvent(QEvent*) {
    if (!selected)
        setBackgroundPicture(":/images/select_from_card_on_bg.png");
}

void C_select_card::leaveEvent(QEvent*) {
    if (!selected)
        setBackgroundPicture(":/images/select_from_card_bg.png");
}

// --- C_showMessage -------------------------------------------------------------

C_showMessage::C_showMessage(QWidget* parent) : QWidget(parent) {
    earlier::initFormsArt();
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setFixedHeight(21);
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    left = new QLabel;
    left->setStyleSheet(QStringLiteral("background-image:url(:/images/sys_message_left.png)"));
    text = new QLabel(QStringLiteral("共享成功"));
    text->setStyleSheet(QStringLiteral("background-image:url(:/images/sys_message_middle.png)"));
    right = new QLabel;
    right->setStyleSheet(QStringLiteral("background-image:url(:/images/sys_message_right.png)"));
    grid->setColumnStretch(0, 0);
    // The end pieces keep fixed widths of 33 and 8 pixels, and the middle column stretches with
    // the text.
    grid->setColumnMinimumWidth(0, 33);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 0);
    grid->setColumnMinimumWidth(2, 8);
    grid->addWidget(left, 0, 0);
    grid->addWidget(text, 0, 1);
    grid->addWidget(right, 0, 2);
    connect(this, &C_showMessage::signalUnshow, this, &C_showMessage::slotUnshow);
}

// The timer callbacks capture this, so neither may outlive the notice.
C_showMessage::~C_showMessage() {
    stopTimer(fadeTimer);
    stopTimer(countTimer);
}

// Takes the id by reference to zero it along with the stop. Zero means no timer: isFading() reads
// it, and a second stop does nothing.
void C_showMessage::stopTimer(int& id) {
    if (id != 0)
        kit::clock().stopTimer(id);
    id = 0;
}

void C_showMessage::popUp(const QString& message) {
    text->setText(QStringLiteral("<font color='#114375' style=' font-weight:600; font-size:12px; '>") + message +
                  QStringLiteral("</font>"));
    // A longer text than the last one needs a wider notice before the mask
    // is cut to its size.
    adjustSize();
    show();
    setRoundedMask(this, 3);
    // A new notice restarts the fade instead of racing the old one to close.
    stopTimer(fadeTimer);
    fadeElapsed = 0;
    // An earlier fade that ran to its end left the window at opacity 0.
    setWindowOpacity(1.0);
    fadeTimer = kit::clock().startTimer(this, kFadeStepMs, true, [this] { fadeStep(); });
}

// Time is counted in steps, not measured: 3000 / 40 makes 75 steps. After 1500 ms the opacity is
// 0.5; the last step stops the timer before close(), so isFading() is already false by then.
void C_showMessage::fadeStep() {
    fadeElapsed += kFadeStepMs;
    if (fadeElapsed >= kFadeMs) {
        stopTimer(fadeTimer);
        setWindowOpacity(0.0);
        close();
        return;
    }
    setWindowOpacity(1.0 - double(fadeElapsed) / kFadeMs);
}

// With 3 seconds left, signalUnshow() comes on the third tick. With none left it is emitted before
// this call returns, and no timer starts.
void C_showMessage::countDown() {
    show();
    counting = true;
    stopTimer(countTimer);
    if (remainingSeconds <= 0) {
        finishCount();
        return;
    }
    countTimer = kit::clock().startTimer(this, 1000, true, [this] { countStep(); });
}

void C_showMessage::countStep() {
    if (--remainingSeconds <= 0)
        finishCount();
}

// The timer and the flag are settled before the signal, so a slot may call countDown() again.
void C_showMessage::finishCount() {
    stopTimer(countTimer);
    counting = false;
    emit signalUnshow();
}

void C_showMessage::slotUnshow() {}
