// Printing a received job on the owner's printer: the pages are prepared in
// the job folder, then printed by one of two cores, chosen by the printer's
// core setting: 2 the old core (the pages handed to CUPS as files, with the
// requester's device settings as job options), anything else the Qt core
// (the pages drawn through QPrinter onto the CUPS queue).

#include "app/core/softlog.h"
#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/peer_message.h"
#include "app/service/peers/print_cores.h"
#include "app/service/peers/print_request.h"
#include "app/core/tools/text_functions.h"
#include "peerwire/peer_path.h"
#include "platform/printsystem.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace {

platform::PrintSystem& printSystemOf(const peers::PrintOwnerHooks& hooks) {
    if (hooks.printSystem) return hooks.printSystem();
    static std::unique_ptr<platform::PrintSystem> cups = platform::makeCupsPrintSystem();
    return *cups;
}

QString pagePath(const QString& folder, int k) { return QString("%1/%2.bmp").arg(folder).arg(k); }

// The pages a job prints: up to the highest page number that came with it,
// never past the count the peer named. A count beyond what came (a hostile
// one) prints no run of blank sheets; a page missing below the highest
// prints blank, so the pages after it keep their places.
int lastReceivedPage(const QString& pageFolder, int pageCount) {
    int last = 0;
    for (const QString& name :
         QDir(pageFolder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.endsWith(QLatin1String(".bmp"))) continue;
        bool ok = false;
        const int k = name.left(name.size() - 4).toInt(&ok, 10);
        if (ok && k > last && k <= pageCount && QString::number(k) + ".bmp" == name) last = k;
    }
    return last;
}

// Prepares pages 1 to `pages` of the job folder from the page folder with
// `prepare` (source image, target path); a page that is missing or cannot
// be read becomes a white page of the size of the page before it.
template <class Prepare>
void preparePages(const QString& source, const QString& jobFolder, int pages, Prepare prepare) {
    QSize size(620, 877);  // A4 at 75 dpi, for a job whose first page is missing
    for (int k = 1; k <= pages; ++k) {
        const QString target = pagePath(jobFolder, k);
        ImageHandler page;
        if (page.load(pagePath(source, k))) {
            size = page.size();
            if (prepare(page, target)) continue;
        }
        QImage blank(size, QImage::Format_RGB32);
        blank.fill(Qt::white);
        blank.save(target);
    }
}

}  // namespace

bool ImageHandler::cropToPaper(int widthMm, int heightMm, const QString& target) const {
    if (widthMm < 1) return save(target);
    const long long w = width();
    const long long h = w * heightMm / widthMm;
    return copy(0, 0, width(), static_cast<int>(std::min<long long>(h, 1 << 30))).save(target);
}

bool ImageHandler::scaleToPaper(int widthMm, int heightMm, const QString& target) const {
    if (widthMm < 1) return save(target);
    // Wide papers would ask for images of any size: the sides are reckoned
    // in 64 bits and held to what a page can sensibly be.
    const long long w = static_cast<long long>(width()) * widthMm / 210;
    const long long h = static_cast<long long>(width()) * heightMm / 210;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
    return scaledToWidth(static_cast<int>(w), Qt::SmoothTransformation)
        .copy(0, 0, static_cast<int>(w), static_cast<int>(h))
        .save(target);
}

bool ClientAction::printReceivedJob(const QString& jobFolder, const QString& pageFolder, int pageCount,
                                    const std::string& printerCode, const std::string& localPrinter,
                                    const QString& documentName, const platform::DevMode& devMode,
                                    peers::PeerReader& reader) {
    const peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
    auto log = [&](const std::string& utf8) {
        const std::string line = utf8ToLocal(utf8);
        if (hooks.printLog) hooks.printLog(line);
        else if (net_) net_->writePrintLog(line);
    };
    const int core = hooks.coreState ? hooks.coreState(printerCode) : 0;
    int widthMm = 0, heightMm = 0, orientation = 0;
    if (hooks.paperSettings) hooks.paperSettings(printerCode, widthMm, heightMm, orientation);
    log("开始打印");
    const QString source = pageFolder.isEmpty() ? jobFolder : jobFolder + '/' + pageFolder;
    const int pages = lastReceivedPage(source, pageCount);
    preparePages(source, jobFolder, pages, [&](const ImageHandler& page, const QString& target) {
        return core == 2 ? page.save(target) : page.cropToPaper(widthMm, heightMm, target);
    });
    // Only a job whose every page went out counts as printed: the queue
    // must not hear "printed" for pages that never came.
    const bool whole = pages == std::max(pageCount, 0);
    if (core == 2) return printPagesGdi(jobFolder, pages, printerCode, localPrinter, documentName, devMode) && whole;
    std::string options;
    if (!reader.readString(options)) {
        log("接受打印配置消息ERROR版本不兼容照成的，不能解析出打印队列 _print_special_args");
        options.clear();
    }
    return printPagesQt(jobFolder, pages, printerCode, localPrinter, documentName, devMode, fromLocal(options)) &&
           whole;
}

bool ClientAction::printPagesGdi(const QString& jobFolder, int pageCount, const std::string& printerCode,
                                 const std::string& localPrinter, const QString& documentName,
                                 const platform::DevMode& devMode) {
    platform::PrintSystem& system = printSystemOf(peers::printOwnerHooks());
    const QString title = documentName.isEmpty() ? QStringLiteral("unknown打印文档") : documentName;
    // The printer whose driver name (blanks as "_") is the printer code: the
    // first such queue, or the last when the local name marks a copy.
    const QString code = fromLocal(printerCode);
    const bool copy = fromLocal(localPrinter).contains(QStringLiteral("副本"));
    QString queue;
    for (const platform::PrintDestination& d : system.destinations()) {
        QString driver = d.makeAndModel;
        driver.replace(' ', '_');
        if (driver.isEmpty() || driver != code) continue;
        queue = d.name;
        if (!copy) break;
    }
    if (queue.isEmpty()) return false;
    QStringList files;
    for (int k = 1; k <= pageCount; ++k)
        if (QFileInfo(pagePath(jobFolder, k)).isFile()) files << pagePath(jobFolder, k);
    if (files.isEmpty()) return false;
    const platform::DevModeJobOptions options = platform::jobOptionsForDevMode(devMode);
    int jobId = 0;
    return system.submitJob(queue, files, title, options.options, &jobId).ok;
}

// One job of the Qt core.
class PagePrinter {
public:
    PagePrinter() : printer(new QPrinter(QPrinter::ScreenResolution)) {
        printer->setOutputFormat(QPrinter::NativeFormat);
    }
    ~PagePrinter() { delete printer; }
    PagePrinter(const PagePrinter&) = delete;
    PagePrinter& operator=(const PagePrinter&) = delete;

    bool setup(const QString& name, const QString& code, const QString& documentName) {
        printerCode = code;
        printer->setPrinterName(name);
        if (!documentName.isEmpty()) printer->setDocName(documentName);
        if (printer->isValid()) {
            const peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
            if (hooks.paperSettings)
                hooks.paperSettings(toLocal(code), customWidth, customHeight, orientationSetting);
        }
        return printer->isValid();
    }

    bool readPrintOptions(const QString& text) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
        const QJsonValue v = doc.object().value("1");
        const QString mono = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toInt()) : QString();
        if (mono == "2") grayscale = true;
        return true;
    }

    // The tray the owner chose for this paper size on this printer, and the
    // paper size itself.
    void applyPaperSource(int devicePaper) {
        const peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
        int qtPaperSize = -1;
        const int source = hooks.paperSource ? hooks.paperSource(toLocal(printerCode), devicePaper, qtPaperSize) : -1;
        if (source < 0) return;
        if (qtPaperSize >= 0) printer->setPaperSize(QPrinter::PaperSize(qtPaperSize));
        printer->setPaperSource(QPrinter::PaperSource(source));
        SoftLog::instance()->write(utf8ToLocal(QString("_paper_source=%1,_paper_type=%2,qt_paper_size=%3")
                                                   .arg(source)
                                                   .arg(devicePaper)
                                                   .arg(qtPaperSize)
                                                   .toStdString()),
                                   0);
    }

    bool applyDeviceSettings(const platform::DevMode& dm) {
        printer->setFullPage(true);
        if (customWidth > 0) printer->setPaperSize(QSizeF(customWidth, customHeight), QPrinter::Millimeter);
        const unsigned size = dm.size();
        if (size >= 1 && size <= 499) {
            printer->setCopyCount(peers::jobCopies(dm));
            printer->setColorMode(dm.color() != 0 && !grayscale ? QPrinter::Color : QPrinter::GrayScale);
            if (dm.duplex() > 1) printer->setDuplex(QPrinter::DuplexAuto);
            if (customWidth <= 0) applyPaperSource(dm.paperSize());
            SoftLog::instance()->write(utf8ToLocal(QString("Copies=%1,ColorMode=%2,DoubleSided=%3,Orientation=%4,"
                                                           "dmPaperSize=%5")
                                                       .arg(printer->copyCount())
                                                       .arg(dm.color())
                                                       .arg(dm.duplex())
                                                       .arg(dm.orientation())
                                                       .arg(dm.paperSize())
                                                       .toStdString()),
                                       2);
        } else {
            SoftLog::instance()->write(utf8ToLocal("收到的devmode 不合法,失败"), 2);
        }
        return printer->isValid();
    }

    QRect pageRect(const QSize& image) {
        QRect r = printer->paperRect(QPrinter::DevicePixel).toRect();
        if ((orientationSetting == 0 || orientationSetting == 2) && customWidth <= 0) {
            const bool landscape = image.width() >= image.height();
            printer->setOrientation(landscape ? QPrinter::Landscape : QPrinter::Portrait);
            const int big = std::max(r.width(), r.height()), small = std::min(r.width(), r.height());
            r.setSize(landscape ? QSize(big, small) : QSize(small, big));
        }
        return r;
    }

    bool printPages(const QString& jobFolder, int pageCount, const platform::DevMode& dm) {
        if (!applyDeviceSettings(dm)) return false;
        QPainter painter;
        for (int i = 1; i <= pageCount; ++i) {
            QImage image(pagePath(jobFolder, i));
            const QRect rect = pageRect(image.size());
            if (i > 1) {
                printer->newPage();
            } else if (!painter.begin(printer)) {
                return false;
            }
            if (image.isNull()) continue;
            const QSize scaled = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
            painter.setViewport(QRect(rect.topLeft(), scaled));
            painter.setWindow(image.rect());
            painter.drawImage(0, 0, image);
        }
        return !painter.isActive() || painter.end();
    }

    QPrinter* printer;
    QString printerCode;
    int customWidth = 0, customHeight = 0, orientationSetting = 0;
    bool grayscale = false;
};

bool ClientAction::printPagesQt(const QString& jobFolder, int pageCount, const std::string& printerCode,
                                const std::string& localPrinter, const QString& documentName,
                                const platform::DevMode& devMode, const QString& options) {
    (void)documentName;  // the Qt core keeps the printer's own document name
    PagePrinter pp;
    if (!pp.setup(fromLocal(localPrinter), fromLocal(printerCode), QString())) return false;
    if (!options.isEmpty()) pp.readPrintOptions(options);
    return pp.printPages(jobFolder, pageCount, devMode);
}

bool ClientAction::drawPageStub(int page, const QString& jobFolder, QPainter* context) {
    (void)page;
    (void)jobFolder;
    (void)context;
    return true;
}

std::string ClientAction::trimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

// A job folder as the print request makes them: a folder (not a link)
// directly in the data folder. The queue record that names it comes from
// the web service, which must not get anything else deleted.
bool isJobFolder(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isDir()) return false;
    const QString data = QDir(userDataDir()).canonicalPath();
    return !data.isEmpty() && QFileInfo(info.canonicalFilePath()).absolutePath() == data;
}

// The stored device settings: the first entry named "<length>.devmode",
// of which at most the announced length, the bytes on disk and a device
// record's size count.
platform::DevMode storedDevMode(const QString& jobFolder) {
    for (const QFileInfo& e : QDir(jobFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!e.fileName().contains(".devmode") || e.isSymLink()) continue;
        QFile file(e.filePath());
        if (!file.open(QIODevice::ReadOnly)) return platform::DevMode();
        const QByteArray bytes = file.read(peers::kBlockSize);
        bool ok = false;
        const long length = e.fileName().section('.', 0, 0).toLong(&ok, 10);
        if (!ok || length <= 0) return platform::DevMode();
        return platform::DevMode::fromBytes(bytes.constData(), std::min<long>(length, bytes.size()));
    }
    return platform::DevMode();
}

}  // namespace

bool ClientAction::printStoredJob(const PrintQueueModel& job) {
    const peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
    auto log = [&](const std::string& utf8) {
        const std::string line = utf8ToLocal(utf8);
        if (hooks.printLog) hooks.printLog(line);
        else if (net_) net_->writePrintLog(line);
    };
    const QString jobFolder = job.filePath();
    if (!isJobFolder(jobFolder)) return false;
    std::vector<std::string> pieces;
    splitString(toLocal(job.fileName()), "/", pieces);
    const std::string pageFolderText = pieces.size() >= 2 ? pieces[0] : std::string();
    const QString pageFolder = fromLocal(pageFolderText);
    bool printed = false;
    if (!peerwire::isJobPageFolder(pageFolderText)) {
        log("文件解压失败");
    } else {
        const std::u16string archive = (jobFolder + "/printeimg.zip").toStdU16String();
        const std::u16string folder = jobFolder.toStdU16String();
        if (SYSTEM_DV().zipExtract(archive.c_str(), folder.c_str()) == 0) {
            log("文件解压失败");
        } else {
            log("开始打印");
            const QString source = pageFolder.isEmpty() ? jobFolder : jobFolder + '/' + pageFolder;
            const int pageCount = job.pageNum().toInt();
            const int pages = lastReceivedPage(source, pageCount);
            preparePages(source, jobFolder, pages,
                         [](const ImageHandler& page, const QString& target) { return page.save(target); });
            printed = printPagesGdi(jobFolder, pages, toLocal(job.printerName()), std::string(), job.fileName(),
                                    storedDevMode(jobFolder)) &&
                      pages == std::max(pageCount, 0);
            PrintQueueModel done = job;
            done.setStatus(printed ? 2 : 3);
            if (hooks.updateQueueStatus) hooks.updateQueueStatus(done.uuid(), done.status());
        }
    }
    removeFolderTree(jobFolder);
    return printed;
}

std::thread ClientAction::startStoredJobPrint(const PrintQueueModel& job) {
    return std::thread([this, job] { printStoredJob(job); });
}
