#pragma once
// The queues of the print tests. The printer owner's: "PS", CUPS' generic
// PostScript driver writing each job into one file of a private cupsd, so
// the pages can be read back. The sender's: the virtual printer.

#include <QString>

#include <string>

class PrivateCupsd;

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

}  // namespace testprint
