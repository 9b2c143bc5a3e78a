#include "dvprinter.h"

#include "platform/printsystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace dvprinter {

namespace {

bool ppdSafe(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e || c == '"' || c == '#' || c == ':') return false;
    }
    return true;
}

}  // namespace

bool parseCommand(const QByteArray& text, GroupPrinterRequest* request) {
    const QList<QByteArray> fields = text.split('#');
    if (fields.size() != 5 || fields[0] != "INSTALL") return false;
    QByteArray email = fields[1];
    if (!email.endsWith('%')) return false;
    email.chop(1);
    const int colon = fields[4].indexOf(':');
    if (colon <= 0) return false;
    const QByteArray name = fields[4].left(colon);
    bool number = false;
    const int colour = fields[3].toInt(&number);
    if (!number || !ppdSafe(email) || !ppdSafe(fields[2])) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    const QString display = QString::fromUtf8(name);
    if (display.toUtf8() != name) return false;  // not UTF-8
    request->ownerEmail = email;
    request->code = fields[2];
    request->colour = colour == 2;
    request->name = display;
    return driverName(*request).size() <= 254;
}

QByteArray driverName(const GroupPrinterRequest& request) {
    return "HNprinter#" + request.ownerEmail + "%#" + request.code;
}

int install(const GroupPrinterRequest& request, platform::PrintSystem& print, const QString& programDir,
            QString* message) {
    const QByteArray driver = driverName(request);
    const std::vector<platform::PrintDestination> present = print.destinations();
    for (const auto& d : present)
        if (d.makeAndModel.toUtf8() == driver) return kAlreadyInstalled;

    QFile tpl(programDir + (request.colour ? QStringLiteral("/ppd/orlane-colour.ppd")
                                            : QStringLiteral("/ppd/orlane-mono.ppd")));
    if (!tpl.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("PPD template missing: ") + tpl.fileName();
        return kTemplateMissing;
    }
    QByteArray ppd = tpl.readAll();
    for (const char* key : {"*NickName:", "*ShortNickName:"}) {
        const int at = ppd.indexOf(QByteArray("\n") + key);
        if (at < 0) continue;
        const int end = ppd.indexOf('\n', at + 1);
        ppd.replace(at + 1, (end < 0 ? ppd.size() : end) - at - 1, QByteArray(key) + " \"" + driver + "\"");
    }
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/DV_printer-XXXXXX.ppd"));
    if (!file.open() || file.write(ppd) != ppd.size() || !file.flush()) {
        *message = QStringLiteral("cannot write the PPD");
        return kRefused;
    }

    // A queue of another printer may carry the same name: the next free
    // "<name>_2", "<name>_3", ... is taken.
    const QString base = platform::legalQueueName(request.name);
    QString queue = base;
    auto taken = [&](const QString& n) {
        for (const auto& d : present)
            if (d.name.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (int i = 2; taken(queue); ++i) {
        if (i > 99) {
            *message = QStringLiteral("no free queue name");
            return kRefused;
        }
        const QString suffix = QStringLiteral("_%1").arg(i);
        queue = platform::legalQueueName(base.left(120) + suffix);
    }
    const platform::PrintResult r =
        print.addQueue(platform::QueueSettings{queue, request.name, QStringLiteral("orlane:/"), file.fileName(),
                                               QStringLiteral("orlane")});
    if (!r.ok) {
        *message = QStringLiteral("the print system refused the queue (%1): %2").arg(r.ippStatus).arg(r.message);
        return kRefused;
    }
    return kInstalled;
}

}  // namespace dvprinter
