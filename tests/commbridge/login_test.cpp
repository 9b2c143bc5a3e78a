// Choosing the machine code and mapping the two login steps onto the
// login result.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/login.h"
#include "stub_control.h"

namespace {

// The text in front of the e-mail part of a code. The tests build their expected codes as this
// text, then the address with '@' and '.' taken out, then one closing character.
const std::string kLocal = "@C++7|0123456789ABCDEF";
const std::string kStem = kLocal + "userexamplecom";  // from "user@example.com"

// One row of the table: the online list goes in as "1#entry#entry#", and the code chosen plus the
// count of other entries of the same kind come out.
struct CodeCase {
    const char* label;
    std::string list;
    std::string localIdentifier;
    std::string email;
    std::string expectedCode;
    int expectedCount;
};

// GoogleTest finds this overload through the argument's type and prints the label when a row
// fails, instead of the raw bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.label; }

class MachineCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(MachineCodeTest, ChoosesCodeAndCountsSameKind) {
    const CodeCase& c = GetParam();
    // Starts at 0, so a row expecting 0 passes whether the count is written as 0 or left alone;
    // the rows expecting 1 prove that it is written.
    int count = 0;
    EXPECT_EQ(commbridge::buildMachineCode(c.list, c.localIdentifier, c.email, count),
              c.expectedCode);
    EXPECT_EQ(count, c.expectedCount);
}

// An entry that shares the address part but is not counted as the same kind. It still occupies its
// closing letter, which the rows below use to push the choice onwards.
const std::string kOtherKind = "@C++9|FFFF?userexamplecom";

// The closing character is 0 when nothing follows the list's "1#", otherwise the first free letter
// from A, unless the list already holds this machine's own code. In letter_walk_restarts the
// entries end in B, then A: A is free against the first but taken by the second, and B must then
// be checked against the first again, which gives C. A single pass would settle on B, already in
// use. An entry counts only once a '#' closes it, so the trailing Z is passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, MachineCodeTest,
    ::testing::Values(
        CodeCase{"nobody_online", "1#", kLocal, "user@example.com", kStem + "0", 0},
        CodeCase{"empty_list", "", kLocal, "user@example.com", kStem + "0", 0},
        CodeCase{"own_old_code_kept", "1#" + kStem + "B#", kLocal, "user@example.com",
                 kStem + "B", 0},
        CodeCase{"other_same_kind_counted", "1#@C++8|AAAAuserexamplecomA#", kLocal,
                 "user@example.com", kStem + "B", 1},
        CodeCase{"other_kind_not_counted", "1#" + kOtherKind + "C#", kLocal, "user@example.com",
                 kStem + "A", 0},
        CodeCase{"other_kind_ending_A_moves_letter", "1#" + kOtherKind + "A#", kLocal,
                 "user@example.com", kStem + "B", 0},
        CodeCase{"letter_walk_restarts", "1#" + kOtherKind + "B#" + kOtherKind + "A#", kLocal,
                 "user@example.com", kStem + "C", 0},
        CodeCase{"comma_cut_before_compare", "1#" + kStem + "D,10.0.0.2,x#", kLocal,
                 "user@example.com", kStem + "D", 0},
        CodeCase{"entries_after_match_still_counted",
                 "1#" + kStem + "A#@C++8|AAAAuserexamplecomB#", kLocal, "user@example.com",
                 kStem + "A", 1},
        CodeCase{"email_without_at_or_dot", "1#", "@C++1|X", "plain", "@C++1|Xplain0", 0},
        CodeCase{"text_after_last_hash_ignored", "1#" + kOtherKind + "A#" + kStem + "Z", kLocal,
                 "user@example.com", kStem + "B", 0},
        CodeCase{"empty_entries_skipped", "1###", kLocal, "user@example.com", kStem + "A", 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct LoginCase {
    const char* label;
    int step1Result;
    std::string step1Reply;  // "reply\nmachine list"
    int step2Result;
    int expected;
    // True when the code must have reached the caller's buffer and the current machine code, which
    // happens before step 2 runs and so holds even where step 2 fails.
    bool codeStored;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.label; }

class LoginResultTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginResultTest, MapsStepsToResult) {
    const LoginCase& c = GetParam();
    StubServiceClient stub;
    // Cleared because the current code outlives a single row; a value left by an earlier row would
    // hide a missing or an unwanted store.
    commbridge::setCurrentMachineCode("");
    stub.script("Client_UserLogin_Integrate_step1", c.step1Reply, c.step1Result);
    stub.script("Client_UserLogin_Integrate_step2", "info", c.step2Result);
    char code[1025];
    // A filler that no code starts with, so that a single look at the first byte tells whether the
    // buffer was written.
    std::memset(code, 'q', sizeof code);
    code[1024] = '\0';
    char info[65536] = {}, friends[65536] = {}, messages[65536] = {}, pending[65536] = {},
         machines[65536] = {};
    EXPECT_EQ(DLL_LOG_in("User@Example.com", "secret", "10.0.0.5", kLocal.c_str(), code, info,
                         friends, messages, pending, machines),
              c.expected);
    const std::string expectedCode = kLocal + "UserExamplecom0";
    if (c.codeStored) {
        EXPECT_STREQ(code, expectedCode.c_str());
        EXPECT_EQ(commbridge::currentMachineCode(), expectedCode);
        EXPECT_EQ(stub.lastArgs("Client_UserLogin_Integrate_step2"),
                  "User@Example.com|" + expectedCode);
    } else {
        EXPECT_EQ(code[0], 'q') << "the caller's code buffer must stay untouched";
        EXPECT_EQ(commbridge::currentMachineCode(), "");
        EXPECT_EQ(stub.calls("Client_UserLogin_Integrate_step2"), 0);
    }
}

// A step 1 result of 2 is judged by its reply: -1, -2 and -4 become 1, 2 and 4, while -3 lets the
// login go on. Step 2 results 2 to 6 come out four higher, as 6 to 10, and 7 still counts as
// success.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginResultTest,
    ::testing::Values(LoginCase{"signed_in", 0, "1#\n1#", 0, 0, true},
                      LoginCase{"refused_no_account", 2, "-1#\n", 0, 1, false},
                      LoginCase{"refused_password", 2, "-2#\n", 0, 2, false},
                      LoginCase{"refused_barred", 2, "-4#\n", 0, 4, false},
                      LoginCase{"refused_other_digit_goes_on", 2, "-3#\n1#", 0, 0, true},
                      LoginCase{"no_service", 1, "", 0, -2, false},
                      LoginCase{"machine_list_failed", 3, "1#", 0, 5, false},
                      LoginCase{"step2_no_service", 0, "1#\n1#", 1, -4, true},
                      LoginCase{"step2_announce", 0, "1#\n1#", 2, 6, true},
                      LoginCase{"step2_register", 0, "1#\n1#", 3, 7, true},
                      LoginCase{"step2_userinfo", 0, "1#\n1#", 4, 8, true},
                      LoginCase{"step2_friends", 0, "1#\n1#", 5, 9, true},
                      LoginCase{"step2_messages", 0, "1#\n1#", 6, 10, true},
                      LoginCase{"step2_pending_is_success", 0, "1#\n1#", 7, 0, true},
                      LoginCase{"same_kind_online", 0,
                                "1#\n1#@C++3|9999UserExamplecomA#", 0, 11, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LoginMissing, StepOneMissingGivesMinusOneBeforeAnything) {
    commbridge::setServiceClientModule(nullptr);
    // A recognisable earlier code, to show that a login that stops this early does not clear it.
    commbridge::setCurrentMachineCode("old");
    char code[1025] = "untouched";
    char b[5][65536] = {};
    EXPECT_EQ(DLL_LOG_in("a@b", "p", "i", "@C++1|X", code, b[0], b[1], b[2], b[3], b[4]), -1);
    EXPECT_STREQ(code, "untouched");
    EXPECT_EQ(commbridge::currentMachineCode(), "old");
}

TEST(LoginMissing, StepTwoMissingGivesMinusThreeAfterStoringTheCode) {
    // This library lacks the step 2 export, so step 1 succeeds and the gap shows only afterwards,
    // when the code is already stored.
    StubServiceClient stub(STUB_SVCCLIENT_NOSTEP2_PATH);
    commbridge::setCurrentMachineCode("");
    stub.script("Client_UserLogin_Integrate_step1", "1#\n1#");
    char code[1025] = {};
    char b[5][65536] = {};
    EXPECT_EQ(DLL_LOG_in("a@b.c", "p", "i", "@C++1|X", code, b[0], b[1], b[2], b[3], b[4]), -3);
    EXPECT_STREQ(code, "@C++1|Xabc0");
    EXPECT_EQ(commbridge::currentMachineCode(), "@C++1|Xabc0");
}

}  // namespace
