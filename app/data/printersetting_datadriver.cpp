/*
 * Keeps paper settings and paper sources per printer in a LocalStore_DataDriver, and maps paper
 * ids to names. Settings are a JSON array whose first element holds them as text; syncPaperSetting
 * moves them both ways, and the getters read through readSettings, which fills gaps with "0".
 * Paper sources of the selected printer are mirrored in memory under sourcesMutex_. Saving and
 * deleting a source use the current printer's driver name as the store key, so selectPrinter has
 * to come first.
 */
#include "app/data/printersetting_datadriver.h"

#include "app/core/localstore.h"
#include "app/core/textconv.h"
#include "app/data/local_printers.h"

#include <QMutexLocker>
#include <json/value.h>

#include <map>

namespace {

// The position is the paper size id, which kDevicePapers and the stored paper sources refer to, so
// reordering would change what existing ids mean. Device code 9 maps to id 0, "A4"; code 1 maps to
// id 2, "Letter"; code 0 maps to id 30, "Custom".
const char* const kPaperSizeNames[] = {"A4",  "B5",  "Letter", "Legal", "Executive", "A0",  "A1",      "A2",
                                       "A3",  "A5",  "A6",     "A7",    "A8",        "A9",  "B0",      "B1",
                                       "B10", "B2",  "B3",     "B4",    "B6",        "B7",  "B8",      "B9",
                                       "C5E", "Comm10E", "DLE", "Folio", "Ledger",   "Tabloid", "Custom"};
// Here too the position is the id: 0 is "OnlyOne" and 6 is "Auto".
const char* const kPaperSourceNames[] = {"OnlyOne",       "Lower",  "Middle",    "Manual",      "Envelope",
                                         "EnvelopeManual", "Auto",   "Tractor",   "SmallFormat", "LargeFormat",
                                         "LargeCapacity", "Cassette", "FormSource", "MaxPageSource"};
// Windows device-mode paper codes and the paper sizes they stand for.
const int kDevicePapers[][2] = {{0, 30}, {1, 2},  {3, 29}, {4, 28},  {5, 3},   {7, 4},  {8, 8},
                                {9, 0},  {10, 0}, {11, 9}, {12, 19}, {13, 1},  {14, 27}};

// A member as text: numbers and booleans as JSON writes them, anything else
// (absent, null, a structure) empty.
QString memberText(const Json::Value& object, const char* key) {
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    if (!v) return QString();
    if (v->isString()) return QString::fromStdString(v->asString());
    // Lets a setting stored as the number 2 read the same as one stored as "2".
    if (v->isIntegral() || v->isDouble() || v->isBool()) return QString::fromStdString(v->asString());
    return QString();
}

// Text that is not a whole decimal number in int range gives 0: " 210 " gives 210, while "21.5"
// and an empty string give 0.
int decimal(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

const char* const PrinterSetting_DataDriver::kSettingKeys[5] = {"paper_size_state", "paper_size_w", "paper_size_h",
                                                                 "printer_orientation_state", "printer_core_state"};

PrinterSetting_DataDriver::PrinterSetting_DataDriver(LocalStore_DataDriver* store) : store_(store) {
    for (int i = 0; i < int(sizeof kPaperSizeNames / sizeof *kPaperSizeNames); ++i)
        paperSizeNames_.insert(i, QLatin1String(kPaperSizeNames[i]));
    for (int i = 0; i < int(sizeof kPaperSourceNames / sizeof *kPaperSourceNames); ++i)
        paperSourceNames_.insert(i, QLatin1String(kPaperSourceNames[i]));
    for (const auto& pair : kDevicePapers) devicePaperToPaperSize_.insert(pair[0], pair[1]);
}

// The shared instance is looked up at each use, not in the constructor, when no store was passed
// in.
LocalStore_DataDriver* PrinterSetting_DataDriver::store() const {
    return store_ ? store_ : LocalStore_DataDriver::instance();
}

void PrinterSetting_DataDriver::fixedNumbers(int& first, int& second) const {
    first = first_;
    second = second_;
}

// Needs "code" in settings. With read set it copies the stored values into settings, otherwise it
// writes them to the store. False can mean no code, nothing readable, a failed save or a save that
// would change nothing.
bool PrinterSetting_DataDriver::syncPaperSetting(QMap<QString, QString>& settings, bool read) {
    const QString code = settings.value(QStringLiteral("code"));
    if (code.isEmpty()) return false;
    Json::Value stored;
    const bool found = store()->readPrinterSetting(code, stored);
    const bool hasElement = stored.isArray() && stored.size() > 0 && stored[0].isObject();
    // Starting from the stored object keeps any members outside kSettingKeys through a save.
    Json::Value object = hasElement ? stored[0] : Json::Value(Json::objectValue);
    if (read) {
        if (!hasElement) return false;
        for (const char* key : kSettingKeys) settings.insert(QLatin1String(key), memberText(object, key));
        return found;
    }
    // Values are written as text, so a stored number 2 becomes "2" and counts as a change in the
    // comparison below. A key absent from settings is written as an empty string.
    for (const char* key : kSettingKeys)
        object[key] = settings.value(QLatin1String(key)).toStdString();
    // Elements after the first are carried over; a stored value that is not an array is replaced
    // by a new one.
    Json::Value array = stored.isArray() ? stored : Json::Value(Json::arrayValue);
    if (hasElement)
        array[0] = object;
    else if (array.empty())
        array.append(object);
    else
        array[0] = object;
    // Saving what is stored already changes nothing, and the window says
    // so.
    if (found && array == stored) return false;
    return store()->savePrinterSetting(code, array);
}

bool PrinterSetting_DataDriver::readSettings(const QString& code, QMap<QString, QString>& settings) {
    settings.insert(QStringLiteral("code"), code);
    if (!syncPaperSetting(settings, true)) return false;
    // Absent, null and empty values all become "0" here, but only in the caller's map, not in the
    // store.
    for (const char* key : kSettingKeys)
        if (settings.value(QLatin1String(key)).isEmpty()) settings.insert(QLatin1String(key), QStringLiteral("0"));
    return true;
}

void PrinterSetting_DataDriver::getPaperSize(const QString& code, int& width, int& height) {
    QMap<QString, QString> s;
    if (!readSettings(code, s)) return;
    // Width and height count only in state 2. Otherwise the caller's values stay, so they should
    // be set to defaults before the call.
    if (decimal(s.value(QStringLiteral("paper_size_state"))) != 2) return;
    width = decimal(s.value(QStringLiteral("paper_size_w")));
    height = decimal(s.value(QStringLiteral("paper_size_h")));
}

void PrinterSetting_DataDriver::getPaperSizeAndOrientation(const QString& code, int& width, int& height,
                                                           int& orientation) {
    QMap<QString, QString> s;
    if (!readSettings(code, s)) return;
    if (decimal(s.value(QStringLiteral("paper_size_state"))) == 2) {
        width = decimal(s.value(QStringLiteral("paper_size_w")));
        height = decimal(s.value(QStringLiteral("paper_size_h")));
    }
    // Unlike the size, the orientation is handed over in any state once the settings could be
    // read.
    orientation = decimal(s.value(QStringLiteral("printer_orientation_state")));
}

void PrinterSetting_DataDriver::getCoreState(const QString& code, int& coreState) {
    QMap<QString, QString> s;
    if (!readSettings(code, s)) return;
    coreState = decimal(s.value(QStringLiteral("printer_core_state")));
}

// An id outside the table still gets a name: 99 gives "CustomID:99".
QString PrinterSetting_DataDriver::paperNameById(int id) const {
    auto it = paperSizeNames_.constFind(id);
    return it != paperSizeNames_.constEnd() ? *it : QStringLiteral("CustomID:%1").arg(id);
}

QString PrinterSetting_DataDriver::paperSourceNameById(int id) const {
    auto it = paperSourceNames_.constFind(id);
    return it != paperSourceNames_.constEnd() ? *it : QStringLiteral("CustomID:%1").arg(id);
}

int PrinterSetting_DataDriver::paperSizeOfDevicePaper(int deviceCode) const {
    // The fallback is -1 because 0 is a real id, "A4". Code 2, for example, has no entry and gives
    // -1.
    return devicePaperToPaperSize_.value(deviceCode, -1);
}

// Goes in two steps, from device code to paper size id and from there to the stored source: code 9
// looks up the source for size 0. Failure of either step gives -1.
int PrinterSetting_DataDriver::findPaperSource(const QString& code, int deviceCode) {
    const int size = paperSizeOfDevicePaper(deviceCode);
    if (size < 0) return -1;
    int source = -1;
    if (!store()->readPaperSource(code, size, source)) return -1;
    return source;
}

void PrinterSetting_DataDriver::selectPrinter(const PrinterSettingRecord& printer) {
    current_ = printer;
    reloadPaperSources();
}

// The loop runs on after a match, so with several personally shared printers the last one ends up
// in out and selected. Without a match, out and the current printer stay as they were.
void PrinterSetting_DataDriver::selectSharedPrinter(PrinterSettingRecord& out) {
    QList<PrinterSettingRecord> printers;
    localprinters::listWithShareState(printers);
    for (const PrinterSettingRecord& p : printers)
        if (p.shareState() == PrinterSettingRecord::kSharedPersonally) {
            out = p;
            selectPrinter(p);
        }
}

PrinterSettingRecord PrinterSetting_DataDriver::currentPrinter() const { return current_; }

void PrinterSetting_DataDriver::reloadPaperSources() {
    std::map<int, int> stored;
    // The store is read before the lock is taken, so readers of the mirror wait only for the final
    // assignment. The new map replaces the old one whole, leaving no sources of the previously
    // selected printer.
    store()->readPaperSources(fromLocal(current_.driverName()), stored);
    QMap<int, int> fresh;
    for (const auto& pair : stored) fresh.insert(pair.first, pair.second);
    QMutexLocker lock(&sourcesMutex_);
    paperSources_ = fresh;
}

void PrinterSetting_DataDriver::getPaperSources(QMap<int, int>& out) const {
    QMutexLocker lock(&sourcesMutex_);
    out = paperSources_;
}

void PrinterSetting_DataDriver::savePaperSource(int paperSizeId, int paperSourceId) {
    {
        // The inner block ends the lock before the store is called, so getPaperSources does not
        // have to wait for the store.
        QMutexLocker lock(&sourcesMutex_);
        paperSources_.insert(paperSizeId, paperSourceId);
    }
    store()->savePaperSource(fromLocal(current_.driverName()), paperSizeId, paperSourceId);
}

void PrinterSetting_DataDriver::deletePaperSource(int paperSizeId) {
    {
        // Mirror first, store second, with the lock held only for the mirror, as in
        // savePaperSource.
        QMutexLocker lock(&sourcesMutex_);
        paperSources_.remove(paperSizeId);
    }
    store()->deletePaperSource(fromLocal(current_.driverName()), paperSizeId);
}
