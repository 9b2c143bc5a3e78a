#pragma once
// What the group, dormitory and authorisation models need of the network
// identity object and of the message service, installed by the owner of the
// network identity object (the data drivers sit below both and include
// neither). Until it is installed the account is empty and every service
// call fails, which the models treat as an unreachable service.

#include <functional>
#include <string>

namespace account {

struct Services {
    // The signed-in user's web-service user id (local code page).
    std::function<std::string()> userId;
    // The MAC text of the signed-in user's record (local code page).
    std::function<std::string()> mac;
    // The message service's groups of a user and members of a group: the
    // reply (UTF-8) and its length, 0 when every try failed.
    std::function<void(const std::string& userId, std::string& reply, int& length)> groupsOf;
    std::function<void(int groupId, std::string& reply, int& length)> membersOf;
    // A peer notice through the message service to a machine of an account.
    std::function<void(const std::string& email, const std::string& macText, const std::string& notice)> notify;
};

void install(Services services);  // an empty Services removes them
std::string userId();
std::string mac();
// This machine's id as its printers carry it: the machine part of the MAC
// text.
std::string machineId();
bool groupsOf(const std::string& userId, std::string& reply, int& length);
bool membersOf(int groupId, std::string& reply, int& length);
void notify(const std::string& email, const std::string& macText, const std::string& notice);

}  // namespace account
