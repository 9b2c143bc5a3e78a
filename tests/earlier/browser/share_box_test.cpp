// The share box: its list of users and what it grants, the row pictures,
// its looks and sizes, and its clicks; the settings dialog's children.

#include "app/earlier/browser/settings_dialog.h"
#include "app/earlier/browser/share_box.h"

#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/earlier/controls/file_views.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

UserInformation_Model user(const std::string& email, int friendState = 2, const std::string& nick = "") {
    UserInformation_Model u;
    u.setEmail(email);
    u.setFriendState(friendState);
    u.setNick(nick.empty() ? email + "-nick" : nick);
    return u;
}

// The e-mails in the order in which the box holds its users.
std::vector<std::string> emailsOf(const Share_Box& box) {
    std::vector<std::string> out;
    box.collectEmails(out);
    return out;
}

TEST(EarlierShareBox, AddsEachEmailOnceAndNamesStrangersByTheirEmail) {
    Share_Box box(7, 8, Share_Box::kReadWrite);
    EXPECT_EQ(box.addUser(user("a@x.cn")), 0);
    EXPECT_EQ(box.addUser(user("b@x.cn", 0)), 0);
    box.showUsers();
    EXPECT_EQ(box.addUser(user("a@x.cn", 2, "other")), 1);  // exact match: listed already
    EXPECT_EQ(box.addUser(user("A@x.cn")), 0);               // another case is another e-mail
    EXPECT_EQ(emailsOf(box), (std::vector<std::string>{"a@x.cn", "b@x.cn", "A@x.cn"}));
    // The refused second entry carried the nick "other"; the first one's nick has to survive it.
    EXPECT_EQ(box.users()[0].nick(), "a@x.cn-nick");
    EXPECT_EQ(box.users()[1].nick(), "b@x.cn");
    // addUser leaves the view as it was.
    EXPECT_EQ(box.itemModel()->rowCount(), 2);
    EXPECT_EQ(box.addUserAndShow(user("c@x.cn")), 0);
    ASSERT_EQ(box.itemModel()->rowCount(), 4);
    EXPECT_EQ(box.itemModel()->item(3)->data(Share_Box::kEmailRole).toString(), QStringLiteral("c@x.cn"));
    EXPECT_EQ(box.itemModel()->item(3)->data(Qt::EditRole).toString(), QStringLiteral("c@x.cn-nick"));
    EXPECT_EQ(box.addUserAndShow(user("c@x.cn")), 1);
    // A duplicate is refused here as well, and the view gains no second row for it.
    EXPECT_EQ(box.itemModel()->rowCount(), 4);
    // Names are GBK inside the program.
    EXPECT_EQ(box.addUserAndShow(user("d@x.cn", 2, toLocal(QStringLiteral("老王")))), 0);
    EXPECT_EQ(box.itemModel()->item(4)->data(Qt::EditRole).toString(), QStringLiteral("老王"));
}

TEST(EarlierShareBox, AReadOnlyBoxAddsOnlyTheUsersNotGrantedYet) {
    // The third box has level 3, which is neither of the two named levels; it has a user but
    // grants nothing.
    Share_Box readWrite(0, 0, Share_Box::kReadWrite), readOnly(0, 0, Share_Box::kReadOnly), other(0, 0, 3);
    readWrite.setUsers({user("a@x.cn"), user("b@x.cn")});
    readOnly.setUsers({user("b@x.cn"), user("c@x.cn")});
    other.setUsers({user("d@x.cn")});
    std::vector<FilePermission> list;
    readWrite.appendPermissions(list);
    readOnly.appendPermissions(list);
    other.appendPermissions(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].who(), "a@x.cn");
    EXPECT_EQ(list[0].level(), 1);
    EXPECT_EQ(list[1].who(), "b@x.cn");
    EXPECT_EQ(list[1].level(), 1);
    EXPECT_EQ(list[2].who(), "c@x.cn");
    EXPECT_EQ(list[2].level(), 2);
    // A read-and-write box grants its users again.
    readWrite.appendPermissions(list);
    // The read-and-write box does not look at the list, so its two users are added to the 3
    // entries once more.
    EXPECT_EQ(list.size(), 5u);
}

TEST(EarlierShareBox, ARowClickRemovesThatUser) {
    Share_Box box(0, 0, Share_Box::kReadOnly);
    box.setUsers({user("a@x.cn"), user("b@x.cn")});
    box.showUsers();
    QSignalSpy clicked(&box, &Share_Box::clicked), click(&box, &Share_Box::click);

    // No current row: nothing goes, the view is rebuilt, 2 is still told.
    box.click_Del();
    EXPECT_EQ(box.users().size(), 2u);
    ASSERT_EQ(click.size(), 1);
    // The number carried by click tells the action: 2 for a removal, 1 for an addition, as the
    // last line of the test shows.
    EXPECT_EQ(click[0][0].toInt(), 2);

    const QModelIndex second = box.itemModel()->index(1, 0);
    // Removal goes by the current row, so the row is made current before the list's click is sent
    // by hand.
    box.userList()->setCurrentIndex(second);
    emit box.userList()->clicked(second);
    EXPECT_EQ(emailsOf(box), std::vector<std::string>{"a@x.cn"});
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(box.itemModel()->rowCount(), 1);
    box.click_Add();
    EXPECT_EQ(click.last()[0].toInt(), 1);
}

TEST(EarlierShareBox, LooksAndSizesOutsideTheirRangeChangeNothing) {
    Share_Box box(0, 0, Share_Box::kReadWrite);
    const QString initial = box.body()->styleSheet();
    EXPECT_TRUE(initial.contains(QStringLiteral("boox_L_M")));
    // 0 and 1 are the looks that exist; 2 lies just past them and must leave the style sheet
    // untouched.
    box.staty_show(2);
    EXPECT_EQ(box.body()->styleSheet(), initial);
    box.staty_show(1);
    EXPECT_TRUE(box.body()->styleSheet().contains(QStringLiteral("boox_H_M")));
    box.staty_show(0);
    EXPECT_TRUE(box.body()->styleSheet().contains(QStringLiteral("boox_G_M")));

    // The box is shown because isVisible is false for children of a window that is not on screen,
    // whatever size_show does to them.
    box.show();
    box.size_show(0);
    EXPECT_EQ(box.height(), 25);
    EXPECT_FALSE(box.userList()->isVisible());
    // 4 is out of range, so the folded height of 25 set just before has to stay.
    box.size_show(4);
    EXPECT_EQ(box.height(), 25);
    box.size_show(2);
    EXPECT_EQ(box.height(), 375);
    EXPECT_TRUE(box.userList()->isVisible());
    EXPECT_TRUE(box.footLabel()->isVisible());

    Share_Box readOnly(0, 0, Share_Box::kReadOnly);
    readOnly.staty_show(1);
    // The look follows the level too: 1 gives the H picture in a read-and-write box and the L
    // picture in a read-only one.
    EXPECT_TRUE(readOnly.body()->styleSheet().contains(QStringLiteral("boox_L_M")));
}

TEST(EarlierShareBox, AClickCountsOnlyWhenReleasedOverTheBox) {
    Share_Box box(0, 0, Share_Box::kReadWrite);
    QSignalSpy clicked(&box, &Share_Box::clicked);
    const QPointF at(5, 5);
    // Sends enter and leave as plain events and the rest as left-button mouse events, always at
    // the same point inside the box.
    auto send = [&](QEvent::Type type) {
        if (type == QEvent::Enter || type == QEvent::Leave) {
            QEvent e(type);
            QApplication::sendEvent(&box, &e);
            return;
        }
        QMouseEvent e(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &e);
    };
    send(QEvent::Enter);
    send(QEvent::MouseButtonPress);
    send(QEvent::Leave);
    // The release still carries the point (5, 5), which is inside the box, so it is the leave
    // event before it that cancels the click, not the position.
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.size(), 0);
    send(QEvent::Enter);
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.size(), 1);
    send(QEvent::MouseButtonRelease);  // the press was used
    EXPECT_EQ(clicked.size(), 1);
}

// The test writes into the head picture folder of the settings, so it runs in a temporary home.
class EarlierShareBoxPictures : public TempHomeTest {};

TEST_F(EarlierShareBoxPictures, OfflineUsersShowTheGreyCopyOrTheOfflinePicture) {
    // The path has to end in a separator, because file names are joined straight onto it below.
    const QString folder = DV_Stting().headImageFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(folder + QStringLiteral("pal.png"), "PNG"));
    QImage grey(10, 10, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    // Qt cannot tell a format from the suffix pngg, so the format is given by name.
    ASSERT_TRUE(grey.save(folder + QStringLiteral("pal.pngg"), "JPG"));

    // Builds a box with this one user and takes the middle pixel of the picture in its first row.
    auto rowColour = [](const UserInformation_Model& u) {
        Share_Box box(0, 0, Share_Box::kReadWrite);
        box.setUsers({u});
        box.showUsers();
        const QIcon icon = box.itemModel()->item(0)->data(Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(10, 10).toImage().pixelColor(5, 5);
    };
    UserInformation_Model pal = user("pal@x.cn");
    // The folders in front do not matter: the file was saved as pal.png directly in the head
    // picture folder, and the red row below shows that it is found by its last part.
    pal.setHeadImage("some/where/pal.png");
    pal.setOnline(1);
    EXPECT_EQ(rowColour(pal), QColor(Qt::red));
    pal.setOnline(0);
    const QColor offline = rowColour(pal);
    // A limit and not an exact value, since the grey copy was stored as JPG, which does not keep
    // colours exactly.
    EXPECT_LE(offline.hslSaturation(), 20);
    EXPECT_NE(offline, QColor(Qt::red));

    QPixmap target;
    Share_Box::makeGreyPixmap(target, red);
    // The grey form sets the HSL saturation to 10 and keeps the lightness, so full red turns into
    // a faintly tinted grey that is just as light.
    EXPECT_EQ(target.toImage().pixelColor(3, 3).hslSaturation(), 10);
    EXPECT_EQ(target.toImage().pixelColor(3, 3).lightness(), QColor(Qt::red).lightness());
}

TEST(EarlierSettingsDialog, ItsChildrenStandWhereTheyShouldAndDoNothing) {
    SettingFrom form(460, 320, nullptr);
    EXPECT_EQ(form.type(), 1);
    ASSERT_EQ(form.buttons().size(), 3);
    EXPECT_EQ(form.buttons()[0]->text(), QStringLiteral("切换开机启动"));
    // The figures belong to a form of 460 by 320: the third button ends at x 438 and y 303, inside
    // both.
    EXPECT_EQ(form.buttons()[2]->geometry(), QRect(360, 278, 78, 25));
    EXPECT_EQ(form.autoLoginBox()->geometry(), QRect(70, 163, 13, 13));
    EXPECT_FALSE(form.autoLoginBox()->isChecked());
    form.buttons()[0]->click();
    // The box was clear before the click and is clear after it, so the button changed nothing.
    EXPECT_FALSE(form.autoLoginBox()->isChecked());
}

}  // namespace
