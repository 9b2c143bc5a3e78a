/*
 * Keeps the program's settings and moves them between the members and the key/value store, with
 * the IP and MAC text also kept in a JSON file of its own. load fills the members from the store,
 * first saving the present values when the store is empty, and falls back to a default download
 * folder when the stored one is gone. save writes the same keys, so a new setting must be added to
 * both. Setting texts are local-encoded in memory and become QString for the store.
 */
#include "app/core/settings.h"

#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <json/json.h>

#include <cstring>
#include <sstream>

namespace {

using Map = QMap<QString, QString>;

// The fallback serves only a missing key: IOS_W stored as "abc" gives 0, not 32.
int readInt(const Map& m, const char* key, const QString& fallback) {
    return m.value(QLatin1String(key), fallback).toInt();  // not a number: 0
}

// Any number but 0 is true; the word "true" is not a number and so gives false.
bool readFlag(const Map& m, const char* key, const QString& fallback) { return readInt(m, key, fallback) != 0; }

std::string readText(const Map& m, const char* key, const QString& fallback) {
    return toLocal(m.value(QLatin1String(key), fallback));
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// The drive-letter rule of the Windows build has no meaning here: received
// files go to a folder in the home folder.
std::string defaultDownloadFolder() { return toLocal(QDir::homePath() + QStringLiteral("/DVDownloads")); }

LocalStore_DataDriver* storeOf(LocalStore_DataDriver* given) {
    return given ? given : LocalStore_DataDriver::instance();
}

}  // namespace

DV_Stting::DV_Stting()
    : versionNumber(orlane::kProgramVersion),
      versionText(QString::fromLatin1(orlane::kProgramVersionText)),
      emailBuffer_(new char[kBufferBytes]()),
      passwordBuffer_(new char[kBufferBytes]()),
      ipMacBuffer_(new char[kBufferBytes]()),
      osNameBuffer_(new char[kBufferBytes]()) {
    const QString data = userDataDir();
    // Names are appended to the data folder without a separator, so userDataDir() must end in a
    // slash. logFolder comes first because the log paths below are built from it.
    logFolder = data + QStringLiteral("LOG_TEXT");
    logFile = logFolder + QStringLiteral("/log.dv");
    errorLog = logFolder + QStringLiteral("/error.dv");
    fatalErrorLog = logFolder + QStringLiteral("/fatal_error.dv");
    headImageFolder = data + QStringLiteral("HeadImage/");
    printerListLog = logFolder + QStringLiteral("/printerlist.dv");
    pipelineListLog = logFolder + QStringLiteral("/pipelinelist.dv");
    softLogFile = logFolder + QStringLiteral("/soft_log.log");
    oldSettingsName = QStringLiteral("setting.dv");
    ipMacFileName = QStringLiteral("setting.json");
}

DV_Stting::~DV_Stting() = default;

std::string DV_Stting::fromBuffer(const char* buffer) { return std::string(buffer, ::strnlen(buffer, kBufferBytes)); }

// Keeps at most kBufferBytes - 1 bytes so that a terminating zero remains. Clearing the whole
// buffer first removes the rest of a longer earlier text.
void DV_Stting::toBuffer(char* buffer, const std::string& text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kBufferBytes - 1));
    std::memset(buffer, 0, kBufferBytes);
    std::memcpy(buffer, text.data(), n);
}

void DV_Stting::load(LocalStore_DataDriver* given) {
    LocalStore_DataDriver* store = storeOf(given);
    const std::string defaultFolder = defaultDownloadFolder();

    Map m;
    store->readKvSettings(m);
    // An empty store is filled from the present members and read again. If it still gives nothing,
    // load returns with the members unchanged.
    if (m.isEmpty()) {
        save(store);
        store->readKvSettings(m);
    }
    if (m.isEmpty())
        return;

    autoLogin = readFlag(m, "isAutoLogin", "0");
    emailText = readText(m, "s_lasteml", "");
    passwordText = readText(m, "s_lastpassword", "");
    autoAddFriend = readFlag(m, "isAutoAddFriend", "0");

    ipMacText.clear();
    osNameText.clear();
    osBitsValue = 32;
    autoStart = false;
    lanMemberNumber = 0;
    // Set before the read below, which uses it as the fallback for a missing s_filepath.
    downloadFolder = defaultFolder;
    firstStart = true;
    showHelp = true;

    readInt(m, "V_versionNUM", "10000");  // read and not used
    ipMacText = readText(m, "s_ipMac", "");
    osNameText = readText(m, "s_IOS", "");
    osBitsValue = readInt(m, "IOS_W", "32");
    autoStart = readFlag(m, "isAutoStart", "0");
    lanMemberNumber = readInt(m, "LANmemberNumber", "0");
    downloadFolder = readText(m, "s_filepath", fromLocal(downloadFolder));
    firstStart = readFlag(m, "isfrist_start", "1");
    showHelp = readFlag(m, "showhelp", "1");
    firstPrint = readFlag(m, "isfrist_print", "1");
    firstWarehouse = readFlag(m, "isfrist_int_warehouse", "1");
    printerLocationId = readInt(m, "printer_dorm_id", "0");
    printerServiceLocationId = readInt(m, "printer_service_dorm_id", "0");
    printerServiceDriverName = readText(m, "printer_service_drive_name", fromLocal(printerServiceDriverName));

    if (downloadFolder.empty() || !QFileInfo(fromLocal(downloadFolder)).isDir()) {
        downloadFolder = defaultFolder;
        const QString folder = fromLocal(downloadFolder);
        // mkdir makes one level only, which is enough because the parent is the home folder. The
        // replaced folder reaches the store with the next save.
        if (!QFileInfo(folder).isDir())
            QDir().mkdir(folder);
    }

    // save reads these four back through getters, so the loaded texts are handed to the matching
    // setters.
    setLastEmail(emailText);
    setLastPassword(passwordText);
    setIpMac(ipMacText);
    setOsName(osNameText);
}

void DV_Stting::save(LocalStore_DataDriver* given) {
    Map m;
    m.insert(QStringLiteral("V_versionNUM"), QString::number(versionNumber));
    m.insert(QStringLiteral("isAutoLogin"), flag(autoLogin));
    m.insert(QStringLiteral("s_lasteml"), fromLocal(lastEmail()));
    m.insert(QStringLiteral("s_lastpassword"), fromLocal(lastPassword()));
    m.insert(QStringLiteral("isAutoAddFriend"), flag(autoAddFriend));
    m.insert(QStringLiteral("s_ipMac"), fromLocal(ipMac()));
    m.insert(QStringLiteral("s_IOS"), fromLocal(osName()));
    m.insert(QStringLiteral("IOS_W"), QString::number(osBitsValue));
    m.insert(QStringLiteral("isAutoStart"), flag(autoStart));
    m.insert(QStringLiteral("LANmemberNumber"), QString::number(lanMemberNumber));
    m.insert(QStringLiteral("s_filepath"), fromLocal(downloadFolder));
    m.insert(QStringLiteral("isfrist_start"), flag(firstStart));
    m.insert(QStringLiteral("showhelp"), flag(showHelp));
    m.insert(QStringLiteral("isfrist_print"), flag(firstPrint));
    m.insert(QStringLiteral("isfrist_int_warehouse"), flag(firstWarehouse));
    m.insert(QStringLiteral("printer_dorm_id"), QString::number(printerLocationId));
    m.insert(QStringLiteral("printer_service_dorm_id"), QString::number(printerServiceLocationId));
    m.insert(QStringLiteral("printer_service_drive_name"), fromLocal(printerServiceDriverName));
    storeOf(given)->writeKvSettings(m);
}

void DV_Stting::writeIpMacFile() {
    const QString path = userDataDir() + ipMacFileName;
    // With the old file gone, open creates a new one instead of emptying one that keeps its old
    // permissions.
    if (QFile::exists(path))
        QFile::remove(path);
    Json::Value entry(Json::objectValue);
    entry["ipMAC"] = localToUtf8(ipMac());
    Json::Value list(Json::arrayValue);
    list.append(entry);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    // Converted only after the JSON is complete: a GBK character may have 0x5C, the backslash, as
    // its second byte, and the JSON writer would escape it.
    const std::string styled = utf8ToLocal(Json::writeString(builder, list) + "\n");
    makePrivateFolder(userDataDir());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        makePrivateFile(file);
        file.write(styled.data(), static_cast<qint64>(styled.size()));
    }
}

std::string DV_Stting::readIpMacFile() {
    const QString path = userDataDir() + ipMacFileName;
    // On first use the file is made from the present ipMac(), which is then read back.
    if (!QFile::exists(path))
        writeIpMacFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(localToUtf8(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    // The order matters: the size is checked before root[0], and isObject() before the key, since
    // indexing a non-object by name throws. Each failed check gives an empty text, as does a file
    // that will not open.
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isArray() || root.size() < 1 ||
        !root[0].isObject() || !root[0]["ipMAC"].isString())
        return std::string();
    return utf8ToLocal(root[0]["ipMAC"].asString());
}
