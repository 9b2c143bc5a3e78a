/*
 * Supplies the web addresses, keys and limits the program works with, each from a stored setting
 * with a built-in value behind it. A getter passes its key and built-in text to readSetting, which
 * asks the reader held in g_reader, normally the local store's table. Nothing is cached here, so
 * each call asks the reader again. The base address differs: an endpoint override, when present,
 * wins over both, and the promotion pages are built on the result.
 */
#include "app/data/webaddress.h"

#include "app/core/localstore.h"
#include "platform/endpoints.h"

#include <QMap>

#include <atomic>

namespace webaddr {

const char* const kBuiltInBaseAddress = "https://www.orlane.net/";
const char* const kBuiltInSecondSite = "http://bbs.orlane.net/";
const char* const kBuiltInArchivePassword = "Kv.mbt.804";
const char* const kBuiltInReportKey = "Dv@305";
const char* const kBuiltInCrashReportCode = "730512";
const char* const kBuiltInMaxReplyBytes = "67108864";

const char* const kBaseAddressKey = "web_base_address";
const char* const kSecondSiteKey = "web_second_site";
const char* const kArchivePasswordKey = "archive_password";
const char* const kReportKeyKey = "report_key";
const char* const kCrashReportCodeKey = "crash_report_code";
const char* const kMaxReplyBytesKey = "web_reply_max_bytes";

namespace {

// The user-settings table of the local store.
QString storeReader(const char* key, const QString& builtIn) {
    QMap<QString, QString> values;
    // An unreadable table and a missing key both give the built-in value, so callers cannot tell
    // the two apart.
    if (!LocalStore_DataDriver::instance()->readKvSettings(values)) return builtIn;
    const auto it = values.constFind(QString::fromLatin1(key));
    return it == values.constEnd() ? builtIn : *it;
}

std::atomic<SettingReader> g_reader{storeReader};

QString readSetting(const char* key, const char* builtIn) {
    SettingReader r = g_reader.load();
    const QString def = QString::fromUtf8(builtIn);
    if (!r) return def;
    QString v = r(key, def);
    // An empty stored value counts as unset, so a setting cannot be blanked out through the store.
    return v.isEmpty() ? def : v;
}
}  // namespace

// Null puts the local store's reader back.
void setSettingReader(SettingReader reader) { g_reader.store(reader ? reader : storeReader); }

QString baseAddress() {
    const std::string over = orlane::endpoints::webBaseOverride();
    QString base = over.empty() ? readSetting(kBaseAddressKey, kBuiltInBaseAddress) : QString::fromStdString(over);
    // Callers append paths without a leading slash; lacking this one, "ad/taobao" would run into
    // the host name.
    if (!base.endsWith('/')) base += '/';
    return base;
}

QString secondSiteAddress() { return readSetting(kSecondSiteKey, kBuiltInSecondSite); }
QString archivePassword() { return readSetting(kArchivePasswordKey, kBuiltInArchivePassword); }
QString reportKey() { return readSetting(kReportKeyKey, kBuiltInReportKey); }
QString crashReportCode() { return readSetting(kCrashReportCodeKey, kBuiltInCrashReportCode); }

qint64 maxReplyBytes() {
    bool ok = false;
    const qint64 n = readSetting(kMaxReplyBytesKey, kBuiltInMaxReplyBytes).trimmed().toLongLong(&ok);
    // Text such as "abc", "0" or "-5" falls back to 67108864 (64 MiB), so the limit is always
    // positive.
    return ok && n > 0 ? n : QByteArray(kBuiltInMaxReplyBytes).toLongLong();
}

const char* const kBuiltInSupportContact = "www.orlane.net 的在线客服";
const char* const kSupportContactKey = "support_contact";
QString supportContact() { return readSetting(kSupportContactKey, kBuiltInSupportContact); }

QString promotionPage1() { return baseAddress() + "ad/taobao"; }
QString promotionPage2() { return baseAddress() + "ad/taobao/tejia"; }
QString promotionPage3() { return baseAddress() + "ad/taobao/1111"; }

}  // namespace webaddr
