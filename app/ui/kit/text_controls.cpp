/*
 * Provides labels that act as text buttons, a label that leaves mouse handling to its parent, and
 * line edits with a grey hint. The text buttons turn Qt's enter, leave, press and release events
 * into signals, and the flag set by a press decides whether a release counts as a click. The line
 * edits differ in what drives the hint: in MyQLineEdit_B it follows the text, in MyQLineEdit the
 * focus.
 */
#include "app/ui/kit/text_controls.h"

#include <QPointer>

// --- C_TextButton ------------------------------------------------------------

C_TextButton::C_TextButton(QWidget* parent) : QLabel(parent) { setClickable(true); }

void C_TextButton::setButtonText(const QString& text) {
    buttonText = text;
    setText(text);
}

// When off, the event handlers return before they emit or change anything, and the cursor no
// longer suggests a link.
void C_TextButton::setClickable(bool on) {
    clickable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void C_TextButton::setButtonStyleSheet(const QString& sheet) { setStyleSheet(sheet); }

void C_TextButton::enterEvent(QEvent*) {
    if (!clickable)
        return;
    emit mouseIn();
    // The underline goes only into the displayed text; buttonText stays unmarked, so leaveEvent()
    // can put it back.
    setText(QStringLiteral("<u>") + buttonText + QStringLiteral("</u>"));
}

void C_TextButton::leaveEvent(QEvent*) {
    if (!clickable)
        return;
    pressed = false;
    emit mouseOut();
    setText(buttonText);
}

// The press stays accepted: a text button does not press its parent.
void C_TextButton::mousePressEvent(QMouseEvent*) {
    if (!clickable)
        return;
    pressed = true;
    emit dowm_clicked();
}

void C_TextButton::mouseReleaseEvent(QMouseEvent*) {
    // A release counts only after a press that no leave event has cancelled.
    if (!clickable || !pressed)
        return;
    // A slot on either signal may delete this button, so the guard is checked after each emit
    // before a member is touched again.
    QPointer<C_TextButton> self(this);
    emit clicked();
    if (!self)
        return;
    emit Dclicked(idValue);
    if (!self)
        return;
    pressed = false;
}

C_TextButton_A::C_TextButton_A(QWidget* parent) : C_TextButton(parent) {}

// Unlike the base class, the text is left alone on entering and leaving; only the signals and the
// pressed flag are handled.
void C_TextButton_A::enterEvent(QEvent*) {
    if (clickable)
        emit mouseIn();
}

void C_TextButton_A::leaveEvent(QEvent*) {
    if (!clickable)
        return;
    pressed = false;
    emit mouseOut();
}

// --- GN_QLabel ---------------------------------------------------------------

GN_QLabel::GN_QLabel(QWidget* parent) : QLabel(parent) {}

// Calling QWidget's handlers bypasses QLabel's own; QWidget ignores mouse presses and releases, so
// they travel on to the parent.
void GN_QLabel::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }
void GN_QLabel::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }
void GN_QLabel::enterEvent(QEvent* event) { QWidget::enterEvent(event); }
void GN_QLabel::leaveEvent(QEvent* event) { QWidget::leaveEvent(event); }

// --- line edits --------------------------------------------------------------

namespace {

QLabel* makeHint(QLineEdit* edit) {
    // The edit is the label's parent and therefore deletes it.
    auto* hint = new QLabel(edit);
    hint->setStyleSheet(QStringLiteral("color:rgb(92,92,92)"));
    hint->setText(QStringLiteral("请输入想搜索的文字"));
    hint->setGeometry(10, 1, 120, 28);
    return hint;
}

}  // namespace

MyQLineEdit_B::MyQLineEdit_B(QWidget* parent) : QLineEdit(parent), hint(makeHint(this)) {
    connect(this, &QLineEdit::textChanged, this, &MyQLineEdit_B::slot_this_txt_changed, Qt::DirectConnection);
}

void MyQLineEdit_B::setHintText(const QString& text) { hint->setText(text); }
void MyQLineEdit_B::setHintGeometry(const QRect& rect) { hint->setGeometry(rect); }

void MyQLineEdit_B::slot_this_txt_changed(const QString& text) {
    // Text set from code toggles the hint as typing does, since textChanged fires for both.
    hint->setVisible(this->text().isEmpty());
    emit signal_this_txt_changed(text);
}

MyQLineEdit::MyQLineEdit(QWidget* parent) : QLineEdit(parent), hint(makeHint(this)) {}

void MyQLineEdit::setHintText(const QString& text) { hint->setText(text); }

void MyQLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    hint->hide();
}

void MyQLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The hint comes back only over an empty field, otherwise it would cover what was typed.
    if (text().isEmpty())
        hint->show();
}
