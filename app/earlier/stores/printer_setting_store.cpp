/*
 * Keeps a multi-map of printer settings in memory behind one mutex and moves it to and from a
 * single file. Saving turns the map into bytes under the lock and writes them after releasing it;
 * loading builds a separate table and puts it in place at the end. The two stream operators fix
 * the layout of a record for both directions. The rest prints the names of a folder's files and
 * draws a scaled trial picture between two process-wide paths.
 */
#include "app/earlier/stores/printer_setting_store.h"

#include "app/core/paths.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>

namespace earlier {

namespace {

Printer_SpecialSetting_Model_Driver* g_instance = nullptr;

// The trial worked on fixed pictures of the printer's temporary folder; here
// that folder lies in the system's temporary folder.
QString g_trialSource = QDir::tempPath() + QStringLiteral("/Dravinprinter/1377226651/1.bmp");
QString g_trialTarget = QDir::tempPath() + QStringLiteral("/Dravinprinter/1377226651/333.bmp");

}  // namespace

// The order of the fields is the file format: operator>> takes them back in the same order, so a
// field added or moved here must change there too, and files already written no longer fit.
QDataStream& operator<<(QDataStream& out, const PrinterSpecialSetting& s) {
    return out << s.name << s.text << s.first << s.second << s.ratio << s.flag;
}

QDataStream& operator>>(QDataStream& in, PrinterSpecialSetting& s) {
    return in >> s.name >> s.text >> s.first >> s.second >> s.ratio >> s.flag;
}

Printer_SpecialSetting_Model_Driver* Printer_SpecialSetting_Model_Driver::instance() {
    if (!g_instance) g_instance = new Printer_SpecialSetting_Model_Driver;
    return g_instance;
}

QString Printer_SpecialSetting_Model_Driver::filePath() {
    return userDataDir() + QStringLiteral("printer_setting.dv");
}

// An empty map returns false before the file is opened, so what an earlier save wrote stays on
// disk.
bool Printer_SpecialSetting_Model_Driver::save() {
    QByteArray bytes;
    {
        QMutexLocker lock(&mutex_);
        if (settings_.isEmpty()) return false;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        // From the last entry down: reading it back with one insert per
        // record, each in front of its equal keys, keeps the records of one
        // key in their order.
        out << quint32(settings_.size());
        // Example: a key holding a1, a2 is written as a2, a1; load() inserts a2, then a1 in front
        // of it, and the order is a1, a2 again.
        for (auto it = settings_.constEnd(); it != settings_.constBegin();) {
            --it;
            out << it.key() << it.value();
        }
    }
    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so an
    // interrupted write leaves the previous settings in place.
    QSaveFile file(filePath());
    if (file.open(QIODevice::WriteOnly)) {
        makePrivateFile(file);
        file.write(bytes);
        file.commit();
    }
    return true;
}

// A file that cannot be opened yields an empty table, which still replaces the settings in memory.
bool Printer_SpecialSetting_Model_Driver::load() {
    QMultiMap<QString, PrinterSpecialSetting> table;
    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in.setVersion(kStreamVersion);
        quint32 count = 0;
        in >> count;
        // With a count of 5 and only 3 records, the fourth read fails, the loop ends there instead
        // of running on, and the table is then cleared.
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString key;
            PrinterSpecialSetting record;
            in >> key >> record;
            if (in.status() == QDataStream::Ok) table.insert(key, record);
        }
        // A stream error (a count larger than the records) empties the map.
        if (in.status() != QDataStream::Ok) table.clear();
    }
    QMutexLocker lock(&mutex_);
    settings_ = table;
    return true;
}

QMultiMap<QString, PrinterSpecialSetting> Printer_SpecialSetting_Model_Driver::settings() const {
    QMutexLocker lock(&mutex_);
    return settings_;
}

void Printer_SpecialSetting_Model_Driver::setSettings(const QMultiMap<QString, PrinterSpecialSetting>& table) {
    QMutexLocker lock(&mutex_);
    settings_ = table;
}

bool Printer_SpecialSetting_Model_Driver::convertFolder(const QString&, const QString& folder) {
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QByteArray line = (QStringLiteral("#####开始转换:") + entry.fileName()).toUtf8();
        std::printf("%s\n", line.constData());
    }
    std::fflush(stdout);
    return true;
}

bool Printer_SpecialSetting_Model_Driver::scalePreview(const QString&, double factor) {
    const QImage source(g_trialSource);
    if (source.isNull()) return true;
    const int w = source.width(), h = source.height();
    // The casts drop fractions: a width of 333 at factor 0.5 becomes 166.
    const QImage scaled = source.scaled(static_cast<int>(w * factor), static_cast<int>(h * factor),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(w, h, source.format());
    canvas.fill(QColor(255, 255, 255, 255));
    {
        // The painter must end before the canvas is saved, hence the inner scope.
        QPainter painter(&canvas);
        painter.drawImage(1000, 1000, scaled);
    }
    canvas.save(g_trialTarget);
    return true;
}

bool Printer_SpecialSetting_Model_Driver::acceptText(const QString&) { return true; }

QString Printer_SpecialSetting_Model_Driver::trialSource() { return g_trialSource; }
QString Printer_SpecialSetting_Model_Driver::trialTarget() { return g_trialTarget; }

void Printer_SpecialSetting_Model_Driver::setTrialPaths(const QString& source, const QString& target) {
    g_trialSource = source;
    g_trialTarget = target;
}

}  // namespace earlier
