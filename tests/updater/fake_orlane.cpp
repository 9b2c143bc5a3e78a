// Stands in for the main program in the updater's program test: it is in
// the package as "Orlane", and writes the arguments it was started with,
// one a line, to the file UPDATER_FAKE_ARGS names.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("UPDATER_FAKE_ARGS");
    if (!path) return 1;
    FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    std::fprintf(f, "argc=%d\n", argc);
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
