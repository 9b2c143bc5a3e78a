/*
 * Small widgets for older windows: a picture button with a caption, a strip of rotating messages,
 * a waiting panel, an inline name editor, and thin Qt subclasses that turn events into signals.
 * The strip has the longest path: its constructor starts a web request as a job, the job's waker
 * queues resumeRequest(), finishedSlot() turns the reply into labels, and one timer then slides
 * them. The name editor switches between showing and editing, and reports an accepted rename by
 * signal without storing it anywhere else. Control stays on the widget's own thread, so the
 * counters and pointers shared between these steps have no locks.
 */
#include "app/earlier/controls/input_controls.h"

#include "app/core/softlog.h"
#include "app/data/jobstack.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/earlier/controls/art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "platform/opener.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCodec>
#include <QTimerEvent>
#include <QUrl>

namespace {

// The advertisement list, appended to the base address as it stands (the
// leading "/" gives the address a "//", as the service expects).
constexpr const char kAdList[] = "/SoftAd/getAdList";
// Counted in UTF-8 bytes, whereas kLinkChars counts QString characters, so the same number allows
// different lengths.
constexpr int kTitleBytes = 1024;
constexpr int kLinkChars = 1024;

// A rotation: 100 ticks of 100 ms shown still, then 12 steps of 2 pixels.
constexpr int kTickMs = 100;
constexpr int kStillTicks = 100;
// Tied to the geometry in slot_move(): with another count the incoming label would not stop at its
// resting y of 3.
constexpr int kSteps = 12;

// At most `bytes` bytes of UTF-8, never half a character.
QString cutUtf8(const QString& text, int bytes) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes) return text;
    // A stateful decoder keeps a cut sequence back instead of guessing it.
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    // For 1024 bytes and text of three-byte characters, 341 characters fill 1023 bytes. The single
    // byte left over stays in the decoder and goes with it, so 341 whole characters come back.
    return decoder->toUnicode(utf8.left(bytes));
}

// An empty or relative link has no scheme and fails here; an http address without a host fails
// too.
bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString waitingText(const QString& text) {
    return QStringLiteral("<div style='  font-weight:600; font-size:12px;'><b>") + text +
           QStringLiteral("</b></div>");
}

}  // namespace

// --- C_Button_Text ----------------------------------------------------------

C_Button_Text::C_Button_Text(int stateCount, const QString& picturePath, const QString& text)
    : QWidget(nullptr), stateCount_(stateCount) {
    earlier::initArt();
    setFixedSize(60, 60);
    QPixmap picture(136, 28);
    const bool loaded = picture.load(picturePath);
    // Button and label are made without a parent. Adding them to the grid installed on this widget
    // makes them its children, so they are destroyed with it.
    button_ = new My_button(stateCount);
    connect(button_, &My_button::clicked, this, &C_Button_Text::slot_imageclick);
    // A picture that did not load is not handed over, and the widget is still usable with its
    // caption.
    if (loaded) button_->setStatePixmap(picture);
    text_ = new QLabel(text);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);
    grid_->setRowStretch(0, 1);
    grid_->setRowStretch(1, 0);
    grid_->setRowMinimumHeight(1, 10);
    grid_->addWidget(button_, 0, 0, Qt::AlignCenter);
    grid_->addWidget(text_, 1, 0, Qt::AlignCenter);
}

// States count from 1. A number outside 1 to stateCount_ falls back to 1: with three states, both
// 0 and 4 show state 1.
void C_Button_Text::setState(int n) {
    if (n < 1 || n > stateCount_) n = 1;
    button_->setState(n);
}

void C_Button_Text::setBadgeCount(int n) { button_->setBadgeCount(n, false); }

// Loads the picture before touching anything, so a bad path returns false and the old button
// stays. On success the whole button is replaced, because the state count goes into My_button's
// constructor. State, badge and tooltip belong to the button and have to be set again afterwards.
bool C_Button_Text::setImage(const QString& path, int stateCount) {
    QPixmap picture(136, 28);
    if (!picture.load(path)) return false;
    if (button_) {
        disconnect(button_, nullptr, this, nullptr);
        // Deleting the child also removes it from the grid, which frees the cell for its
        // successor. The deletion is immediate, so setImage() must not be called from a handler of
        // this button's click, while the button is still emitting.
        delete button_;
    }
    button_ = new My_button(stateCount, this);
    connect(button_, &My_button::clicked, this, &C_Button_Text::slot_imageclick);
    button_->setStatePixmap(picture);
    grid_->addWidget(button_, 0, 0);
    return true;
}

bool C_Button_Text::setLabelText(const QString& text) {
    if (!text_) {
        text_ = new QLabel(this);
        grid_->addWidget(text_, 1, 0);
    }
    text_->setText(text);
    return true;
}

bool C_Button_Text::setClickable(bool on) {
    if (!button_) return false;
    button_->setClickable(on);
    return true;
}

bool C_Button_Text::setToolTipText(const QString& text) {
    if (!button_) return false;
    button_->setToolTipText(text);
    return true;
}

// The widget has to survive the first signal, because id_ is read for the second one.
void C_Button_Text::slot_imageclick() {
    emit clicked();
    emit id_clicked(id_);
}

// --- C_GundongMessage -------------------------------------------------------

C_GundongMessage::C_GundongMessage(QObject* receiver) : QWidget(nullptr) {
    earlier::initArt();
    setFixedWidth(500);
    setFixedHeight(26);
    open_ = new My_button(1, this);
    open_->setGeometry(0, 4, 22, 16);
    QPixmap picture(22, 16);
    picture.load(QStringLiteral(":/images/botton_right_but.png"));
    open_->setStatePixmap(picture);
    // Connected by name because the receiver is a plain QObject. A receiver without an openURL()
    // slot gets a Qt warning at run time and no connection.
    if (receiver) connect(open_, SIGNAL(clicked()), receiver, SLOT(openURL()));
    connect(this, &C_GundongMessage::signa_move, this, &C_GundongMessage::slot_move);
    // Comes last: a request that finishes without waiting reaches finishedSlot() inside this very
    // call and adds labels to the strip.
    requestList();
}

C_GundongMessage::~C_GundongMessage() {
    // The tick callback holds this pointer, so the timer has to stop before the members it uses
    // are gone.
    if (timer_) kit::clock().stopTimer(timer_);
    // A request still waiting is cancelled: every wait of it ends at once,
    // so the strip goes without waiting for the service.
    if (request_ && !request_->finished()) {
        // The job writes replyBody_ through this, so it is brought to its end here, while the
        // members still exist. The loop resumes the job until it has finished and does not touch
        // it while it is running.
        request_->cancel();
        while (!request_->finished() && !request_->running()) request_->resume();
    }
}

// The request runs on a stack of its own on this thread: while it waits,
// the thread goes on with its events, and the reply is taken up here.
void C_GundongMessage::requestList() {
    const QString url = webaddr::baseAddress() + QLatin1String(kAdList);
    // The job leaves its result in replyBody_, which resumeRequest() reads once resume() reports
    // the end. The address is captured by value because the job can outlive this call.
    request_ = std::make_unique<JobStack>([this, url] {
        replyBody_ = webreq::send(webreq::Method::Get, url, QByteArray(), nullptr).text;
    });
    request_->setWaker([this] {
        // A wake does not resume the job on the spot but queues resumeRequest() for the event
        // loop, and the flag folds several wakes into one queued call. As this is the context
        // object, Qt drops a queued call if the strip is destroyed first.
        if (resumePending_) return;
        resumePending_ = true;
        QMetaObject::invokeMethod(this, [this] { resumeRequest(); }, Qt::QueuedConnection);
    });
    // Starts the job and runs it up to its first wait, or to its end if it has none.
    resumeRequest();
}

void C_GundongMessage::resumeRequest() {
    // Cleared before the job goes on, so a wake arriving during resume() can queue the next call.
    // Cleared afterwards, that wake would be lost and the request would stay waiting.
    resumePending_ = false;
    if (!request_ || request_->finished() || request_->running()) return;
    if (!request_->resume()) return;  // waits again
    // A cancelled job reaches its end as well, but what it left in replyBody_ is not taken as a
    // reply.
    if (request_->cancelled()) return;
    finishedSlot(replyBody_);
}

// Builds one label for each entry of the "data" array, up to kMaxItems. answered_ is set first, so
// it tells that a reply came, not that it was usable. A body that is not JSON, the empty one
// included, returns early; a "data" that is missing or no array reads as an empty array and adds
// no labels.
void C_GundongMessage::finishedSlot(const QString& body) {
    answered_ = true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return;
    const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
    for (int i = 0; i < data.size() && items_.size() < kMaxItems; ++i) {
        const QJsonObject entry = data.at(i).toObject();
        Item item;
        // Cut before the markup goes round it, so the limit cannot cost the closing tag.
        const QString title = cutUtf8(entry.value(QStringLiteral("title")).toString(), kTitleBytes);
        item.link = entry.value(QStringLiteral("adUrl")).toString();
        item.caption = QStringLiteral("<font color='#114375' style=' font-weight:600; font-size:12px; '>") +
                       title + QStringLiteral("</font>");
        item.label = new My_button(-2, this);
        // slot_click() uses its argument as an index into items_. The loop counter fits that,
        // because each turn appends exactly one item.
        item.label->setClickId(i);
        item.label->setFixedSize(470, 20);
        item.label->setText(item.caption);
        // The first label rests at y 3. The others wait at -23, which with a height of 20 puts
        // them wholly above the strip's top edge.
        item.label->setGeometry(25, i == 0 ? 3 : -23, 470, 20);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        item.label->show();
        connect(item.label, &My_button::Dclicked, this, &C_GundongMessage::slot_click);
        items_.append(item);
    }
    current_ = 0;
    next_ = 1;
    // Needs two items: with one, next_ = 1 would point past the list, and tick() indexes and
    // divides without testing the size.
    if (items_.size() > 1 && !timer_) timer_ = kit::clock().startTimer(this, kTickMs, true, [this] { tick(); });
}

// One timer drives the rotation, so nothing is ever stopped from inside its
// own call: a still period, then the steps of one switch.
void C_GundongMessage::tick() {
    ++ticks_;
    // Ticks 1 to 100 change nothing, tick 101 makes step 1 and tick 112 makes step 12. Then both
    // counters restart, so a new message settles every 11.2 seconds.
    if (ticks_ <= kStillTicks) return;
    ++step_;
    // Sender and receiver are the same object on one thread, so slot_move() runs before this line
    // returns. It has to: the last step must be drawn with the old step_, current_ and next_,
    // which are changed just below.
    emit signa_move();
    if (step_ < kSteps) return;
    step_ = 0;
    ticks_ = 0;
    current_ = next_;
    // Wraps at the end of the list: with three items, current_ 2 gives next_ 0.
    next_ = (current_ + 1) % items_.size();
}

void C_GundongMessage::slot_move() {
    if (items_.size() < 2) return;
    // At step 1 the incoming label stands at -19 and the outgoing one at 5; at step 12 they stand
    // at 3 and 27. The strip is 26 pixels high, so the old label is out of sight when tick() swaps
    // the roles.
    items_[next_].label->setGeometry(25, 2 * step_ - 21, 470, 20);
    items_[current_].label->setGeometry(25, 2 * step_ + 3, 470, 20);
}

void C_GundongMessage::slot_click(long i) {
    if (i < 0 || i >= items_.size()) return;
    // Strict parsing makes malformed text an invalid URL instead of repairing it, and isWebLink()
    // then refuses it.
    const QUrl url(items_[static_cast<int>(i)].link.left(kLinkChars), QUrl::StrictMode);
    // Only web pages open; any other scheme could start a local program.
    if (!isWebLink(url)) return;
    platform::openUrl(url);
}

// --- C_Londing --------------------------------------------------------------

C_Londing::C_Londing(QWidget* parent) : QWidget(parent) {
    earlier::initArt();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    hide();
    QPalette p;
    p.setBrush(backgroundRole(), QBrush(QPixmap(QStringLiteral(":/images/loading_bg.png"))));
    setPalette(p);
    // Without this a child widget would not paint the background brush set in its palette.
    setAutoFillBackground(true);
    message_ = new QLabel(waitingText(QStringLiteral("正在获取远程数据，请稍等……")));
    cancel_ = new QPushButton(QStringLiteral("取消"));
    bar_ = new QProgressBar;
    // Minimum and maximum both 0 make QProgressBar show a busy indicator instead of a share of
    // work done.
    bar_->setMinimum(0);
    bar_->setMaximum(0);
    bar_->setFixedSize(200, 20);
    bar_->setTextVisible(false);
    auto* grid = new QGridLayout(this);
    // The outer rows and columns take the spare space, which keeps message, bar and button centred
    // at whatever size the panel gets.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 200);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);
    grid->setRowMinimumHeight(1, 30);
    grid->setRowMinimumHeight(2, 25);
    grid->setRowMinimumHeight(3, 30);
    for (int r = 1; r <= 3; ++r) grid->setRowStretch(r, 0);
    grid->setRowStretch(4, 1);
    grid->addWidget(message_, 1, 1, Qt::AlignCenter);
    grid->addWidget(bar_, 2, 1, Qt::AlignCenter);
    grid->addWidget(cancel_, 3, 1, Qt::AlignCenter);
    connect(cancel_, &QPushButton::clicked, this, &C_Londing::slot_click);
}

// kind chooses both the wording and whether the user may cancel: 0 and 4 show the cancel button, 1
// to 3 hide it. text counts for 3 and 4; 0 to 2 have fixed wording. Other kinds change nothing.
// The panel is not made visible here; the caller has to show it.
void C_Londing::setMessage(const QString& text, int kind) {
    switch (kind) {
    case 0:
        message_->setText(waitingText(QStringLiteral("正在获取远程数据，请稍等……")));
        cancel_->show();
        break;
    case 1:
        message_->setText(waitingText(QStringLiteral("登录中，请稍等……")));
        cancel_->hide();
        break;
    case 2:
        message_->setText(waitingText(QStringLiteral("正在加载用户数据，请稍等……")));
        cancel_->hide();
        break;
    case 3:
        message_->setText(waitingText(text));
        cancel_->hide();
        break;
    case 4:
        message_->setText(waitingText(text));
        cancel_->show();
        break;
    default:
        break;
    }
}

// Returns the label's content including the markup added by waitingText(), not the bare message.
QString C_Londing::text() const { return message_->text(); }

// Hides first and touches nothing after the signal, so a receiver may dispose of the panel.
// Stopping the work that was waited for is the receiver's part.
void C_Londing::slot_click() {
    hide();
    emit this_delete();
}

// --- C_myDelegate -----------------------------------------------------------

C_myDelegate::C_myDelegate(int value) : QStyledItemDelegate(nullptr), value_(value) {}

// Logs whether the event is a hover move and then lets the base filter decide, which keeps the
// usual Enter, Tab and Escape handling of item editors.
bool C_myDelegate::eventFilter(QObject* object, QEvent* event) {
    const ConsoleTrace trace;
    trace << (event->type() == QEvent::HoverMove ? "在它上面" : "不在它上面");
    trace.endl();
    return QStyledItemDelegate::eventFilter(object, event);
}

// --- C_Name_Edit ------------------------------------------------------------

C_Name_Edit::C_Name_Edit(QWidget* parent) : QWidget(parent), owner_(parent) {
    earlier::initArt();
    name_ = new QLabel(this);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setStyleSheet(QStringLiteral("background-color: rgb(255,255,255);color: rgb(0,0,0);border:1px solid "
                                        "lightgray;border-radius:3px;padding:2px 4px;"));
    edit_->hide();
    editButton_ = new My_button(1, this);
    editButton_->setImage(QStringLiteral(":/images/commons/btn_edit.png"));
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setFixedSize(35, 20);
    save_->hide();
    busy_ = new My_button(5, this);
    busy_->setImage(QStringLiteral(":/images/sys_circle.png"));
    busy_->setClickable(false);
    busy_->hide();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setFixedSize(35, 20);
    cancel_->hide();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int c = 0; c <= 4; ++c) grid->setColumnStretch(c, 0);
    grid->setColumnMinimumWidth(1, 5);
    grid->setColumnMinimumWidth(3, 5);
    // Label and field share one cell; setEditing() chooses between them by visibility.
    grid->addWidget(name_, 0, 0);
    grid->addWidget(edit_, 0, 0);
    grid->addWidget(editButton_, 0, 2);
    grid->addWidget(save_, 0, 2);
    grid->addWidget(busy_, 0, 2);
    grid->addWidget(cancel_, 0, 4);
    connect(editButton_, &My_button::clicked, this, &C_Name_Edit::slot_start_edit);
    connect(save_, &QPushButton::clicked, this, &C_Name_Edit::slot_edit_printername);
    connect(cancel_, &QPushButton::clicked, this, &C_Name_Edit::slot_cancel_edit);
}

C_Name_Edit::~C_Name_Edit() {
    if (timerId_) killTimer(timerId_);
}

QString C_Name_Edit::text() const { return name_->text(); }
void C_Name_Edit::setText(const QString& text) { name_->setText(text); }
void C_Name_Edit::hideEditButton() { editButton_->hide(); }

// Returns when the mode is unchanged, so a second call with true cannot overwrite what the user is
// typing with the old name.
void C_Name_Edit::setEditing(bool on) {
    if (on == editing_) return;
    editing_ = on;
    if (on) {
        edit_->setText(name_->text());
        // Leaves room for a longer name: a label 60 pixels wide gives a field of 140.
        edit_->setFixedWidth(name_->width() + 80);
    }
    name_->setVisible(!on);
    editButton_->setVisible(!on);
    edit_->setVisible(on);
    save_->setVisible(on);
    cancel_->setVisible(on);
}

void C_Name_Edit::slot_start_edit() {
    if (!editing_) setEditing(true);
}

// commit() goes first, and the editor closes whatever it decided, so a refused name is dropped and
// the old one shows again. setEditing() still runs on this object after commit() has emitted its
// signal; a receiver that destroys the editor therefore has to defer that with deleteLater().
void C_Name_Edit::slot_edit_printername() {
    if (!editing_) return;
    commit();
    setEditing(false);
}

// The typed text needs no clearing, as the next start of editing refills the field from the label.
void C_Name_Edit::slot_cancel_edit() { setEditing(false); }

// An empty, overlong or unchanged name ends here without ring or signal. Otherwise the new name is
// shown at once, before the owner has dealt with it.
void C_Name_Edit::commit() {
    const QString newName = edit_->text();
    if (newName.isEmpty() || newName.size() > kMaxNameLength) return;
    const QString oldName = name_->text();
    if (newName == oldName) return;
    name_->setText(newName);
    editButton_->hide();
    save_->hide();
    busy_->setState(5);
    busy_->show();
    // One ring, however many renames follow; it turns until the owner
    // that handles the rename destroys or rebuilds the editor.
    if (!timerId_) timerId_ = startTimer(200);
    // Sent after the label is updated, so a receiver that asks text() gets the new name; the old
    // one travels with the signal.
    emit signal_edit_name(oldName, newName);
}

void C_Name_Edit::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_) {
        QWidget::timerEvent(event);
        return;
    }
    // frame_ goes through 0 to 4 and the states through 1 to 5. After state 5 it is 5 and is set
    // back here, so at 200 ms a tick one turn takes a second.
    if (frame_ > 4) frame_ = 0;
    busy_->setState(frame_ + 1);
    ++frame_;
}

// --- C_QAction, C_QMenu, C_DVLineEdit ----------------------------------------

C_QAction::C_QAction(const QString& text, const QByteArray& value, QObject* parent)
    : QAction(text, parent), value_(value) {
    // Passes the plain triggered() on as triggered_signals() with value_, so several actions can
    // share one slot and be told apart by their value.
    connect(this, &QAction::triggered, this, &C_QAction::triggered_slots);
}

void C_QAction::triggered_slots() { emit triggered_signals(value_); }

C_QMenu::C_QMenu(QWidget* parent) : QMenu(parent) {}

// Runs on every hiding, whether by a choice, by Escape or by closeMenu(). QMenu hides before it
// triggers the chosen action, so a receiver of signalDelete() should use deleteLater() rather than
// delete the menu at once.
void C_QMenu::hideEvent(QHideEvent* event) {
    QMenu::hideEvent(event);
    emit signalDelete();
}

void C_QMenu::clearMenu() { clear(); }
void C_QMenu::closeMenu() { close(); }
void C_QMenu::hideTearOff() { hideTearOffMenu(); }
void C_QMenu::setMenuHidden(bool hidden) { setHidden(hidden); }

C_DVLineEdit::C_DVLineEdit() : QLineEdit(nullptr) {}

// The signal carries Qt's own event pointer, which is valid during the emit alone, so receivers
// need a direct connection and must not keep it.
void C_DVLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit signal_focusIn(event);
}

void C_DVLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit signal_focusOut(event);
}
