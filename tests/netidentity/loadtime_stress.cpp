// Rewrites loadtime.dv in a loop the way both programs do (lock, read,
// change, write, unlock), adding one minute per round.
//   loadtime_stress <data folder with "/"> <rounds>
#include "app/service/netidentity/loadtime.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const QString folder = QString::fromUtf8(argv[1]);
    const int rounds = std::atoi(argv[2]);
    for (int i = 0; i < rounds; ++i) {
        loadtime::Lock lock(folder);
        if (!lock.held()) return 3;
        LoadTimeRecord rec;
        if (!loadtime::readFile(loadtime::filePath(folder), rec)) {
            std::fprintf(stderr, "unreadable in round %d\n", i);
            return 4;
        }
        rec.minutes += 1;
        rec.restart = i % 2;
        if (!loadtime::writeFile(loadtime::filePath(folder), rec)) return 5;
    }
    return 0;
}
