#pragma once
// The virtual printer's spool folder: where its backend writes each job's
// page images and where the main program (and the installer's page export)
// finds them. It stands for the Windows build's "TEMP\netprinter\" folder.
//
// The rule, in this one place: the spool folder of user `uid` is
//     localChannelDir(uid) + "TEMP/netprinter/"
// that is /run/user/<uid>/Orlane/TEMP/netprinter/ on a desktop session,
// $ORLANE_RUNTIME_DIR/Orlane/TEMP/netprinter/ under a test, and
// /tmp/Orlane-<uid>-<random>/TEMP/netprinter/ without a runtime folder (the
// user's own folder of that form, platform/localchannel.h). Every folder from
// the channel folder down is owned by `uid`, mode 0700, and is opened without
// following links.
//
// Each job gets a folder of its own directly in the spool folder, named by
// 12 characters ([0-9a-z]); the page images in it are "1.bmp", "2.bmp", ...
// A job's key (the marker plus the first 12 characters after it) is thereby
// unique per job.

#include <string>
#include <sys/types.h>

namespace platform {

// What follows the user's private folder in a job's page path; the
// counterpart of "TEMP\netprinter\" (compared without regard to case).
constexpr const char* kSpoolMarker = "TEMP/netprinter/";
constexpr std::size_t kJobFolderNameLength = 12;

// The spool folder of `uid`, ending with "/"; empty while `uid` has no
// channel folder.
std::string virtualPrinterSpoolDir(uid_t uid);

// Opens the calling user's spool folder, creating the missing folders (0700)
// on the way (the channel folder too); -1 when a folder on the way is a link,
// belongs to someone else or cannot be made private. The caller closes the
// descriptor.
int openOwnSpoolDir();

// Makes a new job folder (0700) inside the spool folder open as `spoolFd`.
// Its name starts with the job number (6 digits) and ends with 6 random
// characters. Returns the folder's descriptor (-1 on failure) and its name.
int makeJobFolder(int spoolFd, unsigned jobNumber, std::string* name);

// True when `name` could be a job folder's name (the form above).
bool isJobFolderName(const std::string& name);

// Removes a job folder made by makeJobFolder and its page files; nothing
// else is followed or removed.
void removeJobFolder(int spoolFd, const std::string& name);

}  // namespace platform
