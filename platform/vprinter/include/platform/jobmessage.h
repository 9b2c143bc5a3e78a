#pragma once
// The message the virtual printer sends to the main program for each job,
// on the local message channel:
//
//   netprinter#0#<page path>#<document>#<job id>#<owner>#<printer>#<copies>#220#<220 device-settings bytes>
//
// <page path> is the job's last page image, "<spool folder><job folder>/<n>.bmp",
// n being the number of images written. The device settings follow the last
// "#" raw; their first byte is NUL (empty device name), so the text part of
// the message ends there. The texts never hold "#" (replaced by "_"), and the
// document name is shortened (whole UTF-8 characters) so the message fits the
// channel's 1024 bytes.

#include "platform/devmode.h"

#include <string>

namespace platform {

struct JobMessage {
    std::string pagePath;
    std::string documentName;
    std::string jobId;  // field 4: nobody reads it
    std::string owner;
    std::string printer;
    int copies = 1;
    DevMode devMode;
};

// Empty when the message cannot be made to fit.
std::string buildJobMessage(const JobMessage& job);

// Reads a message built as above; false for anything else.
bool parseJobMessage(const std::string& raw, JobMessage* job);

}  // namespace platform
