#pragma once
// Network namespaces for the port mapper's tests (root only): made with
// `ip netns`, removed with their links when the object goes, and a way to
// run a program or a thread inside one.

#include <string>
#include <vector>

class NetNamespaces {
public:
    NetNamespaces() = default;
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    // A fresh namespace with its loopback up; its name is `tag` + this
    // process's id.
    bool add(const std::string& tag, std::string* name);
    // Runs `ip` with these arguments; false on a non-zero exit.
    static bool ip(const std::vector<std::string>& args);
    // Moves the calling thread into the namespace.
    static bool enter(const std::string& name);

private:
    std::vector<std::string> made_;
};

struct ProgramRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;
};
// Runs `program args` in the namespace, in `workDir`, with extra
// environment settings ("NAME=value"); gives up after `timeoutMs`.
ProgramRun runIn(const std::string& ns, const std::string& workDir, const std::vector<std::string>& env,
                 const std::string& program, const std::vector<std::string>& args, int timeoutMs = 120000);

// The result lines ("= ...") of a natmapper_probe run, without the "= ".
std::vector<std::string> probeResults(const std::string& out);

// The probe program beside the test programs.
std::string probePath();
