#pragma once
// The dormitories of the user's groups, with the seats of those that are
// printing places, and the user's remaining paper count.

#include "app/data/refresh_gate.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <string>

struct DormSeatInfo {
    int id = 0;
    std::string name;  // local code page
    int flag = 0;
    int printer = 0;
};

class DormListInfo {
public:
    int groupId() const { return groupId_; }
    void setGroupId(int id) { groupId_ = id; }
    int dormId() const { return dormId_; }
    void setDormId(int id) { dormId_ = id; }
    std::string name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    bool isPrint() const { return print_; }
    void setPrint(bool print) { print_ = print; }
    QList<DormSeatInfo> seats() const { return seats_; }
    void setSeats(const QList<DormSeatInfo>& seats) { seats_ = seats; }

private:
    int groupId_ = 0;
    int dormId_ = 0;
    std::string name_;
    bool print_ = false;
    QList<DormSeatInfo> seats_;
};

class Dorm_DataDriver : public WebDataDriver, public MMSCMibSingleton<Dorm_DataDriver> {
public:
    using MMSCMibSingleton<Dorm_DataDriver>::instance;
    Dorm_DataDriver();  // tests make their own; the program uses instance()

    // Dormitories of every group of the group model, replacing the list.
    bool refreshDorms();
    void listSeats(DormListInfo& dorm);
    bool refreshRemainPaper();
    int remainPaperNum() const { return remainPaper_.load(); }

    void getDorms(QList<DormListInfo>& out) const;
    void findDorm(DormListInfo& dorm) const;
    void setDorms(const QList<DormListInfo>& dorms);
    void reset();
    bool isBusy() const { return gate_.busy(); }

    QString postWithLoginToken(const QString& path, const QString& body);

private:
    mutable QMutex dormsMutex_;
    QList<DormListInfo> dorms_;
    RefreshGate gate_;
    std::atomic<int> remainPaper_{0};
};
