/*
 * Keeps the users of one permission kind in users_ and mirrors them as rows of an item model. The
 * vector is the master copy: addUser and setUsers change it alone, and the rows stay as they were
 * until showUsers rebuilds them, while addUserAndShow and removeUser rebuild by themselves. A
 * click on a row runs through itemClicked and click_Del to removeUser, then out as click(2) and
 * clicked(). The access entries and e-mail lists are read from the vector, so they are right even
 * before the rows are redrawn.
 */
#include "app/earlier/browser/share_box.h"

#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/core/tools/text_functions.h"
#include "app/earlier/browser/art.h"
#include "app/earlier/controls/file_views.h"
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/my_button.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kOnline[] = ":/images/sys_online.png";
const char kOffline[] = ":/images/sys_unline.png";
const char kGroupPrinterText[] = "images/printer/group_in_printer.png";
const char kGroupPrinter[] = ":/images/printer/group_in_printer.png";

QString bodySheet(const char* look) {
    return QStringLiteral("background-image:url(:/images/new_share_right_boox_%1_M.png)").arg(QLatin1String(look));
}
QString footPicture(const char* look) {
    return QStringLiteral(":/images/new_share_right_boox_%1_B.png").arg(QLatin1String(look));
}

// The picture a user's row shows, online in colour, offline grey.
QPixmap rowPicture(const UserInformation_Model& user) {
    const std::string head = user.headImage();
    QString path;
    if (head.empty()) {
        path = QString::fromLatin1(kOnline);
    } else if (head == kGroupPrinterText) {
        path = QString::fromLatin1(kGroupPrinter);
    } else {
        // Just the file name of the stored head path counts; it is joined to the folder text with
        // no separator added in between. A picture missing on disk falls back to the online one.
        path = DV_Stting().headImageFolder + QFileInfo(fromLocal(head)).fileName();
        if (!QFile::exists(path)) path = QString::fromLatin1(kOnline);
    }
    QPixmap picture;
    if (user.isOnline()) {
        // A file that exists but cannot be decoded also ends at the standard online picture.
        if (path == QLatin1String(kOnline) || !picture.load(path)) picture.load(QString::fromLatin1(kOnline));
        return picture;
    }
    // The group printer keeps its coloured picture when offline; the standard picture has its own
    // offline file.
    if (path == QLatin1String(kGroupPrinter)) {
        picture.load(path);
    } else if (path == QLatin1String(kOnline)) {
        picture.load(QString::fromLatin1(kOffline));
    } else if (!picture.load(path + QLatin1Char('g'))) {
        // The grey copy kept beside the head picture.
        picture.load(QString::fromLatin1(kOffline));
    }
    return picture;
}

}  // namespace

Share_Box::Share_Box(int firstId, int secondId, int kind)
    : firstId_(firstId), secondId_(secondId), kind_(kind), itemModel_(new QStandardItemModel) {
    // Has to run before the first ":/images/..." path is loaded below, or those pixmaps would stay
    // empty.
    earlier::browser::initArt();
    setFixedWidth(210);

    kindButton_ = new My_button(1);
    kindButton_->setClickable(false);
    // Reads kind_ and writes to kindButton_, so the button must exist by now.
    setKindIcon(QStringLiteral(":/images/logonuser_shared.png"), QStringLiteral(":/images/logonshare_readonly.png"));
    title_ = new QLabel(QStringLiteral("可以上传和下载"));
    headBar_ = new DV_tableBar(1);
    body_ = new QWidget;
    body_->setStyleSheet(bodySheet("L"));
    userList_ = new MY_QListView;
    foot_ = new QLabel;
    foot_->setPixmap(QPixmap(footPicture("L")));

    // The widgets above are made without a parent. Adding them to these layouts makes them
    // children of the box or of its parts, and Qt then deletes them with it.
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setColumnStretch(0, 0);
    outer->setColumnMinimumWidth(0, 10);
    outer->setColumnStretch(1, 1);
    innerGrid_ = new QGridLayout;
    innerGrid_->setContentsMargins(0, 0, 0, 0);
    innerGrid_->setSpacing(0);
    outer->addLayout(innerGrid_, 0, 1);
    innerGrid_->setRowStretch(0, 0);
    innerGrid_->setRowMinimumHeight(0, 20);
    innerGrid_->setRowStretch(1, 1);
    innerGrid_->setColumnStretch(0, 0);
    innerGrid_->setColumnMinimumWidth(0, 13);
    innerGrid_->setColumnStretch(1, 1);
    innerGrid_->setColumnStretch(2, 0);
    innerGrid_->addWidget(headBar_, 0, 0, 1, 2);
    innerGrid_->addWidget(body_, 1, 0, 1, 2);
    innerGrid_->addWidget(foot_, 2, 0);

    auto* barGrid = new QGridLayout(headBar_);
    barGrid->setContentsMargins(0, 0, 0, 0);
    barGrid->setSpacing(0);
    barGrid->setColumnStretch(0, 0);
    barGrid->setColumnMinimumWidth(0, 40);
    barGrid->setColumnStretch(1, 1);
    barGrid->setColumnStretch(2, 0);
    barGrid->setColumnMinimumWidth(2, 40);
    barGrid->addWidget(kindButton_, 0, 0, Qt::AlignCenter);
    barGrid->addWidget(title_, 0, 1, Qt::AlignLeft);

    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(userList_);
    userList_->setLayoutMode(QListView::SinglePass);
    userList_->setIconSize(QSize(15, 15));
    userList_->setMovement(QListView::Static);
    userList_->setGridSize(QSize(180, 20));

    connect(userList_, &QAbstractItemView::doubleClicked, this, &Share_Box::DitemClicked);
    connect(userList_, &QAbstractItemView::clicked, this, &Share_Box::itemClicked);
    connect(headBar_, &DV_tableBar::clicked, this, &Share_Box::chufaclicked);
    connect(userList_, &MY_QListView::list_clicked, this, &Share_Box::chufaclicked);
}

Share_Box::~Share_Box() {
    // The model has no parent and belongs to this box. The list is still alive here, since child
    // widgets go later in the QWidget destructor, so it is detached before the model is deleted.
    userList_->setModel(nullptr);
    delete itemModel_;
}

void Share_Box::append(const UserInformation_Model& user) {
    UserInformation_Model copy = user;
    // Someone who is not a confirmed friend is shown by the e-mail.
    if (copy.friendState() != 2) copy.setNick(copy.email());
    // The stored record holds the replaced nick, so users() hands out the e-mail in its place too.
    users_.push_back(copy);
}

int Share_Box::addUser(const UserInformation_Model& user) {
    for (const UserInformation_Model& u : users_)
        if (u.email() == user.email()) return 1;
    append(user);
    return 0;
}

int Share_Box::addUserAndShow(const UserInformation_Model& user) {
    const int result = addUser(user);
    if (result == 0) showUsers();
    return result;
}

void Share_Box::setUsers(const std::vector<UserInformation_Model>& users) {
    // Duplicates in the argument are kept, unlike in addUser. The argument must not be this box's
    // own users(), because the clear would empty it before the loop reads it.
    users_.clear();
    for (const UserInformation_Model& u : users) append(u);
}

void Share_Box::removeUser(const char* email) {
    // Null counts as an empty e-mail. The first match alone is erased, and the rows are rebuilt
    // even when nothing matched.
    const std::string text = email ? email : "";
    const auto it = std::find_if(users_.begin(), users_.end(),
                                 [&](const UserInformation_Model& u) { return u.email() == text; });
    if (it != users_.end()) users_.erase(it);
    showUsers();
}

void Share_Box::showUsers() {
    // Clearing drops the rows and with them the list's current index, so a caller that needs the
    // selected row must read it beforehand. Rows follow the order of users_, and appendRow hands
    // each item to the model.
    itemModel_->clear();
    for (const UserInformation_Model& user : users_) {
        auto* item = new QStandardItem;
        item->setData(QIcon(rowPicture(user)), Qt::DecorationRole);
        item->setData(fromLocal(user.nick()), Qt::EditRole);
        item->setData(fromLocal(user.email()), kEmailRole);
        itemModel_->appendRow(item);
    }
    userList_->setModel(itemModel_);
    userList_->reset();
}

void Share_Box::collectEmails(std::vector<std::string>& emails) const {
    for (const UserInformation_Model& u : users_) emails.push_back(u.email());
}

void Share_Box::appendPermissions(std::vector<FilePermission>& permissions) const {
    if (kind_ == kReadWrite) {
        // Read and write entries go in unchecked, so the read and write box has to be asked before
        // the read only one. With user A in both, that order gives A level 1 once; the other order
        // gives A level 2 and then level 1. Another kind adds nothing.
        for (const UserInformation_Model& u : users_) permissions.emplace_back(u.email(), kReadWrite);
    } else if (kind_ == kReadOnly) {
        // A better right granted by another box stands.
        for (const UserInformation_Model& u : users_) {
            const bool granted = std::any_of(permissions.begin(), permissions.end(),
                                             [&](const FilePermission& p) { return p.who() == u.email(); });
            if (!granted) permissions.emplace_back(u.email(), kReadOnly);
        }
    }
}

void Share_Box::setTitle(const QString& text) { title_->setText(text); }

void Share_Box::setKindIcon(const QString& readWritePicture, const QString& otherPicture) {
    QPixmap picture(16, 16);
    picture.load(kind_ == kReadWrite ? readWritePicture : otherPicture);
    kindButton_->setStatePixmap(picture);
}

void Share_Box::makeGreyPixmap(QPixmap& target, const QImage& source) {
    // A 32-bit format is needed because setPixelColor cannot write to images with a colour table.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Hue, lightness and alpha stay and saturation drops to 10 of 255, which leaves a
            // faint tint: pure red comes out near (132, 122, 122).
            c.setHsl(c.hslHue(), 10, c.lightness(), c.alpha());
            image.setPixelColor(x, y, c);
        }
    }
    target = QPixmap::fromImage(image);
}

void Share_Box::chufaclicked() { emit clicked(); }

void Share_Box::itemClicked(const QModelIndex&) {
    // The index passed in is not used; click_Del takes the list's current row.
    click_Del();
    emit clicked();
}

void Share_Box::DitemClicked(const QModelIndex&) {
    click_Del();
    emit clicked();
}

void Share_Box::click_Add() { emit click(1); }

void Share_Box::click_Del() {
    // Read before removeUser, whose rebuild invalidates the current index. With no current row the
    // text is empty, and click(2) is still sent.
    const std::string email = toLocal(userList_->currentIndex().data(kEmailRole).toString());
    char buffer[1025];
    boundedCopy(buffer, email.c_str(), sizeof buffer);
    removeUser(buffer);
    emit click(2);
}

void Share_Box::setLook(const QString& sheet, const QString& footPath) {
    body_->setStyleSheet(sheet);
    foot_->setPixmap(QPixmap(footPath));
}

void Share_Box::staty_show(int state) {
    // State 0 gives both kinds the same look. State 1 tells them apart, H for read and write and L
    // for the rest; other states leave the look as it is.
    if (state == 0) setLook(bodySheet("G"), footPicture("G"));
    else if (state == 1 && kind_ == kReadWrite) setLook(bodySheet("H"), footPicture("H"));
    else if (state == 1) setLook(bodySheet("L"), footPicture("L"));
}

void Share_Box::size_show(int size) {
    static const int heights[] = {25, 200, 375, 395};
    // Checked before the array is indexed, so an unknown size changes nothing. Size 0 folds the
    // box to its 25 pixel bar, and 1 to 3 open it at 200, 375 or 395.
    if (size < 0 || size > 3) return;
    setFixedHeight(heights[size]);
    const bool open = size != 0;
    userList_->setVisible(open);
    foot_->setVisible(open);
    innerGrid_->setColumnMinimumWidth(0, open ? 13 : 0);
}

void Share_Box::mousePressEvent(QMouseEvent*) { pressed_ = true; }

void Share_Box::mouseReleaseEvent(QMouseEvent*) {
    // Needs a press seen by the box itself and an enter event not yet followed by a leave. The
    // press is forgotten either way.
    if (pressed_ && hovered_) emit clicked();
    pressed_ = false;
}

void Share_Box::enterEvent(QEvent*) { hovered_ = true; }
void Share_Box::leaveEvent(QEvent*) { hovered_ = false; }
