/*
 * Feeds one byte buffer to the reader picked by name and checks properties that must hold for any
 * input, since random bytes have no expected answer. Each target has its own function, and all of
 * them report through check(). The two public functions match the same four names, so a new target
 * has to be added to both.
 */
#include "fuzz_body.h"

#include "natmapper/upnp_text.h"

#include <cstring>
#include <string>

using namespace natmapper;

namespace {

// Traps instead of using assert, so the check also works in builds with NDEBUG and ends the
// process on the failing input.
void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A location must be a piece of the datagram itself. A port is -1 or 1 to 65535, so 0 traps.
void ssdp(const std::string& in) {
    const std::string datagram = in.substr(0, kDatagramLimit);
    const SsdpAnswer a = readSsdpAnswer(datagram, 1);
    if (!a.error) {
        check(a.target >= 0 && a.target < kTargetCount);
        check(!a.location.empty() && a.location.size() <= datagram.size());
        check(datagram.find(a.location) != std::string::npos);
        const UrlParts u = splitUrl(a.location);
        check(u.host.size() <= u.authority.size() && !u.path.empty() && u.path[0] == '/');
        check(u.port == -1 || (u.port > 0 && u.port <= 65535));
    } else {
        check(a.location.empty() || a.target >= 0);
    }
}

void http(const std::string& in) {
    // The small limits let short inputs reach the boundary: 100 bytes against a limit of 64 may
    // not be called incomplete.
    for (std::size_t limit : {std::size_t(64), std::size_t(1024), kReplyLimit}) {
        const ReplyFrame f = httpReplyFrame(in.data(), in.size(), limit);
        if (f.state == ReplyState::Complete) check(f.hasLength && f.length <= in.size() && f.length < limit);
        if (f.state == ReplyState::Incomplete) check(in.size() < limit);
    }
    std::string rest;
    const char* error = nullptr;
    // The rest must be the tail of the input with at least two bytes before it. That size test
    // comes first, so the subtraction cannot wrap.
    if (statusIsSuccess(in, &rest, &error))
        check(rest.size() + 2 <= in.size() && in.compare(in.size() - rest.size(), rest.size(), rest) == 0);
    else
        check(error != nullptr);
}

void description(const std::string& in) {
    if (in.empty()) return;
    // Maps the byte to -1 through kTargetCount - 1; byte 0 gives -1.
    const int answered = static_cast<unsigned char>(in[0]) % (kTargetCount + 1) - 1;
    const std::string body = in.substr(1);
    // A fixed origin, so a control URL leading to another host or port traps.
    const UrlParts where = splitUrl("http://10.0.0.1:5000/rootDesc.xml");
    const DescriptionRead r = readDescription(body, answered, 1, where);
    check(!r.baseUrl.empty() && r.baseUrl.back() == '/');
    if (!r.controlUrl.empty()) {
        check(r.serviceFound && !r.error);
        check(startsWith(r.controlUrl, "http://10.0.0.1:5000/"));
        const UrlParts c = splitUrl(r.controlUrl);
        check(c.host == "10.0.0.1" && c.port == 5000);
    }
    if (r.serviceFound) check(startsWith(r.serviceType, "urn:schemas-upnp-org:service:WAN"));
}

void soap(const std::string& in) {
    const MappingEntryRead e = readMappingEntry(in);
    check(e.missing >= 0 && e.missing <= 5);
    // With nothing missing, the fields must appear verbatim in the input.
    if (e.missing == 0)
        for (const std::string* field : {&e.protocol, &e.internalClient, &e.description})
            check(in.find(*field) != std::string::npos);
    std::string description, code;
    if (findErrorDescription(in, &description, &code))
        check(in.find(description) != std::string::npos && in.find(code) != std::string::npos);
    std::string value;
    if (findProperty(in, "controlURL", &value)) check(value.size() <= in.size());
}

}  // namespace

// Null, as from an unset environment variable, gives false.
bool natmapperFuzzTargetKnown(const char* target) {
    for (const char* known : {"ssdp", "http", "description", "soap"})
        if (target && std::strcmp(target, known) == 0) return true;
    return false;
}

// The target must not be null; an unknown name runs nothing.
void fuzzNatmapperOnce(const char* target, const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    if (std::strcmp(target, "ssdp") == 0) ssdp(in);
    else if (std::strcmp(target, "http") == 0) http(in);
    else if (std::strcmp(target, "description") == 0) description(in);
    else if (std::strcmp(target, "soap") == 0) soap(in);
}
