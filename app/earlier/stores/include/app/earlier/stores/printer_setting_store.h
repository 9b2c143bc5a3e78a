#pragma once
// Printer special settings of the earlier generation, kept in
// "printer_setting.dv" of the data folder as a Qt data stream. Nothing in
// the running program reads or writes the file.

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class QDataStream;

namespace earlier {

struct PrinterSpecialSetting {
    QString name;
    QString text;
    qint32 first = 0;
    qint32 second = 0;
    double ratio = 0;
    bool flag = false;
};

QDataStream& operator<<(QDataStream& out, const PrinterSpecialSetting& s);
QDataStream& operator>>(QDataStream& in, PrinterSpecialSetting& s);

class Printer_SpecialSetting_Model_Driver : public QObject {
public:
    // Made on the first call, from one thread.
    static Printer_SpecialSetting_Model_Driver* instance();

    // The file is written in the stream version of the program that first
    // wrote it, so files stay readable both ways.
    static constexpr int kStreamVersion = 12;  // QDataStream::Qt_4_8
    static QString filePath();

    // False, and the file untouched, when the table is empty; true
    // otherwise, also when the file could not be written.
    bool save();
    // Replaces the table by the file's; a missing or damaged file gives an
    // empty table. Always true.
    bool load();

    // Several records may stand under one key; a later insert comes first.
    QMultiMap<QString, PrinterSpecialSetting> settings() const;
    void setSettings(const QMultiMap<QString, PrinterSpecialSetting>& table);

    // Writes "#####开始转换:" and the name of every file of the folder (no
    // sub-folders, hidden files included) to the standard output.
    bool convertFolder(const QString& name, const QString& folder);
    // Draws the trial picture scaled by the factor at (1000, 1000) of a
    // white picture of its own size and saves that beside it.
    bool scalePreview(const QString& name, double factor);
    bool acceptText(const QString& text);

    // The trial pictures; tests point them elsewhere.
    static QString trialSource();
    static QString trialTarget();
    static void setTrialPaths(const QString& source, const QString& target);

private:
    Printer_SpecialSetting_Model_Driver() = default;

    QMultiMap<QString, PrinterSpecialSetting> settings_;
    mutable QMutex mutex_;
};

}  // namespace earlier
