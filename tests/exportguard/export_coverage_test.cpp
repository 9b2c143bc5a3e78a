// No export without the guard: each function in a library's dynamic symbol
// table has a definition in the library's sources whose body is one
// exportguard::run call. An export added without it fails here by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares two views of each library: the function names that nm lists in its dynamic symbol
// table, and the raw text of the .cpp files in its source folder. A name passes when at least one
// of those texts holds a definition that opens with the guard call. The match is purely textual,
// so the name must be spelled out directly before its opening bracket. If nm can't be started the
// set is empty, which the test reports as a failure.
std::set<std::string> exportedFunctions(const std::string& library) {
    std::set<std::string> names;
    FILE* p = popen(("nm -D --defined-only " + library).c_str(), "r");
    if (!p) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        // "<address> T <name>"
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        const std::size_t sp = s.rfind(' ');
        // The last space separates the name, and the character before it is the symbol's type. In
        // "0000000000001139 T ZipExtract" that is T, code; data symbols carry other letters and
        // are skipped.
        if (sp == std::string::npos || sp < 2 || s[sp - 1] != 'T') continue;
        const std::string name = s.substr(sp + 1);
        if (!name.empty() && name[0] != '_') names.insert(name);  // the runtime's own start with "_"
    }
    pclose(p);
    return names;
}

std::vector<std::string> sources(const std::string& folder) {
    std::vector<std::string> texts;
    DIR* d = opendir(folder.c_str());
    if (!d) return texts;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Five characters is the shortest useful name, as in "a.cpp". Subfolders are not searched.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".cpp") != 0) continue;
        std::ifstream in(folder + "/" + name);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    closedir(d);
    return texts;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A definition "name(...) {" whose body begins "return exportguard::run(" or
// "exportguard::run(".
bool guardedDefinition(const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1)) {
        // Skips a hit that is only the tail of a longer identifier, such as "MyZipExtract(" when
        // looking for "ZipExtract(".
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        std::size_t i = at + name.size();
        // Counting depth finds the bracket that closes the parameter list even when parameters
        // contain brackets. For "f(int (*cb)(int), int n)" the depth runs 1, 2, 1, 2, 1, 0.
        int depth = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && --depth == 0) break;
        }
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (text.compare(i, 8, "noexcept") == 0) i += 8;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '{') continue;  // a declaration or a call
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        // The return is optional so that exports without a result match too. Anything else before
        // the guard call, even a comment, makes the definition not count.
        if (text.compare(i, 7, "return ") == 0) i += 7;
        if (text.compare(i, 17, "exportguard::run(") == 0) return true;
    }
    return false;
}

TEST(ExportGuardCoverage, EveryExportedFunctionRunsInsideTheGuard) {
    const struct {
        const char* library;
        const char* folder;
    } libraries[] = {{COMMBRIDGE_PATH, "commbridge"}, {SVCCLIENT_PATH, "svcclient"}, {ZLIBWRAP_PATH, "zlibwrap"}};
    for (const auto& lib : libraries) {
        const std::set<std::string> names = exportedFunctions(lib.library);
        // With no names the loop below would check nothing and pass.
        EXPECT_FALSE(names.empty()) << lib.library;
        const std::vector<std::string> texts = sources(std::string(SOURCE_ROOT) + "/" + lib.folder);
        for (const std::string& name : names) {
            bool guarded = false;
            for (const std::string& text : texts) guarded = guarded || guardedDefinition(text, name);
            EXPECT_TRUE(guarded) << lib.folder << ": " << name << " has no body inside exportguard::run";
        }
    }
}

}  // namespace
