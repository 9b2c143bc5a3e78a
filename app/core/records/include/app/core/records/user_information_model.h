#pragma once

// The account and peer record: the signed-in account, each friend and group
// member, and each client met on the LAN. Texts are GBK bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

class UserInformation_Model {
public:
    UserInformation_Model();

    // Peers that write this version or later carry the WLAN address.
    static constexpr std::int32_t kWlanIpVersion = 333600;

    std::int32_t classVersion() const { return classVersion_; }
    std::int32_t recordVersion() const { return recordVersion_; }

    void setOnline(std::int32_t v) { online_ = v; }
    std::int32_t isOnline() const { return online_; }
    void setFriendState(std::int32_t v) { friendState_ = v; }
    std::int32_t friendState() const { return friendState_; }
    void setLoginState(std::int32_t v) { loginState_ = v; }
    std::int32_t loginState() const { return loginState_; }
    void setAutoLogin(bool v) { autoLogin_ = v; }
    bool isAutoLogin() const { return autoLogin_; }
    void setEmail(std::string v) { email_ = std::move(v); }
    std::string email() const { return email_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    std::string password() const { return password_; }
    void setMobile(std::string v) { mobile_ = std::move(v); }
    std::string mobile() const { return mobile_; }
    void setNick(std::string v) { nick_ = std::move(v); }
    std::string nick() const { return nick_; }
    void setDepartment(std::string v) { department_ = std::move(v); }
    std::string department() const { return department_; }
    void setHeadImage(std::string v) { headImage_ = std::move(v); }
    std::string headImage() const { return headImage_; }
    void setLanIp(std::string v) { lanIp_ = std::move(v); }
    std::string lanIp() const { return lanIp_; }
    void setMac(std::string v) { mac_ = std::move(v); }
    std::string mac() const { return mac_; }
    void setLocalIdentifier(std::string v) { localIdentifier_ = std::move(v); }
    std::string localIdentifier() const { return localIdentifier_; }
    void setWlanIp(std::string v) { wlanIp_ = std::move(v); }
    std::string wlanIp() const { return wlanIp_; }
    void setExtraInfo(std::string v) { extraInfo_ = std::move(v); }
    std::string extraInfo() const { return extraInfo_; }
    void setUid(std::string v) { uid_ = std::move(v); }
    std::string uid() const { return uid_; }

    // The machine part of the MAC text, the same for every login of one
    // machine and account.
    std::string machineId() const;

    // One row of a group-member or friend reply, cut at ",": e-mail, MAC
    // text (online when it is not empty), nick, head image, department,
    // mobile, LAN address, Internet address, further text, user id. Missing
    // fields leave their texts empty.
    void setFromMemberFields(std::vector<std::string> fields);

    // A copy to be written for another machine: the password stays here.
    UserInformation_Model forPeer() const;

    // Fills the record from the message service's user information for its
    // e-mail; false when the service could not be asked. What the reply
    // gave stays in the record either way. Defined with the network
    // identity, which links the service facade.
    bool fetchFromService();

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

private:
    template <class Archive>
    void serializeFields(Archive& ar);

    std::int32_t classVersion_;
    std::int32_t recordVersion_;
    std::int32_t online_ = 0;
    std::int32_t friendState_ = 2;
    std::int32_t loginState_ = 3;
    bool autoLogin_ = false;
    std::string email_;
    std::string password_;
    std::string mobile_;
    std::string nick_;
    std::string department_;
    std::string headImage_;
    std::string lanIp_;
    std::string mac_;
    std::string localIdentifier_;
    std::string wlanIp_;
    std::string extraInfo_;
    std::string uid_;
};
