#include "platform/jobmessage.h"

#include "platform/localchannel.h"

#include <vector>

namespace platform {

namespace {

std::string clean(std::string s) {
    for (char& c : s)
        if (c == '#' || c == '\0') c = '_';
    return s;
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string assemble(const JobMessage& j, const std::string& doc, const std::string& owner,
                     const std::string& printer) {
    return "netprinter#0#" + clean(j.pagePath) + "#" + doc + "#" + clean(j.jobId) + "#" + owner + "#" +
           printer + "#" + std::to_string(j.copies) + "#" + std::to_string(DevMode::kSize) + "#" +
           j.devMode.toString();
}

}  // namespace

std::string buildJobMessage(const JobMessage& job) {
    std::string doc = clean(job.documentName), owner = clean(job.owner), printer = clean(job.printer);
    std::string m = assemble(job, doc, owner, printer);
    if (m.size() > kLocalChannelMaxMessage) {
        const std::size_t over = m.size() - kLocalChannelMaxMessage;
        doc = cutUtf8(doc, doc.size() > over ? doc.size() - over : 0);
        m = assemble(job, doc, owner, printer);
    }
    if (m.size() > kLocalChannelMaxMessage) {
        printer = cutUtf8(printer, 32);
        owner = cutUtf8(owner, 32);
        m = assemble(job, doc, owner, printer);
    }
    return m.size() > kLocalChannelMaxMessage ? std::string() : m;
}

bool parseJobMessage(const std::string& raw, JobMessage* job) {
    const std::size_t nul = raw.find('\0');
    const std::string text = raw.substr(0, nul);
    const std::size_t lastHash = text.rfind('#');
    if (lastHash == std::string::npos) return false;
    std::vector<std::string> f;
    std::size_t start = 0;
    const std::string head = text.substr(0, lastHash);
    for (;;) {
        const std::size_t h = head.find('#', start);
        f.push_back(head.substr(start, h == std::string::npos ? std::string::npos : h - start));
        if (h == std::string::npos) break;
        start = h + 1;
    }
    if (f.size() != 9 || f[0] != "netprinter" || f[1] != "0") return false;
    JobMessage j;
    j.pagePath = f[2];
    j.documentName = f[3];
    j.jobId = f[4];
    j.owner = f[5];
    j.printer = f[6];
    try {
        j.copies = std::stoi(f[7]);
        const long length = std::stol(f[8]);
        if (length < 0 || raw.size() - (lastHash + 1) < static_cast<std::size_t>(length)) return false;
        j.devMode = DevMode::fromBytes(raw.data() + lastHash + 1, length);
    } catch (...) {
        return false;
    }
    *job = j;
    return true;
}

}  // namespace platform
