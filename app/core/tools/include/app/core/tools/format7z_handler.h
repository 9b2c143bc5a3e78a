#pragma once
// Packs a job folder into a password-protected 7z archive and unpacks one
// again, by running the 7-Zip console program as a child process. The
// program is <app>/ext_tools/7zr when it is there, else the first of 7zz,
// 7z, 7za, 7zr on the PATH.
//
// The password goes to 7-Zip on its standard input, never on its command
// line (where the process list would show it) and never into a log.
//
// Unpacking trusts nothing in the archive: it lists the entries first and
// refuses the archive when one has a ".." component, an absolute path or is
// a link; it extracts into a new empty folder inside the output folder,
// checks what came out (no links, nothing outside), and only then moves the
// entries into the output folder. What an archive may expand to is bounded
// (2 GiB as on the zip road, or less as the caller sets): the sizes the
// listing gives are summed before anything is extracted, and the extraction
// is watched while it runs and ended (the tool's whole process group) once
// it writes past the bound.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

class Format7zHandler : public QObject {
    Q_OBJECT
public:
    // How long the tool may run before it is killed, and how often what it
    // wrote is measured while it runs.
    static constexpr std::chrono::milliseconds kTimeLimit{30000};
    static constexpr std::chrono::milliseconds kWatchInterval{50};

    // toolPath empty: the program is looked for as described above.
    Format7zHandler(const QString& toolPath, const QString& password, QObject* parent = nullptr);

    void setToolPath(const QString& path);
    void setPassword(const QString& password) { archivePassword = password; }
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    // Asked while the tool runs; true ends it as the time limit does (a
    // program that shuts down does not wait for a pack).
    void setStopCheck(std::function<bool()> stopped) { stopCheck_ = std::move(stopped); }
    // The most one archive may expand to, at most sevenzip::kMaxExpandedBytes.
    void setExpansionLimit(qint64 bytes);

    // compress: pack the folder `first` into the archive `second` (a new
    // archive; an old one is replaced). Otherwise unpack the archive `first`
    // into the folder `second`. True when the tool ended with code 0 within
    // the time limit (and, unpacking, the archive passed the checks). On
    // failure a partial archive, or everything this call extracted, is
    // deleted.
    bool Call7zWithArgs(bool compress, const QString& first, const QString& second);

    // The program that will run: the one set, else the looked-up one; empty
    // when there is none.
    QString resolvedTool() const;

    // <app>/ext_tools/7zr when present, else the first 7-Zip on the PATH.
    static QString defaultTool();

signals:
    void signal_return_back_handle_result(bool ok, QString message);

private:
    struct RunResult {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
    };
    // withinBound, when set, is asked while the tool runs; false ends it.
    RunResult run(const QStringList& args, bool sendPassword, const std::function<bool()>& withinBound) const;
    bool pack(const QString& folder, const QString& archive);
    bool unpack(const QString& archive, const QString& folder);

    QObject* parentObject;
    QString toolPath;
    QString archivePassword;
    std::chrono::milliseconds timeLimit_ = kTimeLimit;
    std::function<bool()> stopCheck_;
    qint64 expansionLimit_;
};

namespace sevenzip {

// One entry of a "l -slt" listing.
struct ListedEntry {
    QString path;
    QString attributes;
    bool folder = false;
    qint64 size = 0;  // bytes once extracted
};

// The zip road's cap on what one archive may expand to. Its second bound,
// 200 times the archive's size, does not fit page images: mostly white,
// they pack some thousand times smaller (20 A4 pages at 150 dpi: 130 MB in
// a 20 KB archive).
constexpr qint64 kMaxExpandedBytes = qint64(2) << 30;

// The listed entries' sizes summed (past kMaxExpandedBytes: the largest
// qint64).
qint64 listedBytes(const QList<ListedEntry>& entries);
// The sizes of the files below a folder, summed.
qint64 bytesUnder(const QString& folder);

// The entries of a "l -slt" listing (the archive's own block is skipped).
QList<ListedEntry> parseTechnicalListing(const QByteArray& output);

// Why an entry may not be extracted; empty when it may.
QString entryRefusal(const ListedEntry& entry);

}  // namespace sevenzip
