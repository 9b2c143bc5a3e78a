#pragma once
// The print groups the signed-in user belongs to: each group's fields from
// the message service, its members (online first) and its print shop from
// the web service; joining and leaving groups, adding a user, the preset
// group, member look-ups and the "GROUP_PRINTER" notices to members.
// Texts of groups and members are in the local code page.

#include "app/core/records/user_information_model.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <string>
#include <vector>

struct PrintGroupOperator {
    int id = 0;
    QString shopName;
    int city = 0;
    int school = 0;
    QString alipay;
    QString qq;
    QString tel;
    QString serviceArea;
    int a4Price = 0;
    QString memo;
};

struct PrintGroupInfo {
    int id = 0;
    std::string title;
    std::string text2;
    int number3 = 0;
    int number4 = 0;
    int number5 = 0;
    std::string text6;
    std::string text7;
    int state = 0;
    QList<UserInformation_Model> members;
    PrintGroupOperator shop;
};

class Group_DataDriver : public WebDataDriver, public MMSCMibSingleton<Group_DataDriver> {
public:
    using MMSCMibSingleton<Group_DataDriver>::instance;
    Group_DataDriver();  // tests make their own; the program uses instance()

    bool refreshGroups();
    bool refreshMembers(PrintGroupInfo& group);
    bool getShopInfo(int groupId, PrintGroupOperator& shop);

    void getGroups(QList<PrintGroupInfo>& out) const;
    void setGroups(const QList<PrintGroupInfo>& groups);
    void clear();
    void groupIds(std::vector<int>& out) const;
    void findGroup(int groupId, PrintGroupInfo& out) const;

    bool findMember(const std::string& email, UserInformation_Model& out) const;
    void findMemberByUid(const std::string& uid, UserInformation_Model& out) const;
    void findMembersByUidAndMac(const std::string& uid, const std::string& mac,
                                QList<UserInformation_Model>& out) const;
    void findMembersByUid(const std::string& uid, QList<UserInformation_Model>& out);

    // Join (text: an operator's e-mail) or leave (text: the group id).
    bool joinOrLeave(const QString& text, bool leave);
    bool addUser(int groupId, const std::string& uid);
    bool addUserWithRemark(int groupId, const std::string& uid, const std::string& remark);
    // Joins the group named by the preset file ("hn.gs" beside the program
    // when none is given).
    bool joinPresetGroup(int& joinedId, const QString& presetFile = QString());

    // refreshFirst: refresh the groups first; stays set only when that failed.
    void notifyGroupMembers(int groupId, const std::string& notice, bool& refreshFirst);
    void notifyMember(const std::string& uid, const std::string& notice, bool& refreshFirst);
    void notifyGroups(const std::vector<int>& groupIds, const std::string& notice);
    void notifyMembers(const std::vector<std::string>& uids, const std::string& notice);

    // Pieces of a reply cut at `separator`, read as if one more separator
    // followed it (empty pieces kept).
    static std::vector<std::string> pieces(const std::string& text, char separator);
    // A groups or members reply (already in the local code page): the
    // pieces between the first and the last; false when it begins with "-".
    static bool items(const std::string& reply, std::vector<std::string>& out);
    static PrintGroupInfo parseGroup(const std::string& item);
    // Online members first, in the reverse of their reply order.
    static QList<UserInformation_Model> parseMembers(const std::vector<std::string>& items);

private:
    void sendTo(const UserInformation_Model& member, const std::string& notice);
    bool postStatusOne(const char* path, const QString& body);

    mutable QMutex groupsMutex_;
    QList<PrintGroupInfo> groups_;
};
