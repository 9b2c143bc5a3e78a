/*
 * Sets up the print queues with lpadmin and reads back what the owner's queue reports as its
 * driver. addFileQueue first points libcups at the given cupsd, because the listing it does
 * afterwards goes by that setting. RoadCups runs the steps in order, the owner's side before the
 * sender's, and stops at the first that fails, leaving that step's reason in error.
 */
#include "owner_queue.h"

#include "cupsd.h"

#include "platform/printsystem.h"

namespace testprint {

bool addFileQueue(const PrivateCupsd& cupsd, FileQueue& queue, QString* error) {
    useCupsServer(cupsd.socketPath());
    // Clears what an earlier call left, so that an old driverCode cannot pass the check after the
    // listing.
    queue = FileQueue();
    queue.output = cupsd.root() + "/out/ps.prn";
    QString text;
    const int rc = cupsd.run("lpadmin", {"-p", "PS", "-E", "-v", "file://" + queue.output, "-m",
                                         "drv:///sample.drv/generic.ppd"},
                             &text);
    if (rc != 0) {
        if (error) *error = QStringLiteral("lpadmin exited with %1: %2").arg(rc).arg(text);
        return false;
    }
    for (const auto& d : platform::makeCupsPrintSystem()->destinations())
        if (d.name == "PS") queue.driverCode = QString(d.makeAndModel).replace(' ', '_').toStdString();
    if (queue.driverCode.empty()) {
        if (error) *error = QStringLiteral("the queue PS is not listed after lpadmin");
        return false;
    }
    return true;
}

bool addVirtualQueue(const PrivateCupsd& cupsd, const QString& binDir, QString* error) {
    QString text;
    const int rc = cupsd.run("lpadmin", {"-p", "V", "-E", "-v", "orlane:/", "-P", binDir + "/ppd/orlane-colour.ppd", "-o",
                                         "printer-op-policy=orlane"},
                             &text);
    if (rc == 0) return true;
    if (error) *error = QStringLiteral("lpadmin exited with %1: %2").arg(rc).arg(text);
    return false;
}

namespace {
PrivateCupsd::Options senderOptions(const QTemporaryDir& runtime, const QString& binDir) {
    PrivateCupsd::Options options;
    options.runtimeDir = runtime.path();
    options.backend = binDir + "/cups-backend/orlane";
    return options;
}
}  // namespace

// Members are built in the order of their declaration, so senderRuntime must stay declared before
// sender: senderOptions reads its path here.
RoadCups::RoadCups(const QString& binDir)
    : owner(PrivateCupsd::Options()), sender(senderOptions(senderRuntime, binDir)), binDir_(binDir) {}

bool RoadCups::start(QString* error) {
    return owner.start(error) && addFileQueue(owner, queue, error) && sender.start(error) &&
           addVirtualQueue(sender, binDir_, error);
}

}  // namespace testprint
