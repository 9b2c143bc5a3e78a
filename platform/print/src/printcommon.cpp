/*
 * Translates between numbered, DevMode-style print settings and the keywords and options of a CUPS
 * queue: paper sources get numbers, display names become queue names, and a DevMode becomes job
 * options plus a list of fields that could not be carried over. The rest is an in-memory print
 * system working on its queues and jobs lists. Its calls that change those lists first look at
 * refuseNext and unreachable and return refused() when either is set, so failures can be played
 * through without a print server.
 */
#include "platform/printsystem.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace platform {

namespace {

// The comparison is exact and case-sensitive. Several keywords share a number (Manual and
// ManualFeed are both 3), so the result alone is not unique within a list; -1 means the keyword
// has no standard number.
int standardSourceNumber(const QString& keyword) {
    static const struct {
        const char* keyword;
        int id;
    } kTrays[] = {{"Upper", 0},         {"OnlyOne", 0},      {"Lower", 1},         {"Middle", 2},
                  {"Manual", 3},        {"ManualFeed", 3},   {"Envelope", 4},      {"EnvelopeManual", 5},
                  {"EnvManual", 5},     {"Auto", 6},         {"AutoSelect", 6},    {"Tractor", 7},
                  {"SmallFormat", 8},   {"LargeFormat", 9},  {"LargeCapacity", 10}, {"Cassette", 11},
                  {"FormSource", 12}};
    for (const auto& t : kTrays)
        if (keyword == QLatin1String(t.keyword)) return t.id;
    return -1;
}

}  // namespace

std::vector<NumberedPaperSource> numberPaperSources(const std::vector<PrintChoice>& choices) {
    std::vector<NumberedPaperSource> out;
    std::vector<int> taken;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        int id = standardSourceNumber(choices[i].keyword);
        // Numbers must stay unique, so an unknown keyword or a second claim on a number falls back
        // to 256 plus its position. With Upper, OnlyOne, Lower the first takes 0, OnlyOne also
        // maps to 0 and becomes 257, and Lower gets 1.
        if (id < 0 || std::find(taken.begin(), taken.end(), id) != taken.end()) id = 256 + int(i);
        taken.push_back(id);
        out.push_back({id, choices[i]});
    }
    return out;
}

// Numbers the list afresh instead of storing the mapping, so an id resolves correctly only against
// the same choices in the same order. An unknown id gives a null string.
QString inputSlotOfSource(const std::vector<PrintChoice>& choices, int id) {
    for (const NumberedPaperSource& s : numberPaperSources(choices))
        if (s.id == id) return s.choice.keyword;
    return QString();
}

QString legalQueueName(const QString& displayName) {
    QByteArray b = displayName.toUtf8();
    for (char& c : b) {
        // Compared as unsigned, because bytes of multi-byte UTF-8 characters may be negative as
        // char and would then pass for control characters.
        const unsigned char ch = static_cast<unsigned char>(c);
        if (ch <= ' ' || ch == 127 || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#' ||
            c == '@')
            c = '_';
    }
    if (b.size() > 127) {
        // b[n] is the first byte to be dropped; while it is a continuation byte the cut would
        // split a character, so it moves back. A three-byte character at 125 to 127 gives n = 125
        // and is dropped whole.
        int n = 127;
        while (n > 0 && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;
        b.truncate(n);
    }
    return b.isEmpty() ? QStringLiteral("netprinter") : QString::fromUtf8(b);
}

DevModeJobOptions jobOptionsForDevMode(const DevMode& d) {
    DevModeJobOptions r;
    auto add = [&r](const char* k, const QString& v) { r.options.emplace_back(QString::fromLatin1(k), v); };
    if (d.orientation() == DevMode::kLandscape) add("orientation-requested", QStringLiteral("4"));
    else if (d.orientation() == DevMode::kPortrait) add("orientation-requested", QStringLiteral("3"));
    // Zero or less means no paper size was chosen, which is not reported. A size without a known
    // name is listed as unhonoured instead of being sent.
    if (d.paperSize() > 0) {
        const std::string name = paperNameFromSize(d.paperSize());
        if (name.empty()) r.unhonoured << QStringLiteral("dmPaperSize");
        else add("media", QString::fromStdString(name));
    }
    if (d.copies() > 1) add("copies", QString::number(d.copies()));
    if (d.color() == DevMode::kMonochrome) add("print-color-mode", QStringLiteral("monochrome"));
    else if (d.color() == DevMode::kColor) add("print-color-mode", QStringLiteral("color"));
    if (d.duplex() == DevMode::kSimplex) add("sides", QStringLiteral("one-sided"));
    else if (d.duplex() == DevMode::kLongEdge) add("sides", QStringLiteral("two-sided-long-edge"));
    else if (d.duplex() == DevMode::kShortEdge) add("sides", QStringLiteral("two-sided-short-edge"));
    if (d.i16(DevMode::kDmCollate) == 1) add("collate", QStringLiteral("true"));
    // Fields a CUPS queue takes no option for: named so the caller can say so.
    const std::pair<std::size_t, const char*> none[] = {
        {DevMode::kDmPaperLength, "dmPaperLength"},   {DevMode::kDmPaperWidth, "dmPaperWidth"},
        {DevMode::kDmScale, "dmScale"},               {DevMode::kDmDefaultSource, "dmDefaultSource"},
        {DevMode::kDmPrintQuality, "dmPrintQuality"}, {DevMode::kDmYResolution, "dmYResolution"},
        {DevMode::kDmTTOption, "dmTTOption"}};
    // Only nonzero fields are reported, so a setting left at zero raises no notice.
    for (const auto& [off, name] : none)
        if (d.i16(off) != 0) r.unhonoured << QString::fromLatin1(name);
    return r;
}

// ---- the fake ----

PrintResult FakePrintSystem::refused() {
    // An unreachable server wins over a planned refusal: status and message are then those of the
    // missing scheduler. refuseNext is cleared either way, so it affects one call only.
    PrintResult r;
    r.ippStatus = refuseNext;
    r.connected = !unreachable;
    if (unreachable) r.ippStatus = 0x0503;  // server-error-service-unavailable, as libcups reports it
    r.message = unreachable ? QStringLiteral("Scheduler is not running") : refuseMessage;
    refuseNext = 0;
    return r;
}

std::vector<PrintDestination> FakePrintSystem::destinations() { return unreachable ? std::vector<PrintDestination>() : queues; }

PrintResult FakePrintSystem::addQueue(const QueueSettings& queue) {
    if (refuseNext || unreachable) return refused();
    PrintDestination d;
    d.name = queue.name;
    d.displayName = queue.info.isEmpty() ? queue.name : queue.info;
    d.deviceUri = queue.deviceUri;
    QFile f(queue.ppdPath);
    if (f.open(QIODevice::ReadOnly)) {
        // Latin-1 maps each byte to one character, so reading cannot fail on a PPD in another
        // encoding; the pattern and the keyword are plain ASCII.
        const QString text = QString::fromLatin1(f.readAll());
        const auto m = QRegularExpression(QStringLiteral("^\\*NickName:\\s*\"([^\"]*)\""),
                                          QRegularExpression::MultilineOption).match(text);
        d.makeAndModel = m.captured(1);
        d.colour = text.contains(QLatin1String("*ColorDevice: True")) ? 2 : 1;
    }
    // Adding a queue whose name differs only in case replaces the existing entry and keeps its
    // default flag, so an update does not change which printer is the default.
    for (auto& q : queues)
        if (q.name.compare(d.name, Qt::CaseInsensitive) == 0) {
            d.isDefault = q.isDefault;
            q = d;
            return PrintResult{true, 0, true, QString()};
        }
    queues.push_back(d);
    return PrintResult{true, 0, true, QString()};
}

PrintResult FakePrintSystem::removeQueue(const QString& name) {
    if (refuseNext || unreachable) return refused();
    for (auto it = queues.begin(); it != queues.end(); ++it)
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            // erase invalidates the iterator, so the loop has to be left here.
            queues.erase(it);
            return PrintResult{true, 0, true, QString()};
        }
    return PrintResult{false, 0x0406, true, QStringLiteral("The printer or class does not exist.")};
}

PrintResult FakePrintSystem::setUserDefault(const QString& name) {
    if (refuseNext || unreachable) return refused();
    bool found = false;
    // Runs through the whole list without stopping at the match, so the previous default loses its
    // flag in the same pass.
    for (auto& q : queues) {
        q.isDefault = q.name == name;
        found = found || q.isDefault;
    }
    return PrintResult{found, found ? 0 : 0x0406, true, QString()};
}

PrintResult FakePrintSystem::submitJob(const QString& queue, const QStringList& files, const QString& title,
                                       const std::vector<std::pair<QString, QString>>& options, int* jobId) {
    if (refuseNext || unreachable) return refused();
    jobs.push_back(Job{queue, title, files, options});
    // Job ids are the list's size after the push: the first job is 1. jobId may be null.
    if (jobId) *jobId = static_cast<int>(jobs.size());
    return PrintResult{true, 0, true, QString()};
}

}  // namespace platform
