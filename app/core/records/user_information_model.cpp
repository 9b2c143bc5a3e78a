/*
 * Builds, copies and archives account and peer records. setFromMemberFields fills one from a reply
 * row, while saving and loading share one field order in serializeFields.
 */
#include "app/core/records/user_information_model.h"

#include "app/core/version.h"
#include "app/core/textconv.h"
#include "textarchive/textarchive.h"

UserInformation_Model::UserInformation_Model()
    : classVersion_(orlane::kProgramVersion), recordVersion_(orlane::kProgramVersion) {}

std::string UserInformation_Model::machineId() const { return extractBarField(mac_); }

UserInformation_Model UserInformation_Model::forPeer() const {
    UserInformation_Model copy(*this);
    copy.password_.clear();
    return copy;
}

template <class Archive>
void UserInformation_Model::serializeFields(Archive& ar) {
    ar & recordVersion_;
    ar & online_ & loginState_;
    ar & autoLogin_;
    // nick goes before mobile, unlike their declared order.
    ar & email_ & password_ & nick_ & mobile_ & department_ & headImage_ & lanIp_ & mac_ & localIdentifier_;
    // A record of version 333599 ends at the local identifier; reading on would take bytes that
    // belong to whatever follows it.
    if (recordVersion_ >= kWlanIpVersion)
        ar & wlanIp_;
    recordVersion_ = classVersion_;
}

void UserInformation_Model::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void UserInformation_Model::serialize(textarchive::Reader& ar) { serializeFields(ar); }

void UserInformation_Model::setFromMemberFields(std::vector<std::string> f) {
    // Exactly ten entries make the indexes below valid: a row of three gets seven empty texts, and
    // extra fields are dropped.
    f.resize(10);
    setEmail(f[0]);
    setMac(f[1]);
    setOnline(f[1].empty() ? 0 : 1);
    setNick(f[2]);
    setHeadImage(f[3]);
    setDepartment(f[4]);
    setMobile(f[5]);
    setLanIp(f[6]);
    setWlanIp(f[7]);
    setExtraInfo(f[8]);
    setUid(f[9]);
}
