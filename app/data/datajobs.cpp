/*
 * Fills the job table of the request queue and the list of steps that empty the models when the
 * queue stops. A job takes its texts from the argument map, calls the data drivers and returns a
 * success flag, which together with its Answer value decides whether the UI is told to refresh.
 * Jobs that change something on the service read the affected lists again after success and before
 * returning, so the answer comes after that reading. Registration has to precede the requests,
 * since an id without a row is reported as failed.
 */
#include "app/data/datajobs.h"

#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/area_datadriver.h"
#include "app/data/auth_datadriver.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/myprinter_datadriver.h"

namespace {

using Answer = AllDataDriverManager::Answer;
using Args = DataDriverArgs;

// A missing key yields an empty text, which the jobs test for before they send anything.
QString arg(const Args& args, const char* key) { return args.value(QString::fromLatin1(key)); }

// Join (an operator's e-mail) or leave (a group id); on success the groups
// and the dormitories are read again.
bool joinOrLeave(const QString& text, bool leave) {
    if (text.isEmpty()) return false;
    if (!Group_DataDriver::instance()->joinOrLeave(text, leave)) return false;
    // The groups come first because refreshDorms() asks for the dormitories of the group ids held
    // at that moment; in the other order it would use the list from before the change. Neither
    // result matters to the return value, as the change itself has succeeded.
    Group_DataDriver::instance()->refreshGroups();
    Dorm_DataDriver::instance()->refreshDorms();
    return true;
}

// The result is true even if a list could not be read, so a follow or unfollow that the service
// accepted is still answered.
bool refreshFollowsAndPrinters() {
    Follow_DataDriver::instance()->refreshFollows();
    Follow_DataDriver::instance()->refreshFollowedPrinters();
    return true;
}

}  // namespace

// setJob() replaces the row of an id, but addResetStep() appends, so a second call on the same
// manager would run each reset step twice.
void registerDataJobs(AllDataDriverManager& q) {
    q.setJob(10, {[](const Args&) { return Group_DataDriver::instance()->refreshGroups(); }, Answer::WhenOk});
    q.setJob(11, {[](const Args& a) { return joinOrLeave(arg(a, "email"), false); }, Answer::WhenOk});
    q.setJob(12, {[](const Args& a) { return joinOrLeave(arg(a, "_gid"), true); }, Answer::WhenOk});
    q.setJob(20, {[](const Args&) { return GroupPrinter_DataDriver::instance()->refreshGroupPrinters(); },
                  Answer::WhenOk});
    q.setJob(40, {[](const Args&) { return Auth_DataDriver::instance()->refreshRequestsToMe(); }, Answer::WhenOk});
    q.setJob(50, {[](const Args&) { return Dorm_DataDriver::instance()->refreshDorms(); }, Answer::WhenOk});
    // Ids 50 and 51 do the same work, yet the manager holds back a request only for a running job
    // of the same id. Both can be under way together, and the gate in refreshDorms() decides
    // whether the second one reads.
    q.setJob(51, {[](const Args&) { return Dorm_DataDriver::instance()->refreshDorms(); }, Answer::WhenOk});
    q.setJob(52, {[](const Args&) { return Dorm_DataDriver::instance()->refreshRemainPaper(); }, Answer::WhenOk});
    q.setJob(60, {[](const Args& a) {
                      const QString word = arg(a, "key_word");
                      // A failed search is answered too, so that the window
                      // says it failed instead of keeping the last results.
                      return !word.isEmpty() && (Area_DataDriver::instance()->searchPrinterUsers(word), true);
                  },
                  Answer::WhenOk});
    q.setJob(70, {[](const Args& a) {
                      const QString email = arg(a, "email");
                      if (!email.isEmpty() && Follow_DataDriver::instance()->addWhite(email))
                          Follow_DataDriver::instance()->refreshWhiteList();
                      // A refused address is answered like an accepted one; addWhite() stores the
                      // service's status and detail for whoever shows the outcome.
                      return true;
                  },
                  Answer::Always});
    q.setJob(71, {[](const Args& a) {
                      const QString id = arg(a, "id");
                      if (id.isEmpty() || !Follow_DataDriver::instance()->deleteWhite(id.toInt())) return false;
                      Follow_DataDriver::instance()->refreshWhiteList();
                      return true;
                  },
                  Answer::WhenOk});
    q.setJob(74, {[](const Args& a) {
                      const QString email = arg(a, "email");
                      // The chain stops at the first failure: an empty address sends nothing, and
                      // a refused follow skips the reading and returns false.
                      return !email.isEmpty() && Follow_DataDriver::instance()->follow(email) &&
                             refreshFollowsAndPrinters();
                  },
                  Answer::WhenOk});
    q.setJob(75, {[](const Args& a) {
                      // This id names a printer, while what gets deleted is the follow of its
                      // owner; unfollowPrinter() finds the one from the other.
                      const QString id = arg(a, "_pid");
                      return !id.isEmpty() && Follow_DataDriver::instance()->unfollowPrinter(id.toInt()) &&
                             refreshFollowsAndPrinters();
                  },
                  Answer::WhenOk});
    q.setJob(76, {[](const Args&) {
                      Follow_DataDriver::instance()->refreshFollowedPrinters();
                      Follow_DataDriver::instance()->refreshLanPrinters();
                      return true;
                  },
                  Answer::Always});
    // The followers hear of the change whether or not the service took it.
    q.setJob(80, {[](const Args& a) {
                      // The flag depends on the change alone, not on the reading of the printers
                      // that follows it.
                      bool ok = false;
                      if (!a.isEmpty() && MyPrinter_DataDriver::instance()->addMyPrinter(a, true)) {
                          MyPrinter_DataDriver::instance()->refreshMyPrinters();
                          ok = true;
                      }
                      Follow_DataDriver::instance()->notifyFollowers("PERSON_PRINTER,10");
                      return ok;
                  },
                  Answer::WhenOk});
    q.setJob(81, {[](const Args& a) {
                      bool ok = false;
                      if (!a.isEmpty() && MyPrinter_DataDriver::instance()->removeMyPrinter(a)) {
                          MyPrinter_DataDriver::instance()->refreshMyPrinters();
                          ok = true;
                      }
                      Follow_DataDriver::instance()->notifyFollowers("PERSON_PRINTER,20");
                      return ok;
                  },
                  Answer::WhenOk});

    // stop() cancels the running jobs before it runs these steps in the order added, so that a
    // cancelled job does not refill a model that was just emptied.
    q.addResetStep([] { Group_DataDriver::instance()->clear(); });
    q.addResetStep([] { Auth_DataDriver::instance()->clear(); });
    q.addResetStep([] { GroupPrinter_DataDriver::instance()->clearGroupPrinters(); });
    q.addResetStep([] { Dorm_DataDriver::instance()->reset(); });
    q.addResetStep([] { MyPrinter_DataDriver::instance()->clear(); });
    q.addResetStep([] { Area_DataDriver::instance()->reset(); });
    q.addResetStep([] { Follow_DataDriver::instance()->clear(); });
}
