/*
 * Provides a file system model with its own column order, list and table views that report dropped
 * files, a styled splitter and a label that plays a strip of frames. Both views pass their drags
 * through dragQualifies and droppedFileText, and a usable drop leaves as Sinal_moveFile with one
 * path. The model's cells and its headers must agree on the column order. The label's animations
 * run on kit::clock() timers and share one running_ flag, which each reads after showing a frame.
 */
#include "app/earlier/controls/file_views.h"

#include "app/core/softlog.h"
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/input_controls.h"
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/seams.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMimeData>
#include <QUrl>
#include <QtDebug>

namespace {
const char kUriList[] = "text/uri-list";
const char kItemList[] = "application/x-qstandarditemmodeldatalist";
// The number values of Qt::AlignVCenter and, below, Qt::AlignLeft.
constexpr int kVerticallyCentred = 128;
constexpr int kLeft = 1;
}  // namespace

namespace earlier {

bool dragQualifies(const QMimeData* data) {
    // Accepts file links as well as rows dragged out of a Qt item view; null data never qualifies.
    return data && (data->hasFormat(QLatin1String(kUriList)) || data->hasFormat(QLatin1String(kItemList)));
}

QString droppedFileText(const QMimeData* data, bool fromSelf, bool acceptExternal) {
    // A null string means there is nothing to report, and the views test for exactly that before
    // they emit. The two fallback texts below are reported like a path.
    if (!dragQualifies(data) || fromSelf || !acceptExternal) return QString();
    const QList<QUrl> urls = data->urls();
    // Reached by item view drags that carry rows but no links.
    if (urls.isEmpty()) return QLatin1String(kUnknownUrl);
    // One path is reported per drop: of a.txt and b.txt dropped together, the first link wins. A
    // link that is not a local file, such as a web address, has an empty local path and gets the
    // unknown name text.
    const QString path = urls.first().toLocalFile();
    return path.isEmpty() ? QLatin1String(kUnknownName) : path;
}

QString fileTypeText(const QString& baseType) {
    // Qt names a folder "File Folder" on Windows and "Folder" elsewhere.
    if (baseType == QLatin1String("File Folder") || baseType == QLatin1String("Folder"))
        return QStringLiteral("文件夹");
    return baseType;
}

}  // namespace earlier

// --- MY_QFileSystemModel ----------------------------------------------------

MY_QFileSystemModel::MY_QFileSystemModel(QObject* parent) : QFileSystemModel(parent) { earlier::initArt(); }

QVariant MY_QFileSystemModel::displayValue(const QModelIndex& index, int role) const {
    // Maps the shown columns to those of QFileSystemModel: 0 name stays 0, 1 type reads base
    // column 2, 2 date reads 3, and 3 size reads 1. The base class data is named outright, since a
    // virtual call would come back here and map a second time. headerData has to follow the same
    // order.
    switch (index.column()) {
    case 0:
        return QFileSystemModel::data(index, role);
    case 1: {
        const QString type =
            earlier::fileTypeText(QFileSystemModel::data(index.sibling(index.row(), 2), role).toString());
        const ConsoleTrace trace;
        trace << type;
        trace.endl();
        return type;
    }
    case 2:
        return QFileSystemModel::data(index.sibling(index.row(), 3), role);
    case 3:
        return QFileSystemModel::data(index.sibling(index.row(), 1), role);
    default:
        qWarning("data: invalid display value column %d", index.column());
        return QVariant();
    }
}

QVariant MY_QFileSystemModel::data(const QModelIndex& index, int role) const {
    // An index of another model, a proxy's for instance, gets an empty value, because its internal
    // pointer means nothing to the base class.
    if (!index.isValid() || index.model() != this) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return displayValue(index, role);
    case Qt::DecorationRole:
        if (index.column() != 0) return QVariant();
        // An entry without a path gets the drive picture in place of the system's icon.
        if (filePath(index).isEmpty()) {
            QPixmap drive(80, 80);
            drive.load(QStringLiteral(":/images/sys_drive.png"));
            return QIcon(drive);
        }
        return QFileSystemModel::data(index, role);
    case Qt::TextAlignmentRole:
        return index.column() >= 0 && index.column() <= 3 ? QVariant(kVerticallyCentred) : QVariant();
    case FilePathRole:
        return filePath(index);
    case FileNameRole:
        return QFileSystemModel::data(index, role);
    case FilePermissions:
        return static_cast<int>(permissions(index));
    default:
        // The role list is closed: a role not named above, such as a tooltip, yields nothing and
        // is not passed to the base class.
        return QVariant();
    }
}

QVariant MY_QFileSystemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DecorationRole && section == 0) {
        // A transparent space before the name header, as wide as an icon.
        QPixmap space(16, 1);
        space.fill(Qt::transparent);
        return space;
    }
    if (role == Qt::TextAlignmentRole) return kLeft;
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            // Using Qt's own context and source texts lets the translations shipped with Qt apply
            // to these headers.
            return QCoreApplication::translate("QFileSystemModel", "Name");
        case 1:
            return QCoreApplication::translate("QFileSystemModel", "Type", "All other platforms");
        case 2:
            return QCoreApplication::translate("QFileSystemModel", "Date Modified");
        case 3:
            return QCoreApplication::translate("QFileSystemModel", "Size");
        default:
            return QVariant();
        }
    }
    // Skips QFileSystemModel on purpose of order: its own header texts follow the base columns,
    // not the ones shown here.
    return QAbstractItemModel::headerData(section, orientation, role);
}

// --- MY_QListView -----------------------------------------------------------

MY_QListView::MY_QListView() : QListView(nullptr) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setUpdatesEnabled(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setResizeMode(QListView::Adjust);
    setDragDropOverwriteMode(false);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("MY_QListView {margin:0;border:0; padding-top:5px; padding-right:0px; "
                                 "padding-left:0px; padding-bottom:0px;}"));
    auto* delegate = new C_myDelegate(0);
    // setItemDelegate does not take ownership, so the parent is what deletes the delegate with the
    // view.
    delegate->setParent(this);
    setItemDelegate(delegate);
}

bool MY_QListView::eventFilter(QObject* object, QEvent* event) { return QListView::eventFilter(object, event); }

void MY_QListView::mousePressEvent(QMouseEvent* event) {
    // The base class goes first, so current row and selection are up to date when list_clicked
    // goes out.
    QListView::mousePressEvent(event);
    emit list_clicked();
}

void MY_QListView::mouseMoveEvent(QMouseEvent* event) { QListView::mouseMoveEvent(event); }
void MY_QListView::paintEvent(QPaintEvent* event) { QListView::paintEvent(event); }

void MY_QListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!earlier::dragQualifies(event->mimeData())) {
        event->ignore();
        return;
    }
    // A drag from this list is marked as a move. For drags from elsewhere acceptExternal_ is not
    // asked yet; dragMoveEvent and dropEvent apply it.
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void MY_QListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this) {
        QListView::dragMoveEvent(event);
        return;
    }
    if (earlier::dragQualifies(event->mimeData()) && acceptExternal_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MY_QListView::dropEvent(QDropEvent* event) {
    if (!earlier::dragQualifies(event->mimeData())) {
        event->ignore();
        return;
    }
    // The base class dropEvent is not called, so no row is inserted here. A drop from this same
    // list, or one from outside while acceptExternal_ is off, gives null and no signal.
    const QString text = earlier::droppedFileText(event->mimeData(), event->source() == this, acceptExternal_);
    if (!text.isNull()) emit Sinal_moveFile(text);
}

void MY_QListView::emitClicked(const QModelIndex& index) { emit clicked(index); }

void MY_QListView::setIconLayout(QListView::ViewMode mode) {
    // setViewMode adjusts just those list properties that were never set explicitly, so wrapping,
    // movement and resize mode hold for whichever mode is passed.
    setWrapping(true);
    setWordWrap(false);
    setMovement(QListView::Free);
    setResizeMode(QListView::Fixed);
    setViewMode(mode);
}

// --- MY_QTableView ----------------------------------------------------------

MY_QTableView::MY_QTableView() : QTableView(nullptr) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setUpdatesEnabled(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The parent passed here owns the delegate, as the view does not.
    setItemDelegate(new NoFocusDelegate(this));
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setFixedHeight(25);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropOverwriteMode(true);
}

void MY_QTableView::setRootIndex(const QModelIndex& index) {
    // Children in a file system model hang under column 0. An index from another cell of the row,
    // say its size in column 3, would show an empty table. An invalid index stays invalid and
    // shows the top level.
    QTableView::setRootIndex(index.sibling(index.row(), 0));
}

void MY_QTableView::emitClicked(const QModelIndex& index) { emit clicked(index); }

void MY_QTableView::mousePressEvent(QMouseEvent* event) { QTableView::mousePressEvent(event); }

void MY_QTableView::dragEnterEvent(QDragEnterEvent* event) {
    // The table turns its own drags away on entry, where MY_QListView takes them as moves.
    if (event->source() != this && earlier::dragQualifies(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MY_QTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this) {
        QAbstractItemView::dragMoveEvent(event);
        return;
    }
    if (acceptExternal_ && earlier::dragQualifies(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MY_QTableView::dropEvent(QDropEvent* event) {
    if (!earlier::dragQualifies(event->mimeData())) {
        event->ignore();
        return;
    }
    // Same rule as in the list: null means no signal.
    const QString text = earlier::droppedFileText(event->mimeData(), event->source() == this, acceptExternal_);
    if (!text.isNull()) emit Sinal_moveFile(text);
}

// --- MY_QSplitter -----------------------------------------------------------

MY_QSplitter::MY_QSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #bebebe }"));
    setHandleWidth(2);
    setOpaqueResize(true);
    setMouseTracking(true);
}

// --- MY_Jdt -----------------------------------------------------------------

MY_Jdt::MY_Jdt(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    earlier::initArt();
    setFixedSize(22, 22);
    // 110 by 22 pixels hold five frames of 22 side by side.
    strip_ = QPixmap(110, 22);
    strip_.load(QStringLiteral(":/images/sys_circle.png"));
    showFrame(0);
}

MY_Jdt::~MY_Jdt() {
    running_ = false;
    // The timer callbacks capture this label, so none may outlive it.
    for (const Animation& a : animations_)
        if (a.timer) kit::clock().stopTimer(a.timer);
}

void MY_Jdt::showFrame(int n) {
    // A frame number out of range shows frame 0.
    if (n < 0 || n > kFrames - 1) n = 0;
    shown_ = n;
    // Frame n starts at x = 22 * n, so frame 3 is cut from x = 66.
    setPixmap(strip_.copy(22 * n, 0, 22, 22));
}

// An animation started while stopped ends before its first frame, as a
// loop that tests the flag first would.
void MY_Jdt::start() {
    if (!running_) return;
    const int slot = animations_.size();
    // The entry has to exist before the timer starts, because the callback finds it by index.
    // Entries are not removed when an animation ends, which keeps the captured indexes right.
    animations_.append(Animation{});
    animations_[slot].timer = kit::clock().startTimer(this, kFrameMs, true, [this, slot] { step(slot); });
}

// Clears the flag and leaves the timers alone: each animation still shows one frame on its next
// step and ends there.
void MY_Jdt::stop() { running_ = false; }

int MY_Jdt::animations() const {
    int n = 0;
    for (const Animation& a : animations_) n += a.ended ? 0 : 1;
    return n;
}

// After each pause the frame is shown, then the flag decides whether
// another pause follows. The timer is let go on a later pass, never from
// inside its own call.
void MY_Jdt::step(int slot) {
    Animation& a = animations_[slot];
    // The timer may fire again before the queued stop below has run; such a call must not draw.
    if (a.ended) return;
    showFrame(a.counter);
    a.counter = (a.counter + 1) % kFrames;
    if (running_) return;
    a.ended = true;
    // Queued with this as context, so Qt drops the call if the label is destroyed first. Setting
    // the timer to 0 afterwards keeps the destructor from stopping it twice.
    QMetaObject::invokeMethod(
        this,
        [this, slot] {
            Animation& done = animations_[slot];
            if (done.timer) kit::clock().stopTimer(done.timer);
            done.timer = 0;
        },
        Qt::QueuedConnection);
}
