// Stands in for the programs in process tests; copied under their names.
//   proc_helper            waits until its standard input closes
//   proc_helper kill NAME  waits for one line on standard input, then calls
//                          killProcessByName(NAME), prints 1 or 0 and waits
//                          until its standard input closes
#include "app/core/processutil.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string line;
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0) {
        std::getline(std::cin, line);
        const bool killed = killProcessByName(QString::fromLocal8Bit(argv[2]));
        std::printf("%d\n", killed ? 1 : 0);
        std::fflush(stdout);
    }
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
