/*
 * Admits sessions up to a limit and, once it is reached, may evict one from a source that holds
 * more than the newcomer's. admitSession enters the connection in one process-wide table and
 * returns a SessionPlace, whose destruction removes the entry; noteSessionPhase keeps the phase
 * that the choice of victim depends on. An evicted entry stays in the table until its place is
 * destroyed. The table is used under one lock, and the evicted connection is handed to the caller,
 * not closed here.
 */
#include "session_admission.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <map>
#include <mutex>

namespace peers {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    HN_Cont_Objet* connection = nullptr;  // null once the handle may name another connection
    std::string source;
    SessionPhase phase = SessionPhase::Opening;
    Clock::time_point since;  // of its phase
    bool evicted = false;
};

struct Table {
    std::mutex lock;
    std::list<Entry> entries;
};

// Never destroyed: a session may still end while static objects go.
Table& table() {
    static Table* t = new Table;
    return *t;
}

int rank(SessionPhase phase) { return phase == SessionPhase::Opening ? 0 : 1; }

// Under the table's lock.
Entry* chooseVictim(Table& t, const std::string& source) {
    std::map<std::string, int> held;
    for (const Entry& e : t.entries)
        if (!e.evicted) ++held[e.source];
    const int newcomerHolds = held[source];
    Entry* victim = nullptr;
    for (Entry& e : t.entries) {
        // Only a source holding more places than the newcomer's can lose one. If A holds 3, B 2
        // and the newcomer 1, one of A's sessions goes: first one still Opening, then the one
        // longest in its phase.
        if (e.evicted || !e.connection || e.phase == SessionPhase::Busy || held[e.source] <= newcomerHolds) continue;
        if (!victim) {
            victim = &e;
            continue;
        }
        const int holds = held[e.source];
        const int victimHolds = held[victim->source];
        if (holds != victimHolds) {
            if (holds > victimHolds) victim = &e;
        } else if (rank(e.phase) != rank(victim->phase)) {
            if (rank(e.phase) < rank(victim->phase)) victim = &e;
        } else if (e.since < victim->since) {
            victim = &e;
        }
    }
    return victim;
}

}  // namespace

class SessionPlace {
public:
    explicit SessionPlace(std::list<Entry>::iterator entry) : entry_(entry) {}
    ~SessionPlace() {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.lock);
        // List iterators stay valid while other entries come and go, so entry_ still names this
        // session's own entry.
        t.entries.erase(entry_);
    }
    SessionPlace(const SessionPlace&) = delete;
    SessionPlace& operator=(const SessionPlace&) = delete;

private:
    std::list<Entry>::iterator entry_;
};

SessionAdmission admitSession(HN_Cont_Objet* connection, const std::string& source, int limit) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    int live = 0;
    for (Entry& e : t.entries) {
        // A handle given out again: the session that had it has closed it.
        if (e.connection == connection) e.connection = nullptr;
        if (!e.evicted) ++live;
    }
    const int ending = static_cast<int>(t.entries.size()) - live;
    SessionAdmission admission;
    if (live >= limit) {
        // Evicted sessions that are still ending may add up to an eighth of the limit, at least
        // one: 5 for a limit of 40, 1 for a limit of 4. At that point the newcomer is refused with
        // an empty place.
        if (ending >= std::max(1, limit / 8)) return admission;
        Entry* victim = chooseVictim(t, source);
        if (!victim) return admission;
        victim->evicted = true;
        admission.evicted = victim->connection;
    }
    t.entries.push_back({connection, source, SessionPhase::Opening, Clock::now(), false});
    admission.place = std::make_shared<SessionPlace>(std::prev(t.entries.end()));
    return admission;
}

void noteSessionPhase(HN_Cont_Objet* connection, SessionPhase phase) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    for (Entry& e : t.entries) {
        if (e.connection != connection) continue;
        e.phase = phase;
        e.since = Clock::now();
        return;
    }
}

int runningSessions() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    // Evicted sessions count until they end.
    return static_cast<int>(t.entries.size());
}

}  // namespace peers
