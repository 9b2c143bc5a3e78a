/*
 * Builds clickable rows made of an icon and a text. The button and the label classes get their
 * parts from buildIconRow, keep them in row_ and report a click on the press; they differ in how
 * the ground follows hover and selection, by palette colour or by picture. C_IconText is built
 * separately: its mode fixes in the constructor which parts are placed, and setItemWidth later
 * shortens the texts to the room that mode leaves. It keeps the full name and size, so they can be
 * cut again at another width.
 */
#include "app/earlier/controls/icon_labels.h"

#include "app/core/widgetutil.h"
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/small_frames.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>

namespace {

const char kOutGround[] = ":/images/button_A_out.png";
const char kOnGround[] = ":/images/button_A_on.png";
const char kSelectedGround[] = ":/images/button_A_select.png";
constexpr int kWindowRole = 0;

// The shape every icon label shares: icon in column 0 (fixed width, no
// stretch), text in column 1 (stretching), no margins, no spacing between.
earlier::IconRow buildIconRow(QWidget* self, const QString& text, int iconSide, int iconColumnWidth,
                              const char* iconFile) {
    // Registers the pictures before iconFile is loaded further down. Callers that set a ground
    // picture rely on this too and do so after this call.
    earlier::initArt();
    earlier::IconRow row;
    row.grid = new QGridLayout(self);
    row.grid->setContentsMargins(0, 0, 0, 0);
    row.grid->setHorizontalSpacing(0);
    row.grid->setColumnStretch(0, 0);
    row.grid->setColumnMinimumWidth(0, iconColumnWidth);
    row.grid->setColumnStretch(1, 1);
    row.icon = new QLabel(self);
    row.icon->setFixedSize(iconSide, iconSide);
    // Scales a picture of another size to the square set above.
    row.icon->setScaledContents(true);
    row.text = new QLabel(text, self);
    row.grid->addWidget(row.icon, 0, 0, Qt::AlignCenter);
    row.grid->addWidget(row.text, 0, 1, Qt::AlignLeft);
    row.pixmap = QPixmap(iconSide, iconSide);
    row.pixmap.load(QString::fromLatin1(iconFile));
    row.icon->setPixmap(row.pixmap);
    self->setCursor(Qt::PointingHandCursor);
    // Without this the window colour set on hover would not be painted.
    self->setAutoFillBackground(true);
    return row;
}

void loadIcon(earlier::IconRow& row, const QString& path) {
    // Loading replaces the old picture even on failure, so an unreadable path leaves the icon
    // empty.
    row.pixmap.load(path);
    row.icon->setPixmap(row.pixmap);
}

void setWindowColour(QWidget* w, const QColor& colour) {
    // palette() is read only, so a copy is changed and set back; the other colours stay as they
    // were.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

QString blueBold(const QString& text) {
    return QStringLiteral("<font color='#11437d' style=' font-weight:600; font-size:14px; '>") + text +
           QStringLiteral("</font>");
}

}  // namespace

// --- C_Icon_Button ----------------------------------------------------------

C_Icon_Button::C_Icon_Button(const QString& text, QWidget* owner) : QPushButton(nullptr), owner_(owner) {
    // The owner is merely stored and is not the Qt parent, so the widget's lifetime depends on the
    // layout or parent it is given later.
    row_ = buildIconRow(this, text, 18, 25, ":/images/sys_memu_a.png");
}

void C_Icon_Button::setLabelText(const QString& text) { row_.text->setText(text); }
void C_Icon_Button::setIconFile(const QString& path) { loadIcon(row_, path); }

// The click goes out on the press. QPushButton's handler is left out here and on release, so the
// button does not sink and no second click follows.
void C_Icon_Button::mousePressEvent(QMouseEvent*) { emit clicked(); }
void C_Icon_Button::mouseReleaseEvent(QMouseEvent*) {}
void C_Icon_Button::enterEvent(QEvent*) { setWindowColour(this, QColor(219, 219, 219)); }
// Sets a fixed light grey and does not restore the earlier colour, so the row looks different
// after the first visit of the pointer than before it.
void C_Icon_Button::leaveEvent(QEvent*) { setWindowColour(this, QColor(237, 237, 237)); }

// --- C_Icon_Label -----------------------------------------------------------

C_Icon_Label::C_Icon_Label(const QString& text, QWidget* owner) : QWidget(nullptr), owner_(owner) {
    setFixedHeight(20);
    row_ = buildIconRow(this, text, 18, 25, ":/images/sys_memu_a.png");
}

void C_Icon_Label::setLabelText(const QString& text) { row_.text->setText(text); }
void C_Icon_Label::setIconFile(const QString& path) { loadIcon(row_, path); }

// As in C_Icon_Button, the press is the click and the release does nothing.
void C_Icon_Label::mousePressEvent(QMouseEvent*) { emit clicked(); }
void C_Icon_Label::mouseReleaseEvent(QMouseEvent*) {}
void C_Icon_Label::enterEvent(QEvent*) { setWindowColour(this, QColor(219, 219, 219)); }
void C_Icon_Label::leaveEvent(QEvent*) { setWindowColour(this, QColor(237, 237, 237)); }

// --- C_Icon_Label_A and _C --------------------------------------------------

C_Icon_Label_A::C_Icon_Label_A(const QString& text, QWidget* owner, int id)
    : C_Icon_Label_A(text, owner, id, -1) {}

C_Icon_Label_A::C_Icon_Label_A(const QString& text, QWidget* owner, int id, int fixedWidth)
    : QWidget(nullptr), owner_(owner), id_(id) {
    // Zero or less leaves the width free: the shorter constructor passes -1, C_Icon_Label_C passes
    // 125.
    if (fixedWidth > 0) setFixedWidth(fixedWidth);
    setFixedHeight(25);
    row_ = buildIconRow(this, text, 23, 40, ":/images/sys_lan_group.png");
    setWidgetBackgroundImage(this, kOutGround, kWindowRole, false);
}

// Text given to the constructor stays plain. Text set here is wrapped in markup, which QLabel
// recognises as rich text by itself.
void C_Icon_Label_A::setLabelText(const QString& text) { row_.text->setText(blueBold(text)); }
void C_Icon_Label_A::setIconFile(const QString& path) { loadIcon(row_, path); }

void C_Icon_Label_A::select() {
    // A press does not select the row; it emits clicked(id_), and select() has to be called from
    // outside. While the flag is set, press, enter and leave have no effect, so the selected
    // ground stays.
    selected_ = true;
    setWidgetBackgroundImage(this, kSelectedGround, kWindowRole, false);
}

void C_Icon_Label_A::deselect() {
    selected_ = false;
    // Goes to the resting ground even if the pointer is over the row; the hover ground comes back
    // with the next enter.
    setWidgetBackgroundImage(this, kOutGround, kWindowRole, false);
}

void C_Icon_Label_A::mousePressEvent(QMouseEvent*) {
    if (!selected_) emit clicked(id_);
}
void C_Icon_Label_A::mouseReleaseEvent(QMouseEvent*) {}
void C_Icon_Label_A::enterEvent(QEvent*) {
    if (!selected_) setWidgetBackgroundImage(this, kOnGround, kWindowRole, false);
}
void C_Icon_Label_A::leaveEvent(QEvent*) {
    if (!selected_) setWidgetBackgroundImage(this, kOutGround, kWindowRole, false);
}

C_Icon_Label_C::C_Icon_Label_C(const QString& text, QWidget* owner, int id)
    : C_Icon_Label_A(text, owner, id, 125) {}

// --- C_Icon_Label_B ---------------------------------------------------------

C_Icon_Label_B::C_Icon_Label_B(const QString& text, QWidget* owner, int id)
    : QWidget(nullptr), owner_(owner), id_(id) {
    setFixedHeight(25);
    row_ = buildIconRow(this, text, 23, 23, ":/images/sys_lan_group_point.png");
    // This starting ground is not the one deselect() sets, so a row that was selected once does
    // not return to its first look.
    setWidgetBackgroundImage(this, ":/images/middle_centre_bg.png", kWindowRole, false);
}

void C_Icon_Label_B::setLabelText(const QString& text) { row_.text->setText(text); }
void C_Icon_Label_B::setIconFile(const QString& path) { loadIcon(row_, path); }

void C_Icon_Label_B::select() {
    selected_ = true;
    setWidgetBackgroundImage(this, kSelectedGround, kWindowRole, false);
}

void C_Icon_Label_B::deselect() {
    selected_ = false;
    setWidgetBackgroundImage(this, kOutGround, kWindowRole, false);
}

// Emits for a selected row as well, unlike C_Icon_Label_A, so a receiver can get the same id
// repeatedly.
void C_Icon_Label_B::mousePressEvent(QMouseEvent*) { emit clicked(id_); }
void C_Icon_Label_B::mouseReleaseEvent(QMouseEvent*) {}
void C_Icon_Label_B::enterEvent(QEvent*) {}
void C_Icon_Label_B::leaveEvent(QEvent*) {}

// --- C_IconText -------------------------------------------------------------

C_IconText::C_IconText(int mode) : QWidget(nullptr), mode_(mode) {
    earlier::initArt();
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    // Made without a parent: placeByMode either hands it to grid_ or deletes it.
    subGrid_ = new QGridLayout;
    subGrid_->setContentsMargins(0, 0, 0, 0);
    subGrid_->setSpacing(0);
    subGrid_->setColumnStretch(0, 0);
    subGrid_->setColumnStretch(1, 0);
    subGrid_->setColumnMinimumWidth(1, 5);
    subGrid_->setColumnStretch(2, 1);
    iconArea_ = new QWidget(this);
    iconArea_->setFixedSize(32, 32);
    nameLabel_ = new DV_Label(this);
    nameLabel_->setText(QStringLiteral("text--item"));
    sizeLabel_ = new DV_Label(this);
    sizeLabel_->setText(QStringLiteral("13M"));
    noteLabel_ = new DV_Label(this);
    check_ = new QCheckBox(this);
    check_->hide();
    // Has to come last, since it places or hides the widgets made above.
    placeByMode();
}

void C_IconText::placeByMode() {
    // Column widths by mode: mode 0 has 0, 40, the stretching text and 15; mode 1 has 20, 40, text
    // and 15; mode 2 has 20, 10, text and 15. The margins in elidedName are the sums of the fixed
    // ones. Meant to run once, as modes 1 and 2 give up subGrid_ for good.
    const int firstColumn = mode_ == 0 ? 0 : 20;
    const int iconColumn = mode_ == 2 ? 10 : 40;
    grid_->setColumnStretch(0, 0);
    grid_->setColumnMinimumWidth(0, firstColumn);
    grid_->setColumnStretch(1, 0);
    grid_->setColumnMinimumWidth(1, iconColumn);
    grid_->setColumnStretch(2, 1);
    grid_->setColumnStretch(3, 0);
    grid_->setColumnMinimumWidth(3, 15);
    if (mode_ == 2) {
        grid_->addWidget(nameLabel_, 0, 1);
        grid_->addWidget(noteLabel_, 0, 2);
        setCursor(Qt::PointingHandCursor);
        // Not placed in this layout: kept hidden so they do not lie over
        // the name at the item's corner.
        iconArea_->hide();
        sizeLabel_->hide();
        // Never added to grid_ in this mode, so nothing else would delete it.
        delete subGrid_;
        subGrid_ = nullptr;
        return;
    }
    grid_->addWidget(check_, 0, 0);
    grid_->addWidget(iconArea_, 0, 1);
    grid_->addWidget(nameLabel_, 0, 2);
    if (mode_ == 0) {
        grid_->setRowStretch(0, 0);
        grid_->setRowMinimumHeight(0, 20);
        grid_->setRowStretch(1, 0);
        grid_->setRowMinimumHeight(1, 20);
        // Mode 0 is the two-line form: name above, size and note below with a 5 pixel gap between
        // them.
        subGrid_->addWidget(sizeLabel_, 0, 0);
        subGrid_->addWidget(noteLabel_, 0, 2);
        grid_->addLayout(subGrid_, 1, 2);
    } else {
        sizeLabel_->hide();
        noteLabel_->hide();
        delete subGrid_;
        subGrid_ = nullptr;
    }
}

void C_IconText::setName(const QString& text) {
    // The full text is kept for later cutting. The label shows it uncut until setItemWidth is
    // called again.
    name_ = text;
    nameLabel_->setText(text);
}

void C_IconText::setSizeText(const QString& text) {
    size_ = text;
    sizeLabel_->setText(text);
}

void C_IconText::setNote(const QString& text) {
    // Keeps the bare text; the grey markup goes to the label alone.
    note_ = text;
    noteLabel_->setText(QStringLiteral("<font color='#858585' style=' font-weight:300; '>") + text +
                        QStringLiteral("</font>"));
}

QString C_IconText::elidedName() const {
    const QFontMetrics metrics(QApplication::font());
    // 55 is the icon column of 40 plus the right edge of 15, and mode 1 adds 20 for the check box
    // column. An item 200 wide leaves the name 145 pixels in mode 0 and 125 in mode 1. Measured in
    // the application's font, not the label's.
    if (mode_ == 0) return metrics.elidedText(name_, Qt::ElideRight, width_ - 55);
    if (mode_ == 1) return metrics.elidedText(name_, Qt::ElideRight, width_ - 75);
    return name_;
}

void C_IconText::setItemWidth(int width) {
    width_ = width;
    // Mode 2 remembers the width but shows the name in full.
    if (mode_ == 2) return;
    // Sets the plain name, so an underline put on by setUnderline is gone after a resize.
    nameLabel_->setText(elidedName());
    if (mode_ == 0) {
        const QFontMetrics metrics(QApplication::font());
        sizeLabel_->setText(metrics.elidedText(size_, Qt::ElideRight, width - 55));
    }
}

void C_IconText::setUnderline(bool on) {
    // Starts from the stored name and not from the label's text, so repeated calls do not nest the
    // tags.
    const QString name = elidedName();
    nameLabel_->setText(on ? QStringLiteral("<u>") + name + QStringLiteral("</u>") : name);
}

void C_IconText::setCheckVisible(bool on) {
    check_->setVisible(on);
    // The column closes with the box, which moves icon and name to the left by 20 pixels.
    grid_->setColumnMinimumWidth(0, on ? 20 : 0);
}

void C_IconText::setIcon(const QIcon* icon) {
    // Null keeps the present picture.
    if (!icon) return;
    // QIcon does not enlarge, so a 16 pixel icon comes back small and is scaled up to 32 here.
    icon_ = icon->pixmap(32, 32, QIcon::Normal, QIcon::Off)
                .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setWidgetBackgroundPixmap(iconArea_, icon_);
}

void C_IconText::setIconFile(const QString& path) {
    // The proportions are kept: a 64 by 32 picture becomes 32 by 16.
    icon_ = QPixmap(path).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setWidgetBackgroundPixmap(iconArea_, icon_);
}

void C_IconText::setStateImage(const QString& path, int width, int height) {
    // A background picture adds nothing to a label's size hint, so without a fixed size an empty
    // note could shrink to nothing.
    noteLabel_->setFixedSize(width, height);
    setWidgetBackgroundImage(noteLabel_, path, kWindowRole, false);
}

// These forwarders let an event that reached a child label run the item's own handlers, including
// those a subclass overrides.
void C_IconText::labelEnter(QEvent* event) { enterEvent(event); }
void C_IconText::labelLeave(QEvent* event) { leaveEvent(event); }
void C_IconText::labelPress(QMouseEvent* event) { mousePressEvent(event); }

void C_IconText::labelRelease(QMouseEvent* event) {
    // The item's handler runs before the signal, so a receiver sees the item after the release is
    // dealt with. Each forwarded release counts as a click.
    mouseReleaseEvent(event);
    emit clicked();
}
