#pragma once
// The web service's address table: the base address and the paths that are
// appended to it as they stand (two begin with "/", so their full address
// holds "//"; some end with "/", some do not — both are part of the path).
//
// The base address, the archive password, the report key and the largest
// reply the service may send are user settings (kv_user_setting) with the
// built-in values below; the base address can also be overridden by
// ORLANE_WEB_BASE for tests and the run script. The built-in base address is
// https: plain http is used only with a loopback address (webreq::send).

#include <QString>

namespace webaddr {

// Built-in values of the three settings.
extern const char* const kBuiltInBaseAddress;
extern const char* const kBuiltInSecondSite;
extern const char* const kBuiltInArchivePassword;
extern const char* const kBuiltInReportKey;
// The six digits that the watchdog's system-information report mixes into
// its digest; the web service holds the same value.
extern const char* const kBuiltInCrashReportCode;
extern const char* const kBuiltInMaxReplyBytes;  // 64 MiB, far above any list the service sends

// Setting keys in kv_user_setting.
extern const char* const kBaseAddressKey;
extern const char* const kSecondSiteKey;
extern const char* const kArchivePasswordKey;
extern const char* const kReportKeyKey;
extern const char* const kCrashReportCodeKey;
extern const char* const kMaxReplyBytesKey;

// Reads a user setting; returns `builtIn` when none is stored. The user-
// settings table of the local store unless another reader is installed
// (nullptr puts the store's back).
using SettingReader = QString (*)(const char* key, const QString& builtIn);
void setSettingReader(SettingReader reader);

QString baseAddress();  // ends with "/"
QString secondSiteAddress();
QString archivePassword();
QString reportKey();
QString crashReportCode();
// Largest reply, in bytes, heads included; a setting that is not a positive
// number gives the built-in value.
qint64 maxReplyBytes();

// How users reach the support group; ends the print sender's hints.
extern const char* const kBuiltInSupportContact;
extern const char* const kSupportContactKey;
QString supportContact();

QString promotionPage1();  // base + "ad/taobao"
QString promotionPage2();  // base + "ad/taobao/tejia"
QString promotionPage3();  // base + "ad/taobao/1111"

// Paths, relative to the base address.
constexpr const char kVersionReport[] = "soft/record/";
constexpr const char kLogin[] = "clogin/";
constexpr const char kUserRemark[] = "group/user_remark/";
constexpr const char kMyQuestion[] = "account/my_issue/";
constexpr const char kAskAuthorisation[] = "group/go_auth/";
constexpr const char kMyRequests[] = "group/my_auth/";
constexpr const char kRequestsToMe[] = "group/list_auth/";
constexpr const char kAnswerRequest[] = "group/deal_auth/";
constexpr const char kGroupPrinters[] = "group/list_print/";
constexpr const char kShareInGroup[] = "group/save_print/";
constexpr const char kUnshareInGroup[] = "group/del_print/";
constexpr const char kJoinGroup[] = "group/add_user/";
constexpr const char kGroupPrintRight[] = "group/print_verify/";
constexpr const char kDormitories[] = "group/dorm_list/";
constexpr const char kSeats[] = "/group/list_seat/";
constexpr const char kUserCheck[] = "user/user_check/";
constexpr const char kRemainingPaper[] = "user/print_remain/";
constexpr const char kPrintRecord[] = "user/print_record/";
constexpr const char kPaymentPage[] = "card/pay/";
constexpr const char kForumTopic1[] = "bbs/tid/11";
constexpr const char kForumTopic2[] = "bbs/tid/40";
constexpr const char kForumTopic3[] = "bbs/tid/55";
constexpr const char kForumTopic4[] = "bbs/tid/73";
constexpr const char kDeliveryMode[] = "user/deliver_mode/";
constexpr const char kCities[] = "area/cityList/";
constexpr const char kCityAncestors[] = "area/cityAncestors/";
constexpr const char kSchools[] = "area/schoolList/";
constexpr const char kFollow[] = "follow";
constexpr const char kFollowList[] = "follow/list";
constexpr const char kFollowedPrinters[] = "follow/printer";
constexpr const char kPrintShop[] = "partner/";
constexpr const char kWhiteList[] = "white";
constexpr const char kWhiteListEntries[] = "white/list";
constexpr const char kOperatorSearch[] = "group/api/printerUser/";
constexpr const char kShareMyPrinter[] = "user/printer_deal/";
constexpr const char kUnshareMyPrinter[] = "user/printer_del/";
constexpr const char kMyPrinters[] = "user/printer";
constexpr const char kPrintRight[] = "user/print_verify/";
constexpr const char kGroupMembership[] = "group/guser/";
constexpr const char kLanPrinters[] = "user/printer_wlan";
constexpr const char kMachinesOfUser[] = "user/mac_list";
constexpr const char kSignedInFollowers[] = "/follow/login_follower_list";

// Print archive: extension and the 7-Zip console program.
constexpr const char kArchiveExtension[] = ".zrn";
constexpr const char kToolFolder[] = "ext_tools/";
constexpr const char kToolProgram[] = "7zr";

// Paths used by single requests and kept beside them.
constexpr const char kSpoolSelect[] = "spool/select/";
constexpr const char kSpoolAdd[] = "spool/add/";
constexpr const char kSpoolUpdate[] = "spool/update/";
constexpr const char kBugLog[] = "soft/bug_log";

// The watchdog's reports.
constexpr const char kUsageReport[] = "soft/utime";
constexpr const char kSystemInfoReport[] = "soft/soft_bug";
constexpr const char kDumpUpload[] = "soft/upload_bug";

}  // namespace webaddr
