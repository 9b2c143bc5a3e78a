#pragma once
// Print authorisation between the members of a print group: my setting
// (whether my printers ask a question, and the question), the requests
// others sent me, my own requests, and the user check of the login.

#include "app/data/refresh_gate.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>

#include <string>

struct MyAuthSetting {
    int auth = -1;
    std::string issue;  // local code page
};

struct AuthRequest {
    int number = 0;  // left 0
    std::string uid;
    std::string email;
    std::string nick;
    std::string answer;
    std::string time;
    int verify = 0;
};

struct MyAuthRequest {
    int number = 0;  // left 0
    std::string puid;
    int verify = 0;
};

struct UserCheckResult {
    std::string email;
    int state = -1;
    int dormId = 0;
};

class Auth_DataDriver : public WebDataDriver, public MMSCMibSingleton<Auth_DataDriver> {
public:
    using MMSCMibSingleton<Auth_DataDriver>::instance;
    Auth_DataDriver();  // tests make their own; the program uses instance()

    void clear();
    bool refreshMySetting();
    bool saveMySetting(const MyAuthSetting& setting);
    bool refreshRequestsToMe();
    bool dealRequest(const AuthRequest& request);
    bool refreshMyRequests();
    bool requestAuthorisation(const std::string& ownerUid, const std::string& answer);
    bool checkUser(UserCheckResult& record);

    MyAuthSetting mySetting() const;
    void setRequestsToMe(const QList<AuthRequest>& list);
    void setMyRequests(const QList<MyAuthRequest>& list);
    void getRequestsToMe(QList<AuthRequest>& out) const;
    void getMyRequests(QList<MyAuthRequest>& out) const;

private:
    QString post(const char* path, const QString& body);

    mutable QMutex settingMutex_;
    MyAuthSetting mySetting_;
    mutable QMutex toMeMutex_;
    QList<AuthRequest> toMe_;
    RefreshGate toMeGate_;
    mutable QMutex mineMutex_;
    QList<MyAuthRequest> mine_;
    RefreshGate mineGate_;
};
