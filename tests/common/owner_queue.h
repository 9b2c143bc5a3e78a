#pragma once
// The printer owner's queue of the print tests: "PS", CUPS' generic
// PostScript driver writing each job into one file of a private cupsd, so
// the pages can be read back.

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

}  // namespace testprint
