/*
 * Keeps one process-wide set of account callbacks and forwards calls to it. Each call copies the
 * set under the mutex and runs the callback after the lock is released, so a callback may call
 * back into these functions without deadlock. A callback that is not set yields empty text or
 * false.
 */
#include "app/data/account_services.h"

#include "app/core/tools/text_functions.h"

#include <mutex>

namespace account {

namespace {

std::mutex g_mutex;
Services g_services;

Services current() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_services;
}

}  // namespace

void install(Services services) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_services = std::move(services);
}

std::string userId() {
    const Services s = current();
    return s.userId ? s.userId() : std::string();
}

std::string mac() {
    const Services s = current();
    return s.mac ? s.mac() : std::string();
}

std::string machineId() { return extractBarField(mac()); }

bool groupsOf(const std::string& user, std::string& reply, int& length) {
    const Services s = current();
    // Cleared first, so that without a callback no old reply remains; length alone decides the
    // result.
    reply.clear();
    length = 0;
    if (s.groupsOf) s.groupsOf(user, reply, length);
    return length > 0;
}

bool membersOf(int groupId, std::string& reply, int& length) {
    const Services s = current();
    reply.clear();
    length = 0;
    if (s.membersOf) s.membersOf(groupId, reply, length);
    return length > 0;
}

void notify(const std::string& email, const std::string& macText, const std::string& notice) {
    const Services s = current();
    if (s.notify) s.notify(email, macText, notice);
}

}  // namespace account
