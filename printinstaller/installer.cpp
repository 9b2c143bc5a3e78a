#include "printinstaller/installer.h"

#include "platform/printsystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>

namespace printinstaller {

namespace {

// Windows error numbers the error box knows, and the Linux failures that
// stand for them.
constexpr int kFileNotFound = 2;       // a PPD template is missing from the program's folder
constexpr int kAccessDenied = 5;       // CUPS refused: the user may not add printers
constexpr int kModuleNotFound = 126;   // CUPS has no "orlane" backend (not installed)
constexpr int kRpcUnavailable = 1722;  // cupsd cannot be reached
constexpr int kAlreadyExists = 1802;   // a queue of that name exists
constexpr int kInvalidParameter = 87;  // a driver name a PPD cannot hold

const char* const kSupportLine = "如仍无法解决，请联系Orlane客服或在用户群中求助。";

int mapPrintFailure(const platform::PrintResult& r) {
    if (!r.connected) return kRpcUnavailable;
    switch (r.ippStatus) {
    case 0x0401:  // client-error-forbidden
    case 0x0402:  // client-error-not-authenticated
    case 0x0403:  // client-error-not-authorized
        return kAccessDenied;
    case 0x0404:  // client-error-not-possible: cupsd's answer when the root install step is
                  // missing (no "orlane" backend, no "orlane" policy)
        if (r.message.contains(QLatin1String("device-uri"), Qt::CaseInsensitive) ||
            r.message.contains(QLatin1String("op-policy"), Qt::CaseInsensitive))
            return kModuleNotFound;
        break;
    default:
        break;
    }
    return r.ippStatus ? r.ippStatus : 1;
}

// The PPD of the queue: our template with the driver name put in. `code`
// gets the error number on failure.
bool preparePpd(const InstallRequest& req, const InstallerEnv& env, QTemporaryFile* out, int* code) {
    const QString name = env.programDir + QStringLiteral("/ppd/") +
                         (req.isColour ? QStringLiteral("orlane-colour.ppd") : QStringLiteral("orlane-mono.ppd"));
    QFile tpl(name);
    if (!tpl.open(QIODevice::ReadOnly)) {
        *code = tpl.exists() ? kAccessDenied : kFileNotFound;
        return false;
    }
    const QByteArray driver = "netprinter" + req.driverSuffix;
    for (char c : driver)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e || c == '"') {
            *code = kInvalidParameter;
            return false;
        }
    if (driver.size() > 254) {
        *code = kInvalidParameter;
        return false;
    }
    QByteArray ppd = tpl.readAll();
    for (const char* key : {"*NickName:", "*ShortNickName:"}) {
        const int at = ppd.indexOf(QByteArray("\n") + key);
        if (at < 0) continue;
        const int end = ppd.indexOf('\n', at + 1);
        ppd.replace(at + 1, (end < 0 ? ppd.size() : end) - at - 1, QByteArray(key) + " \"" + driver + "\"");
    }
    out->setFileTemplate(QDir::tempPath() + QStringLiteral("/OrlanePrint-XXXXXX.ppd"));
    if (!out->open() || out->write(ppd) != ppd.size() || !out->flush()) {
        *code = errno == EACCES ? kAccessDenied : 1;
        return false;
    }
    return true;
}

bool isOurs(const platform::PrintDestination& d) {
    return d.deviceUri.startsWith(QLatin1String(kVirtualPrinterUri)) &&
           d.makeAndModel.startsWith(QLatin1String("netprinter"));
}

}  // namespace

QString installErrorText(const QString& step, int code) {
    const char* hint;
    switch (code) {
    case 2:
        hint = "系统找不到指定的文件;\n解决方法:如果是XP系统，那就把软件安装目录下的i386文件夹里的所有文件复制到C:\\WINDOWS\\system32\\spool\\drivers\\w32x86这个文件夹，然后再尝试安装即可。";
        break;
    case 5:
        hint = "拒绝访问;\n解决方法:关闭已经运行着的软件，然后找到桌面上的软件图标->右键->以管理员身份运行。";
        break;
    case 126:
        hint = "系统找不到指定的模块;\n解决方法:一般是XP精简版系统有这个问题，最简单的处理方法就是从正常的机子上进入C:\\WINDOWS\\system32目录下，找到并复制srclient.dll到你的机器的system32目录（C:\\WINDOWS\\system32）下就可以安装了。";
        break;
    case 1722:
        hint = "RPC服务器不可用;\n解决方法:开始->控制面板->管理工具->服务，找到Print Spooler和Remote Procedure Call (RPC)服务点右键，属性->将启动类型设为自动并启用服务。";
        break;
    default:
        hint = "其他错误;如果是win7,win8的话找到桌面上的软件图标->右键->以管理员身份运行，看看有没有用。";
        break;
    }
    return QStringLiteral("%1,error:%2,%3\n%4")
        .arg(step)
        .arg(code)
        .arg(QString::fromUtf8(hint), QString::fromUtf8(kSupportLine))
        .left(883);
}

int installVirtualPrinter(const InstallRequest& req, InstallerEnv& env) {
    platform::PrintSystem& ps = *env.print;
    const std::vector<platform::PrintDestination> existing = ps.destinations();
    // A queue named "netprinter" means the virtual printer is there already.
    for (const auto& d : existing)
        if (d.name == QLatin1String("netprinter")) return 1;

    // Windows adds a port here; the queue's device URI names our backend,
    // which the root install step put in place, so there is nothing to add.
    const bool portAdded = true;

    int code = 0;
    QTemporaryFile ppd;
    const bool driverAdded = preparePpd(req, env, &ppd, &code);
    if (!driverAdded) env.showBox(QStringLiteral("Notice"), installErrorText(QStringLiteral("AddPrinterDriver failed"), code));

    bool printerAdded = false;
    if (driverAdded) {
        const QString display = QString::fromUtf8(req.displayName);
        const QString queue = platform::legalQueueName(display);
        bool taken = false;
        for (const auto& d : existing) taken = taken || d.name.compare(queue, Qt::CaseInsensitive) == 0;
        platform::PrintResult r;
        if (taken) {
            code = kAlreadyExists;
        } else {
            r = ps.addQueue(platform::QueueSettings{queue, display, QLatin1String(kVirtualPrinterUri), ppd.fileName(),
                                                QLatin1String(kVirtualPrinterPolicy)});
            code = r.ok ? 0 : mapPrintFailure(r);
        }
        if (code) {
            env.showBox(QStringLiteral("Notice"), installErrorText(QStringLiteral("AddPrinter failed"), code));
        } else {
            ps.setUserDefault(queue);
            printerAdded = true;
        }
    }

    const QByteArray answer = QByteArray("netprinter#") + (portAdded && driverAdded && printerAdded ? '1' : '2');
    if (env.sendAnswer) env.sendAnswer(answer);
    return 1;
}

int uninstallVirtualPrinter(InstallerEnv& env) {
    int result = 1;
    for (const auto& d : env.print->destinations())
        if (isOurs(d)) result = env.print->removeQueue(d.name).ok ? 1 : 0;
    return result;
}

}  // namespace printinstaller
