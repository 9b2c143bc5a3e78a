#include "svcclient/errorlog.h"

#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace svcclient {

const char* errorLogFile(int kind) {
    switch (kind) {
    case 1: return "LOG_TEXT/dv_net_err.log";
    case 2: return "LOG_TEXT/u_net_err.log";
    case 3: return "LOG_TEXT/p_net_err.log";
    case 4: return "LOG_TEXT/c_net_err.log";
    case 6: return "LOG_TEXT/Pipe_Msg.log";
    default: return "LOG_TEXT/unusual_err.log";
    }
}

namespace {
// Records from several threads must not interleave within one file.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// The logs name the user's peers and accounts: for the user alone (0600),
// whatever the umask, also a log an older build left readable.
FILE* openLog(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);
    FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

// One of the error log files; the line comes redacted from the log.
class ErrorLogSink : public olog::Sink {
public:
    explicit ErrorLogSink(int kind) : kind_(kind) {}

    bool write(const olog::Record& record) override {
        std::lock_guard<std::mutex> lock(logMutex());
        FILE* f = openLog(errorLogFile(kind_));
        if (!f) f = openLog("all_err_info.log");
        if (!f) {
            olog::writeTo(olog::console(), olog::Level::error, olog::Category::service,
                          "dv_net_p---->all_err_info,错误日志打开失败");
            return false;
        }
        // The C library's fixed 24-character time text, e.g. "Thu Dec 17 00:54:59 2026".
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Written by hand: strftime would follow a locale the host program set.
        static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char stamp[64] = {0};
        std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday % 7],
                      kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      local.tm_year + 1900);
        std::fprintf(f, "%s\n%.*s\n", stamp, static_cast<int>(record.text.size()), record.text.data());
        std::fclose(f);
        return true;
    }

private:
    int kind_;
};
}  // namespace

bool writeErrorLog(int kind, const char* text) {
    ErrorLogSink sink(kind);
    return olog::writeTo(sink, olog::Level::error, olog::Category::service, text ? text : "");
}

bool writeErrorLog(int kind, const std::string& text) { return writeErrorLog(kind, text.c_str()); }

}  // namespace svcclient
