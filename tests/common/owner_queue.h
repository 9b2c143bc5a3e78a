#pragma once
// The queues of the print tests. The printer owner's: "PS", CUPS' generic
// PostScript driver writing each job into one file of a private cupsd, so
// the pages can be read back. The sender's: the virtual printer.

#include "cupsd.h"

#include <QString>
#include <QTemporaryDir>

#include <string>

namespace testprint {

struct FileQueue {
    QString output;          // the file the queue writes its jobs into
    std::string driverCode;  // the queue's make and model, as the program names the driver
};

// Adds the queue on `cupsd` and points libcups of the calling thread at it
// (useCupsServer). False with the reason in `error` when lpadmin failed or
// the queue is not listed afterwards.
bool addFileQueue(const PrivateCupsd& cupsd, FileQueue& queue, QString* error);

// The sender's side: the virtual printer "V" (our backend, the colour PPD and
// the job policy the installer sets) on a cupsd started with the build's
// backend. False with lpadmin's output in `error` when it failed.
bool addVirtualQueue(const PrivateCupsd& cupsd, const QString& binDir, QString* error);

// The two cupsds of a print road: the owner's with its file queue, and the
// sender's with the virtual printer, whose backend finds the sender's program
// through the runtime folder they share. start() leaves libcups of the
// calling thread pointed at the owner's.
struct RoadCups {
    explicit RoadCups(const QString& binDir);
    bool start(QString* error);

    PrivateCupsd owner;
    FileQueue queue;
    QTemporaryDir senderRuntime;
    PrivateCupsd sender;

private:
    QString binDir_;
};

}  // namespace testprint
