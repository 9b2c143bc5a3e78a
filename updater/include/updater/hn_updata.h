#pragma once
// The incremental update: download the package (a zip of the changed items
// of the installation folder), wait until the main program has ended,
// unpack the package into a fresh folder beside the installation, move each
// item it replaces into a backup folder, copy the package's items into the
// installation, undo all of it when anything fails, and restart the main
// program. A failed first download is tried once more at the "download1"
// address.

#include "updater/package_signature.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class DownUrlFile;
class Down_loading_show;

class HN_Updata : public QWidget {
    Q_OBJECT
public:
    // selector: "v" or "s" for the main program, else its file name.
    HN_Updata(bool silent, const QString& selector, QWidget* parent = nullptr);
    ~HN_Updata() override;

    // True when the outcome was decided during the call (signal_updata_over
    // was then already sent).
    bool start(const QString& url, const QString& digest);
    void closeProgressWindow();
    bool succeeded() const { return success; }
    QString mainProgramName() const { return mainProgram; }  // Windows name ("Orlane.exe")
    Down_loading_show* progressWindow() const { return progress; }
    DownUrlFile* downloader() const { return down; }

    // Folder work, over the default listing (hidden entries left out, names
    // sorted without regard to case). Links are never followed: a link is
    // copied and removed as a link.
    // `moved` receives the names whose original left the installation (in
    // part or whole), so a roll-back knows what to put back.
    static bool backupItems(const QString& installFolder, const QString& unpackFolder, const QString& backupFolder,
                            QStringList* moved = nullptr);
    static bool copyFolderContents(const QString& source, const QString& destination);
    static bool copyDirectory(const QString& source, const QString& destination, bool overwrite);
    // Puts the installation back as it was: for each item of the package,
    // one that did not exist before (not in `existed`) is removed, one whose
    // original was moved to the backup is replaced by that original, and
    // any other is left alone. True when all of it was done.
    static bool rollBack(const QString& installFolder, const QString& unpackFolder, const QString& backupFolder,
                         const QStringList& existed, const QStringList& moved);
    static bool removeFolder(const QString& path);  // hidden entries included
    // The local time "yyyyMMddhhmmss", with "-2", "-3"... added when a work
    // folder of that name (stamp + each suffix) already lies in `folder`:
    // work folders always start empty.
    static QString freshStamp(const QString& folder, const QStringList& suffixes);
    static bool removeFile(const QString& path);    // an empty path counts as done
    // A package its manifest refused: the box says why (interactive mode
    // only; the download has logged it).
    static void tellRefusal(bool silent, const updater::Verdict& verdict);

signals:
    void signal_updata_over();

private slots:
    void slot_downOver(int code);
    void slot_updateDataReadProgress(qint64 received, qint64 total);

private:
    void install();

    bool silent;
    bool success = false;
    Down_loading_show* progress = nullptr;
    DownUrlFile* down = nullptr;
    QString mainProgram;
    QString packageUrl;
    QString packageDigest;
    int attempt = 0;
};
