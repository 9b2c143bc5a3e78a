// Stands in for the main program in the watchdog's tests: it is copied as
// "Orlane" beside the watchdog, so /proc/<pid>/exe names it. It notes each
// start in FAKE_ORLANE_MARK and runs for FAKE_ORLANE_MS milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main() {
    if (const char* mark = std::getenv("FAKE_ORLANE_MARK")) {
        if (FILE* f = std::fopen(mark, "a")) {
            std::fputs("started\n", f);
            std::fclose(f);
        }
    }
    const char* ms = std::getenv("FAKE_ORLANE_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atol(ms) : 0));
    return 0;
}
