// The request queue's rows as the program registers them, against the
// stand-in web service: what each row asks of the service, whether it is
// answered, and the notices that go out whatever the outcome.

#include "app/data/alldatadrivermanager.h"
#include "app/data/datajobs.h"
#include "app/data/follow_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "model_fixture.h"
#include "wait_until.h"

#include <set>

// Each row goes through a real queue filled by registerDataJobs(): its replies are scripted, its
// id is requested with its arguments, and once the queue is idle the answer signal, the paths
// asked and the notices sent are compared. The three are checked apart because they do not follow
// from one another: a status of 3 is answered for id 70 but not for id 71.
TEST_F(ModelTest, QueueRowsRunTheirModelsAndAnswerByTheirRule) {
    struct Case {
        const char* name;
        int id;
        DataDriverArgs args;
        std::vector<std::pair<std::string, std::string>> replies;  // path, JSON
        bool answered;
        // A set ignores order and repeats, so a job may ask one path several times without failing
        // its row.
        std::set<std::string> asked;  // paths the service saw
        std::vector<Notice> notices;
    } cases[] = {
        {"join without an e-mail", 11, {{"email", ""}}, {}, false, {}, {}},
        {"join", 11, {{"email", "op@x.cn"}}, {{"/group/guser/", R"({"status":1})"}}, true,
         {"/group/guser/", "/group/dorm_list/"}, {}},
        {"leave refused", 12, {{"_gid", "7"}}, {{"/group/guser/", R"({"status":0})"}}, false, {"/group/guser/"}, {}},
        {"search without a word", 60, {{"key_word", ""}}, {}, false, {}, {}},
        {"white-list add refused is still answered", 70, {{"email", "w@x.cn"}}, {{"/white", R"({"status":3})"}},
         true, {"/white"}, {}},
        {"white-list removal refused", 71, {{"id", "5"}}, {{"/white/5", R"({"status":3})"}}, false, {"/white/5"}, {}},
        {"follow without an e-mail", 74, {}, {}, false, {}, {}},
        {"unfollow of a printer not followed", 75, {{"_pid", "9"}}, {}, false, {}, {}},
        {"refresh follows: always answered", 76, {}, {}, true, {"/follow/printer", "/user/printer_wlan"}, {}},
        {"share refused: followers still told", 80, {{"code", "HP"}},
         {{"/user/printer_deal/", R"({"status":0})"},
          {"//follow/login_follower_list", R"([{"email":"f@x.cn","mac":"FM1"}])"}},
         false, {"/user/printer_deal/", "//follow/login_follower_list"}, {{"f@x.cn", "FM1", "PERSON_PRINTER,10"}}},
        {"unshare taken", 81, {{"code", "HP"}},
         {{"/user/printer_del/", R"({"status":1})"},
          {"//follow/login_follower_list", R"([{"email":"f@x.cn","mac":"FM1"}])"}},
         true, {"/user/printer_del/", "/user/printer", "//follow/login_follower_list"},
         {{"f@x.cn", "FM1", "PERSON_PRINTER,20"}}},
        {"group printers", 20, {}, {{"/group/list_print/", R"({"status":1})"}}, true, {"/group/list_print/"}, {}},
        {"group printers refused", 20, {}, {{"/group/list_print/", R"({"status":0})"}}, false,
         {"/group/list_print/"}, {}},
        {"requests to me", 40, {}, {{"/group/list_auth/", R"({"status":1})"}}, true, {"/group/list_auth/"}, {}},
        {"dormitories refused", 50, {}, {{"/group/dorm_list/", R"({"status":0})"}}, false, {"/group/dorm_list/"}, {}},
        {"dormitories of the server page refused", 51, {}, {{"/group/dorm_list/", R"({"status":0})"}}, false,
         {"/group/dorm_list/"}, {}},
        {"remaining paper", 52, {}, {{"/user/print_remain/", R"({"status":1,"num":42})"}}, true,
         {"/user/print_remain/"}, {}},
        {"remaining paper refused", 52, {}, {{"/user/print_remain/", R"({"status":0,"num":1})"}}, false,
         {"/user/print_remain/"}, {}},
        {"30 runs nothing", 30, {}, {}, false, {}, {}},
        {"unknown id", 77, {}, {}, false, {}, {}},
    };
    setGroups({7});  // the service does not answer the group refresh: the cache stays
    AllDataDriverManager queue;
    registerDataJobs(queue);
    std::vector<int> answers;
    QObject::connect(&queue, &AllDataDriverManager::signal_data_refreshed_answer_to_ui,
                     [&](int id) { answers.push_back(id); });
    for (const Case& c : cases) {
        // The requests, notices and answers seen so far are dropped, so that a row is judged by
        // its own traffic.
        web.clear();
        msg.notices.clear();
        answers.clear();
        for (const auto& r : c.replies) web.script(r.first, standin::WebReply::json(r.second));
        queue.request(c.id, c.args, false);
        queue.processRequest();
        // The work may go on after processRequest() returns. Going to the next row while the queue
        // is busy would mix the results of two rows, hence the ASSERT.
        ASSERT_TRUE(testutil::waitUntil([&] { return !queue.isBusy(); })) << c.name;
        // The whole vector is compared, so a second answer for the same request fails as well as a
        // missing one.
        EXPECT_EQ(answers, c.answered ? std::vector<int>{c.id} : std::vector<int>{}) << c.name;
        std::set<std::string> asked;
        for (const auto& r : web.records()) asked.insert(r.path);
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(msg.notices, c.notices) << c.name;
    }
}

// The group printers, followed printers and groups are filled first, so the empty lists afterwards
// can only come from stop(). The models are shared instances, reached here through instance(), not
// through the queue.
TEST_F(ModelTest, StoppingTheQueueEmptiesTheModels) {
    AllDataDriverManager queue;
    registerDataJobs(queue);
    PrinterRecord p;
    p.code = "A";
    GroupPrinter_DataDriver::instance()->setGroupPrinters({p});
    PrinterInfo_Model f;
    f.id = 3;
    Follow_DataDriver::instance()->setFollowedPrinters({f});
    setGroups({7});
    queue.stop();
    QList<PrinterRecord> left;
    GroupPrinter_DataDriver::instance()->copyGroupPrinters(left);
    EXPECT_TRUE(left.isEmpty());
    QList<PrinterInfo_Model> followed;
    Follow_DataDriver::instance()->getFollowedPrinters(followed);
    EXPECT_TRUE(followed.isEmpty());
    std::vector<int> groups;
    Group_DataDriver::instance()->groupIds(groups);
    EXPECT_TRUE(groups.empty());
}
