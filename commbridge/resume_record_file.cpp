#include "commbridge/resume_record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bridge_text.h"
#include "commbridge/transfer_settings.h"
#include "platform/safepath.h"
#include "textarchive/textarchive.h"

namespace commbridge {

std::string ResumeRecordFile::path() const {
    const std::string path = resumeRecordPath(appPath(), name_);
    std::string fsPath;
    if (path.empty() || !safepath::gbkToFileSystem(path, fsPath)) return std::string();
    return fsPath;
}

bool ResumeRecordFile::save(const Tran_Record& record) {
    // The new text goes over the old one in one write and ends with a line
    // end, so a process killed before the file is cut to length still leaves
    // a record that reads back whole. Cutting is only needed when the text
    // got shorter; a cut to the same length still costs the file system a
    // truncation, once per received file.
    if (fd_ < 0) {
        FilePathGuard guard;
        const std::string file = path();
        if (file.empty()) return false;
        // The record is this user's alone.
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        onDisk_ = true;
        struct stat st {};
        // Unknown length: cut at the first save.
        length_ = ::fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : SIZE_MAX;
    }
    Tran_Record copy = record;
    const std::string text = textarchive::saveArchive(copy);
    if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        (text.size() < length_ && ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0)) {
        length_ = SIZE_MAX;
        return false;
    }
    length_ = text.size();
    return true;
}

void ResumeRecordFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ResumeRecordFile::load(Tran_Record& record) {
    std::string file;
    bool exists;
    {
        FilePathGuard guard;
        file = path();
        exists = !file.empty() && ::access(file.c_str(), R_OK) == 0;
    }
    if (!exists || !readResumeRecordFile(file, record)) return false;
    onDisk_ = true;
    return true;
}

void ResumeRecordFile::remove() {
    close();
    if (!onDisk_) return;
    onDisk_ = false;
    FilePathGuard guard;
    const std::string file = path();
    if (!file.empty() && (::unlink(file.c_str()) == 0 || errno == ENOENT)) {
        trace("File successfully deleted");
    } else {
        const std::string why = file.empty() ? "no record path" : std::strerror(errno);
        std::fprintf(stderr, "Error deleting file %s\n", why.c_str());
    }
}

}  // namespace commbridge
