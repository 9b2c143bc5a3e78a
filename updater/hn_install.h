#pragma once
// The full installer: downloads the full package (a zip holding the
// installer "Setup" at its top), unpacks it beside the downloaded file and
// starts the installer with "/VERYSILENT". No retry, no roll-back: the
// installer does the installation and the updater does not wait for it.

#include <QString>
#include <QWidget>

class DownUrlFile;
class Down_loading_show;

class HN_Install : public QWidget {
    Q_OBJECT
public:
    explicit HN_Install(bool silent, QWidget* parent = nullptr);
    ~HN_Install() override;

    bool start(const QString& url, const QString& digest);
    bool succeeded() const { return success; }
    Down_loading_show* progressWindow() const { return progress; }
    QString unpackFolder() const { return unpacked; }

    // The installer inside the package, as the release names it.
    static QString installerName();

signals:
    void signal_updata_over();

private slots:
    void slot_downOver(int code);
    void slot_updateDataReadProgress(qint64 received, qint64 total);

private:
    bool silent;
    bool success = false;
    Down_loading_show* progress = nullptr;
    DownUrlFile* down = nullptr;
    QString unpacked;
};
