/*
 * Appends timestamped records to a log file and applies the port mapper's scaled waits. A text to
 * log goes through olog with a file sink made for that one call, and the sink writes what olog
 * hands back in the record, not the caller's string. No file handle or other state is kept between
 * calls.
 */
#include "netlog.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace natmapper {

namespace {

// "Mon Jul 13 10:20:30 2015" whatever the process's locale.
std::string timeStamp() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return buf;
}

// "dv_net_p---->dv_errorlog,没有打开---2" in GBK.
const char kLogOpenFailed[] =
    "dv_net_p---->dv_errorlog,\xc3\xbb\xd3\xd0\xb4\xf2\xbf\xaa---2";

// "dv_net_p.log"; the line comes redacted from the log.
class NetLogSink : public olog::Sink {
public:
    bool write(const olog::Record& r) override {
        std::FILE* f = std::fopen("LOG_TEXT/dv_net_p.log", "ab");
        // Opening for append creates a missing file but not a missing folder, so without LOG_TEXT
        // the record lands in the current folder.
        if (!f) f = std::fopen("dv_net_p.log", "ab");
        if (!f) {
            olog::writeTo(olog::console(), olog::Level::error, olog::Category::portmap, kLogOpenFailed);
            return false;
        }
        const std::string record = timeStamp() + "\n" + std::string(r.text) + "\n";
        std::fwrite(record.data(), 1, record.size(), f);
        std::fclose(f);
        return true;
    }
};

}  // namespace

bool writeNetLog(const std::string& text) {
    NetLogSink sink;
    return olog::writeTo(sink, olog::Level::info, olog::Category::portmap, text);
}

std::string receivedForLog(const std::string& text) {
    constexpr std::size_t kKeep = 512;
    std::string out = text.substr(0, kKeep);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '.';
    // The count is the full size before the cut, so a 600-byte text ends in ...(600 bytes).
    if (text.size() > kKeep) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

int scaledMs(int ms) {
    const char* env = std::getenv("ORLANE_NATMAPPER_SLEEP_PERCENT");
    if (!env || !*env) return ms;
    char* end = nullptr;
    const long percent = std::strtol(env, &end, 10);
    // Text after the digits or a percentage outside 1 to 100 leaves the wait unscaled; 250 ms at
    // 10 percent becomes 25.
    if (*end || percent < 1 || percent > 100) return ms;
    return static_cast<int>(ms * percent / 100);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(ms))); }

}  // namespace natmapper
