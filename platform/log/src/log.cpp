/*
 * Carries a log line from caller to sinks: write() and writef() test the category's threshold,
 * redact the text and deliver it to the shared sinks under one mutex, while writeTo() skips both
 * threshold and list and hands the redacted text to one sink. configure() turns settings text into
 * thresholds, and a static object applies ORLANE_LOG during start-up. The console sink and the
 * sink list are built on first use, so logging works before main(). A shared sink must not call
 * write(), addSink() or removeSink() from its own write(): the list's mutex is held then and is
 * not recursive.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace olog {

namespace detail {
// Info and up until configure() says otherwise (constant-initialised, so a
// line written during another file's static start-up sees it too).
std::atomic<unsigned char> g_threshold[static_cast<int>(Category::count)] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
}  // namespace detail

namespace {

constexpr int kCategories = static_cast<int>(Category::count);
static_assert(sizeof(detail::g_threshold) / sizeof(detail::g_threshold[0]) == kCategories,
              "one threshold per category");

// Indexed by Level's number; thresholdOf() also derives its result from the position, so the order
// must follow the enum.
const char* const kLevelNames[] = {"error", "warn", "info", "debug"};
const char* const kCategoryNames[] = {"general", "transport", "bridge", "service", "print",
                                      "transfer", "ui",        "update", "portmap", "store"};
// The array takes its size from its initialisers, so a category added without a name stops the
// build here.
static_assert(sizeof(kCategoryNames) / sizeof(kCategoryNames[0]) == kCategories, "one name per category");

class ConsoleSink : public Sink {
public:
    bool write(const Record& record) override {
        std::string line;
        line.reserve(record.text.size() + 1);
        line.append(record.text.data(), record.text.size());
        line += '\n';
        // The sink needs its own lock because writeTo() can reach it without holding the shared
        // list's mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        const bool whole = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
        std::fflush(stdout);
        return whole;
    }

private:
    std::mutex mutex_;
};

// The shared sinks. Held while a line is written, so a sink that was removed
// is never called afterwards.
struct Shared {
    std::mutex mutex;
    // Plain pointers, not owned: a sink must stay alive until removeSink() has returned.
    std::vector<Sink*> sinks{&console()};
};

Shared& shared() {
    static Shared* s = new Shared;  // never destroyed: threads may log during exit
    return *s;
}

bool equals(std::string_view a, const char* b) { return a == std::string_view(b); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The threshold for a level name: off 0, error 1 ... debug 4; -1 unknown.
int thresholdOf(std::string_view name) {
    if (equals(name, "off")) return 0;
    // The threshold is one above the level's number because enabled() tests with "<": "warn" is 1
    // and gives 2, so error (0) and warn (1) pass and info (2) does not.
    for (int i = 0; i < 4; ++i)
        if (equals(name, kLevelNames[i])) return i + 1;
    return -1;
}

int categoryOf(std::string_view name) {
    for (int i = 0; i < kCategories; ++i)
        if (equals(name, kCategoryNames[i])) return i;
    return -1;
}

// Thresholds are constant-initialised, so no later start-up step overwrites what this constructor
// stores.
struct FromEnvironment {
    FromEnvironment() {
        if (const char* settings = std::getenv("ORLANE_LOG")) configure(settings);
    }
} fromEnvironment;

}  // namespace

Sink::~Sink() = default;

// The mask keeps the index within the four names; a stray 5 would read as 1, "warn".
const char* levelName(Level level) { return kLevelNames[static_cast<int>(level) & 3]; }

const char* categoryName(Category category) {
    const int i = static_cast<int>(category);
    return i < kCategories ? kCategoryNames[i] : "general";
}

Sink& console() {
    static ConsoleSink* sink = new ConsoleSink;
    return *sink;
}

// Null is ignored, and so is a sink already listed, which would otherwise get each record twice.
void addSink(Sink* sink) {
    if (!sink) return;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Sink* known : s.sinks)
        if (known == sink) return;
    s.sinks.push_back(sink);
}

// Waits for a delivery in progress, since write() holds the same mutex. A sink that is not listed
// changes nothing.
void removeSink(Sink* sink) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.sinks.begin(); it != s.sinks.end(); ++it)
        if (*it == sink) {
            s.sinks.erase(it);
            return;
        }
}

void write(Level level, Category category, std::string_view text) {
    // Tested again here for callers that do not come through OLOG.
    if (!enabled(level, category)) return;
    // Redaction runs before the lock is taken, so a long text does not hold up other threads. The
    // record only views this string, so a sink must copy what it keeps.
    const std::string line = redact(text);
    const Record record{level, category, line};
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Sink* sink : s.sinks) sink->write(record);
}

void writef(Level level, Category category, const char* format, ...) {
    if (!enabled(level, category) || !format) return;
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args; the second pass needs this untouched copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n excludes the terminating NUL: 511 characters just fit, while 512 take the heap path with
    // 513 bytes, cut back to 512 afterwards.
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        write(level, category, std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, again);
    va_end(again);
    big.resize(static_cast<std::size_t>(n));
    write(level, category, big);
}

bool writeTo(Sink& sink, Level level, Category category, std::string_view text) {
    const std::string line = redact(text);
    return sink.write(Record{level, category, line});
}

// Pieces apply from left to right and later ones win: "info,print=off" silences print, but
// "print=off,info" sets it back to 3.
bool configure(std::string_view settings) {
    bool understood = true;
    while (!settings.empty()) {
        const std::size_t comma = settings.find(',');
        const std::string_view piece = trimmed(settings.substr(0, comma));
        settings = comma == std::string_view::npos ? std::string_view() : settings.substr(comma + 1);
        // Doubled or trailing commas are not counted as errors.
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            const int t = thresholdOf(piece);
            if (t < 0) {
                understood = false;
                continue;
            }
            for (auto& threshold : detail::g_threshold) threshold.store(static_cast<unsigned char>(t));
            continue;
        }
        const int c = categoryOf(trimmed(piece.substr(0, eq)));
        const int t = thresholdOf(trimmed(piece.substr(eq + 1)));
        // Both halves are checked before the store, so a bad piece leaves its category as it was
        // and -1 is never used as an index.
        if (c < 0 || t < 0) {
            understood = false;
            continue;
        }
        detail::g_threshold[c].store(static_cast<unsigned char>(t));
    }
    return understood;
}

// For example, "binary data" and 20 give "binary data (20 bytes, content withheld)".
std::string withheld(std::string_view kind, std::size_t bytes) {
    std::string out(kind);
    out += " (";
    out += std::to_string(bytes);
    out += " bytes, content withheld)";
    return out;
}

}  // namespace olog
