#pragma once
// One of our programs in a child process, optionally inside a network
// namespace ("ip netns exec"), with a home of its own, driven by lines on
// its standard input and reporting by lines on its standard output.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace testutil {

class ChildPeer {
public:
    // program: a file name in the build's bin folder (ORLANE_TEST_BIN) or an
    // absolute path; ns: a namespace name, or empty for this one; env:
    // "KEY=value" entries added to this process's environment after the
    // child's own HOME, XDG folders, runtime folder and offscreen platform,
    // so they can replace those.
    ChildPeer(const QString& ns, const QString& program, const QStringList& args, const QStringList& env = {});
    // Asks the child to quit ("quit" and the end of its input), kills it
    // when it has not ended within quitMs.
    ~ChildPeer();
    ChildPeer(const ChildPeer&) = delete;
    ChildPeer& operator=(const ChildPeer&) = delete;

    QString home() const { return home_.path(); }
    // The next line that begins with prefix; rest gets what follows it.
    // False when none came within ms or the child ended first.
    bool waitFor(const std::string& prefix, std::string* rest = nullptr, int ms = 30000);
    void send(const std::string& line);
    bool finished(int ms) { return proc_.waitForFinished(ms); }
    // Every line read so far, and all of them as one text (for failure messages).
    const std::vector<std::string>& lines() const { return lines_; }
    std::string seen() const;
    void setQuitWait(int ms) { quitMs_ = ms; }

    // The build's bin folder.
    static QString binFolder();
    // "KEY=value" entries from a list of pairs (a stand-in's environment).
    static QStringList envList(const std::vector<std::pair<std::string, std::string>>& pairs);

private:
    QTemporaryDir home_;
    QProcess proc_;
    std::vector<std::string> lines_;
    int quitMs_ = 20000;
};

}  // namespace testutil
