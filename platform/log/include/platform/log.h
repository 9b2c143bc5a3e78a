#pragma once
// The program's one log. A line has a level and a category; the filter
// (ORLANE_LOG, see configure) is checked before the line is even built, so a
// switched-off line costs one load. Every line, whatever its sink, passes
// through redact(): secrets are masked there and raw received bytes never
// get through. Sinks receive the redacted line:
// - write() gives diagnostics to the shared sinks (standard output unless a
//   test replaces it);
// - writeTo() gives a record to one file the program keeps (the application
//   log, the print and login logs, the libraries' error logs). Those records
//   are part of what the program does, so the filter never drops them.
// Plain C++: every library and companion program uses it.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace olog {

enum class Level : unsigned char { error = 0, warn = 1, info = 2, debug = 3 };

enum class Category : unsigned char {
    general,
    transport,  // UDT links, the message service
    bridge,     // peer connections of the bridge library
    service,    // the service client and the web service
    print,
    transfer,
    ui,
    update,
    portmap,
    store,  // settings, lists and the local database
    count
};

const char* levelName(Level level);
const char* categoryName(Category category);

namespace detail {
// Per category: levels below this number are written.
extern std::atomic<unsigned char> g_threshold[static_cast<int>(Category::count)];
}  // namespace detail

inline bool enabled(Level level, Category category) noexcept {
    return static_cast<unsigned char>(level) <
           detail::g_threshold[static_cast<int>(category)].load(std::memory_order_relaxed);
}

// What a sink receives; the text is already redacted and has no line end.
struct Record {
    Level level;
    Category category;
    std::string_view text;
};

// A sink is called from any thread and writes each record whole.
class Sink {
public:
    virtual ~Sink();
    virtual bool write(const Record& record) = 0;
};

// Diagnostics: filtered, redacted, then given to every shared sink.
void write(Level level, Category category, std::string_view text);
void writef(Level level, Category category, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A record of a file the program keeps: redacted, never filtered; the
// sink's own result.
bool writeTo(Sink& sink, Level level, Category category, std::string_view text);

// Standard output, one flushed line per record. It is the one shared sink
// until addSink/removeSink change that.
Sink& console();
void addSink(Sink* sink);
void removeSink(Sink* sink);

// Filter settings: "warn", "info,transport=debug,print=off" (levels off,
// error, warn, info, debug; a bare level applies to every category). Read
// from ORLANE_LOG at start; without it every category writes info and up.
// False when a piece was not understood (the other pieces still apply).
bool configure(std::string_view settings);

// The one redaction point (see redact.cpp for the rules).
std::string redact(std::string_view text);

// How raw received bytes appear in a log: their kind and length only.
std::string withheld(std::string_view kind, std::size_t bytes);

}  // namespace olog

// Gated before the text is built: OLOG(info, bridge, "x" + y).
#define OLOG(level, category, ...)                                                        \
    do {                                                                                  \
        if (::olog::enabled(::olog::Level::level, ::olog::Category::category))            \
            ::olog::write(::olog::Level::level, ::olog::Category::category, __VA_ARGS__);  \
    } while (0)

// The same with a printf format: OLOG_F(warn, service, "send fail:%d", n).
#define OLOG_F(level, category, ...)                                                      \
    do {                                                                                  \
        if (::olog::enabled(::olog::Level::level, ::olog::Category::category))            \
            ::olog::writef(::olog::Level::level, ::olog::Category::category, __VA_ARGS__); \
    } while (0)
