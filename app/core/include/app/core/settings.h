#pragma once

#include <QString>

#include <memory>
#include <string>
#include <utility>

class LocalStore_DataDriver;

// The user settings, the program version and the paths of the data folder's
// log files. Built on the stack it only gives defaults and paths; load() and
// save() go to the user-settings table of the local store. Narrow texts are
// GBK.
class DV_Stting {
public:
    DV_Stting();
    ~DV_Stting();
    DV_Stting(const DV_Stting&) = delete;
    DV_Stting& operator=(const DV_Stting&) = delete;

    // The store is the process's own unless one is given (tests).
    void load(LocalStore_DataDriver* store = nullptr);
    void save(LocalStore_DataDriver* store = nullptr);
    void writeIpMacFile();
    std::string readIpMacFile();

    bool isAutoLogin() const { return autoLogin; }
    void setAutoLogin(bool on) { autoLogin = on; }
    std::string lastEmail() const { return fromBuffer(emailBuffer_.get()); }
    void setLastEmail(const std::string& text) { toBuffer(emailBuffer_.get(), text); }
    std::string lastPassword() const { return fromBuffer(passwordBuffer_.get()); }
    void setLastPassword(const std::string& text) { toBuffer(passwordBuffer_.get(), text); }
    bool isAutoAddFriend() const { return autoAddFriend; }
    void setAutoAddFriend(bool on) { autoAddFriend = on; }
    std::string ipMac() const { return fromBuffer(ipMacBuffer_.get()); }
    void setIpMac(const std::string& text) { toBuffer(ipMacBuffer_.get(), text); }
    std::string osName() const { return fromBuffer(osNameBuffer_.get()); }
    void setOsName(const std::string& text) { toBuffer(osNameBuffer_.get(), text); }
    int osBits() const { return osBitsValue; }
    void setOsBits(int bits) { osBitsValue = bits; }
    bool isAutoStart() const { return autoStart; }
    void setAutoStart(bool on) { autoStart = on; }
    // The profile text of the user-information reply: kept in memory only,
    // never saved.
    std::string profileText() const { return profileText_; }
    void setProfileText(std::string text) { profileText_ = std::move(text); }

    static constexpr int kBufferBytes = 1025;

    bool autoLogin = false;
    bool autoAddFriend = false;
    int osBitsValue = 32;
    bool autoStart = false;
    int lanMemberNumber = 1;
    // Copies of the buffers made while loading.
    std::string emailText, passwordText, ipMacText, osNameText;
    std::string downloadFolder;
    bool firstStart = true;
    bool showHelp = true;
    bool firstPrint = true;
    bool firstWarehouse = true;
    int printerLocationId = 0;
    int printerServiceLocationId = 0;
    std::string printerServiceDriverName;
    int versionNumber;
    QString versionText;
    QString logFolder;        // no trailing "/"
    QString logFile;
    QString errorLog;
    QString fatalErrorLog;
    QString headImageFolder;  // with trailing "/"
    QString printerListLog;
    QString pipelineListLog;
    QString softLogFile;
    QString oldSettingsName;
    QString ipMacFileName;    // relative to the data folder

private:
    static std::string fromBuffer(const char* buffer);
    static void toBuffer(char* buffer, const std::string& text);

    std::unique_ptr<char[]> emailBuffer_, passwordBuffer_, ipMacBuffer_, osNameBuffer_;
    std::string profileText_;
};
