#pragma once
// The earlier generation's share box: a collapsible box that lists the users
// a shared item is shared with, one permission kind per box (1 read and
// write, 2 read only), and turns its list into access entries.

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/user_information_model.h"

class DV_tableBar;
class MY_QListView;
class My_button;
class QGridLayout;
class QLabel;
class QModelIndex;
class QPixmap;
class QStandardItemModel;

class Share_Box : public QWidget {
    Q_OBJECT
public:
    // The kinds and the levels they grant.
    static constexpr int kReadWrite = 1;
    static constexpr int kReadOnly = 2;
    // The row's e-mail in the item model.
    static constexpr int kEmailRole = 1004;

    Share_Box(int firstId, int secondId, int kind);
    ~Share_Box() override;

    int firstId() const { return firstId_; }
    int secondId() const { return secondId_; }
    int kind() const { return kind_; }
    // 1 when a user with that e-mail is listed already (exact match), else 0.
    int addUser(const UserInformation_Model& user);
    int addUserAndShow(const UserInformation_Model& user);
    void setUsers(const std::vector<UserInformation_Model>& users);
    void removeUser(const char* email);
    void showUsers();
    void collectEmails(std::vector<std::string>& emails) const;
    void appendPermissions(std::vector<FilePermission>& permissions) const;
    void setTitle(const QString& text);
    void setKindIcon(const QString& readWritePicture, const QString& otherPicture);
    static void makeGreyPixmap(QPixmap& target, const QImage& source);

    const std::vector<UserInformation_Model>& users() const { return users_; }
    QStandardItemModel* itemModel() const { return itemModel_; }
    MY_QListView* userList() const { return userList_; }
    QWidget* body() const { return body_; }
    QLabel* footLabel() const { return foot_; }
    QLabel* titleLabel() const { return title_; }
    DV_tableBar* headBar() const { return headBar_; }

signals:
    void clicked();
    void click(int what);

public slots:
    void chufaclicked();
    void itemClicked(const QModelIndex& index);
    void DitemClicked(const QModelIndex& index);
    void click_Add();
    void click_Del();
    void staty_show(int state);
    void size_show(int size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void append(const UserInformation_Model& user);
    void setLook(const QString& bodyPicture, const QString& footPicture);

    int firstId_;
    int secondId_;
    int kind_;
    std::vector<UserInformation_Model> users_;
    bool hovered_ = false;
    bool pressed_ = false;
    QStandardItemModel* itemModel_;
    My_button* kindButton_;
    QLabel* title_;
    DV_tableBar* headBar_;
    QWidget* body_;
    MY_QListView* userList_;
    QLabel* foot_;
    QGridLayout* innerGrid_;
};
