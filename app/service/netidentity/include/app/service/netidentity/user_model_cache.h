#pragma once
// A process-wide cache of account records by e-mail: a record is looked up in
// the network object's friend list first, then asked of the message service,
// and kept for later look-ups once found.

#include "app/core/records/user_information_model.h"

#include <map>
#include <mutex>
#include <string>

class ManageNetObj;

class UserModelCache {
public:
    static UserModelCache& instance();

    // True when the record came from the cache, the friend list or the
    // service; `out` then holds it. On a miss `out` has the e-mail set and
    // nothing is cached.
    // `net`: whose friend list is asked first (null: none).
    bool findOrFetch(ManageNetObj* net, const std::string& email, UserInformation_Model& out);

private:
    UserModelCache() = default;

    std::mutex lock_;
    std::map<std::string, UserInformation_Model> records_;
};
