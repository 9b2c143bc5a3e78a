// Printing a received job on the owner's printer: the pages are prepared in
// the job folder, then printed by one of two cores, chosen by the printer's
// core setting: 2 the old core (the pages handed to CUPS as files, with the
// requester's device settings as job options), anything else the Qt core
// (the pages drawn through QPrinter onto the CUPS queue).

#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/peer_message.h"
#include "app/service/peers/print_request.h"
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

// A peer names the page count; pages past the last file of the page folder
// cannot exist, so the count is held to what was unpacked.
int boundedPageCount(const QString& pageFolder, int pageCount) {
    const int files = static_cast<int>(
        QDir(pageFolder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
    return std::min(pageCount, files);
}

}  // namespace

// A page image; crops itself to the aspect ratio of the printer code's
// custom paper.
class ImageHandler : public QImage {
public:
    ImageHandler() = default;
    ~ImageHandler() = default;
    bool cropToPaper(int widthMm, int heightMm, const QString& target) const {
        if (widthMm < 1) return save(target);
        const long long w = width();
        const long long h = w * heightMm / widthMm;
        return copy(0, 0, width(), static_cast<int>(std::min<long long>(h, 1 << 30))).save(target);
    }
};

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
    const int pages = boundedPageCount(source, pageCount);
    for (int k = 1; k <= pages; ++k) {
        if (core == 2) {
            QImage page(pagePath(source, k));
            if (!page.isNull()) page.save(pagePath(jobFolder, k));
        } else {
            ImageHandler page;
            if (page.load(pagePath(source, k))) page.cropToPaper(widthMm, heightMm, pagePath(jobFolder, k));
        }
    }
    if (core == 2) return printPagesGdi(jobFolder, pages, printerCode, localPrinter, documentName, devMode);
    std::string options;
    if (!reader.readString(options)) {
        log("接受打印配置消息ERROR版本不兼容照成的，不能解析出打印队列 _print_special_args");
        options.clear();
    }
    return printPagesQt(jobFolder, pages, printerCode, localPrinter, documentName, devMode, fromLocal(options));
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
            printer->setCopyCount(dm.copies());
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
