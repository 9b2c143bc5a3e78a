/*
 * Finds a UPnP gateway by multicast search, reads its device description over HTTP, and then adds,
 * lists and deletes port mappings with SOAP calls. A search answer supplies the description URL;
 * GetDescription turns that into the local address, the service type and the control URL, which
 * InvokeCommand needs for each later action. Both the description request and the SOAP actions
 * pass through SOAP_action, which does one bounded TCP exchange. The search therefore has to
 * succeed before mappings can be handled. The chosen local address is kept outside the class, in
 * one process-wide state that the exported functions read too.
 */
#include "myupnp.h"

#include "netlog.h"
#include "natmapper/upnp_text.h"
#include "platform/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace natmapper {

// Written into each mapping made through UPnPMapping and compared when mappings are listed. After
// a change here, mappings made under the former text are no longer recognised as own.
const char* const kOwnDescription = "Dravin";

namespace {

// How long one exchange with the gateway may take, connect to last byte.
constexpr int kExchangeMs = 3500;
// Datagrams read in one search pass at most, so a flood cannot hold it.
constexpr int kDatagramsPerPass = 32;

// "getErrorDescription -------------------失败" in GBK.
const char kFaultUnread[] = "getErrorDescription -------------------\xca\xa7\xb0\xdc";

// Owns one socket and closes it on every return path. Copying is deleted because two owners would
// close the same descriptor twice, and the number could by then belong to another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Address and mask keep the same byte order, so they can be combined with a bitwise AND without
// conversion.
struct Interface {
    std::uint32_t address;  // network byte order
    std::uint32_t mask;
    bool loopback;
};

// The IPv4 addresses of this host (of the calling thread's network
// namespace), in the order the system lists them.
std::vector<Interface> localInterfaces() {
    std::vector<Interface> out;
    ifaddrs* list = nullptr;
    // A failure gives an empty list, which InitLocalIP reports as having no local address.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // The system lists an interface once per address family, and an entry may have no address
        // at all, so the pointer is tested before the family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        Interface item{};
        item.address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        // Without a netmask the address counts as a network of one host, so it matches nothing but
        // itself.
        item.mask = i->ifa_netmask ? reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr : 0xffffffffu;
        item.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(item);
    }
    freeifaddrs(list);
    return out;
}

// Accepts dotted IPv4 only. A host name fails here instead of causing a DNS lookup, and value is
// left untouched on failure.
bool parseDotted(const std::string& text, std::uint32_t* value) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *value = a.s_addr;
    return true;
}

// An answer counts only when its LOCATION host lies on one of this host's
// own networks: a gateway is a neighbour, never a host elsewhere.
bool onLocalNetwork(const std::string& host) {
    std::uint32_t address = 0;
    if (!parseDotted(host, &address)) return false;
    for (const Interface& i : localInterfaces())
        if (!i.loopback && (address & i.mask) == (i.address & i.mask)) return true;
    return false;
}

bool isPrivate(std::uint32_t networkOrder) {
    const std::uint32_t a = ntohl(networkOrder);
    const unsigned first = a >> 24, second = (a >> 16) & 0xff;
    return first == 10 || first == 0 || (first == 192 && second == 168) ||
           (first == 172 && second >= 16 && second <= 31);
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end. Less than a whole
// millisecond left counts as 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits again after a signal, with the time left worked out from the fixed deadline, so repeated
// signals cannot lengthen the wait. True also covers an error or hang-up on the socket; the caller
// learns which from its next socket call.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

// The state is built on first use, because the MyUPnP constructor reaches it while the library's
// global objects are still being set up.
LocalAddress& localAddress() {
    static LocalAddress state;
    return state;
}

// Constructing an object also resets the shared local address, so making a second MyUPnP would
// undo the result of an earlier search. The seed counts whole seconds: two processes loaded within
// the same second draw the same series of ports.
MyUPnP::MyUPnP() : random_(static_cast<std::minstd_rand::result_type>(std::time(nullptr))) {
    localAddress() = LocalAddress();
}

// The remainder is 0 to 9999, so the port is 10000 to 19999: a draw of 123456 leaves 3456 and
// gives 13456.
int MyUPnP::randomExternalPort() { return static_cast<int>(random_() % 10000) + 10000; }

// Runs 16 passes of listening and sends the three requests on the even ones, since UDP may lose a
// request or an answer. With the delays as written, a search nobody answers takes 8 x 3 x 100 ms
// for sending plus 16 x 500 ms for listening, about 10.4 seconds.
bool MyUPnP::InternalSearch(int version) {
    m_version = version;
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        OLOG(info, portmap, "The Router No Return");
        return false;
    }
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);

    std::vector<char> buf(kDatagramLimit);
    for (int pass = 0; pass < 16; ++pass) {
        if (pass % 2 == 0) {
            for (int t = 0; t < kTargetCount; ++t) {
                // Holds the target being sent only for now; the target named by the accepted
                // answer replaces it below.
                m_servicetype = searchTarget(t, m_version);
                const std::string request = searchRequest(m_servicetype);
                ::sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group),
                         sizeof group);
                sleepMs(100);
            }
        }
        sleepMs(500);
        // Takes what has already arrived without blocking. An empty queue, an error or an empty
        // datagram ends the pass, and whatever is left waits for the next one.
        for (int n = 0; n < kDatagramsPerPass; ++n) {
            const ssize_t got = ::recv(sock.get(), buf.data(), buf.size(), MSG_DONTWAIT);
            if (got <= 0) break;
            const SsdpAnswer answer = readSsdpAnswer(std::string(buf.data(), static_cast<std::size_t>(got)), m_version);
            if (answer.statusError) writeNetLog(answer.statusError);
            if (answer.error) {
                if (answer.target < 0 && !answer.statusError) {
                    OLOG(info, portmap, answer.error);
                } else {
                    writeNetLog(answer.error);
                }
                continue;
            }
            // Tested before GetDescription, so an answer cannot make this host open a TCP
            // connection to an address outside its networks. A LOCATION with a host name is
            // dropped here too.
            if (!onLocalNetwork(splitUrl(answer.location).host)) {
                writeNetLog("InternalSearch,error:LOCATION host not on the local network");
                continue;
            }
            m_servicetype = searchTarget(answer.target, m_version);
            m_description = answer.location;
            // The first usable answer decides the search: if its description cannot be read, later
            // answers are not tried.
            return GetDescription();
        }
    }
    OLOG(info, portmap, "The Router No Return");
    return false;
}

bool MyUPnP::GetDescription() {
    const UrlParts url = splitUrl(m_description);
    // Must be set before InitLocalIP, which picks the local address by comparing with this host.
    m_gatewayhost = url.host;
    if (!InitLocalIP()) {
        writeNetLog("GetDescription,error:!InitLocalIP()");
        return false;
    }
    // From here the address is marked usable although the description is not yet read. If a later
    // step fails, UPnPSearch takes the mark back.
    localAddress().ok = true;
    if (url.host.empty()) {
        writeNetLog("GetDescription,error:addr.empty()");
        return false;
    }
    std::string reply;
    if (!SOAP_action(url.host, url.port, descriptionRequest(url), &reply)) {
        writeNetLog("GetDescription,error:!SOAP_action()");
        return false;
    }
    std::string body;
    // The body starts right after the status line, so it still holds the HTTP headers in front of
    // the XML.
    if (!parseHTTPResponse(reply, &body)) {
        writeNetLog("GetDescription,error:!parseHTTPResponse()");
        return false;
    }
    // Turns the service type stored by InternalSearch back into its index, which readDescription
    // expects; -1 stands for no match.
    int answered = -1;
    for (int t = 0; t < kTargetCount; ++t)
        if (searchTarget(t, m_version) == m_servicetype) answered = t;
    const DescriptionRead read = readDescription(body, answered, m_version, url);
    if (read.baseMissing) {
        writeNetLog("getProperty,error:posStart<0||posStart>=posEnd");
        writeNetLog("GetDescription,error:!getProperty(m_baseurl)");
    }
    m_baseurl = read.baseUrl;
    if (!read.serviceFound) return !m_controlurl.empty();
    // The answer may have named the device rather than a connection service. SOAP calls have to
    // name the service that owns the control URL, so the type found in the description takes over.
    m_servicetype = read.serviceType;
    if (read.error) {
        writeNetLog("getProperty,error:posStart<0||posStart>=posEnd");
        writeNetLog(read.error);
        return false;
    }
    m_controlurl = read.controlUrl;
    return !m_controlurl.empty();
}

bool MyUPnP::InitLocalIP() {
    LocalAddress& local = localAddress();
    const std::vector<Interface> interfaces = localInterfaces();
    if (interfaces.empty()) {
        local.text.clear();
        local.value = 0;
        return false;
    }
    std::uint32_t gatewayValue = 0;
    const bool gatewayDotted = parseDotted(m_gatewayhost, &gatewayValue);
    // Converted because the addresses it is applied to are in network byte order.
    const std::uint32_t net24 = htonl(0xffffff00u);
    bool chosen = false;
    for (const Interface& i : interfaces) {
        // Loopback needs no test of its own, as 127.x.x.x does not pass isPrivate. The loop runs
        // on after a match, so with several fitting addresses the last one listed is used.
        if (!isPrivate(i.address) || !gatewayDotted || (i.address & net24) != (gatewayValue & net24)) continue;
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = i.address;
        inet_ntop(AF_INET, &a, text, sizeof text);
        local.text = text;
        local.value = i.address;
        chosen = true;
    }
    if (chosen) return true;
    writeNetLog("upnp InitLocalIP error--->fail !");
    local.text.clear();
    local.value = 0;
    return false;
}

// Performs one request and reply on a new connection. Connecting, sending and receiving share a
// single deadline, so a slow start leaves less time for the rest. The reply is written only on
// success.
bool MyUPnP::SOAP_action(const std::string& ipAddress, int port, const std::string& request, std::string* reply) {
    if (request.size() >= kReplyLimit) {
        writeNetLog("SOAP_action,error:len>=51200");
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(scaledMs(kExchangeMs));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::uint32_t address = 0;
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    bool connected = false;
    // The port range is checked before the cast to 16 bits; 70000 would otherwise wrap to 4464.
    if (parseDotted(ipAddress, &address) && port > 0 && port <= 65535 && sock.get() >= 0) {
        to.sin_addr.s_addr = address;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            // A non-blocking connect usually reports that it is in progress. The socket becomes
            // writable on failure as well as on success, so SO_ERROR has to tell which it was.
            connected = true;
        } else if (errno == EINPROGRESS && waitFor(sock.get(), POLLOUT, deadline)) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    std::size_t sent = 0;
    while (connected && sent < request.size()) {
        // One send may take only part of the request, hence the running offset. MSG_NOSIGNAL turns
        // a connection closed by the gateway into an error return; without it SIGPIPE could end
        // the whole process.
        const ssize_t n = ::send(sock.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(sock.get(), POLLOUT, deadline)) break;
        } else {
            break;
        }
    }
    std::string got;
    bool complete = false, tooLarge = false, closed = false, timedOut = false;
    std::vector<char> buf(8192);
    while (connected && sent == request.size()) {
        // Checked before each read, so a reply with a known length ends at once and does not wait
        // for the gateway to close the connection.
        const ReplyFrame frame = httpReplyFrame(got.data(), got.size());
        if (frame.state == ReplyState::Complete) {
            // Drops bytes received past the end of the framed reply.
            got.resize(frame.length);
            complete = true;
            break;
        }
        if (frame.state == ReplyState::TooLarge) {
            tooLarge = true;
            break;
        }
        if (!waitFor(sock.get(), POLLIN, deadline)) {
            timedOut = true;
            // Without a length the reply is what came in time.
            complete = !got.empty() && !frame.hasLength;
            break;
        }
        const ssize_t n = ::recv(sock.get(), buf.data(), buf.size(), 0);
        if (n > 0) {
            // Only appended here; the loop then judges the grown text again, so a reply may arrive
            // in pieces of any size.
            got.append(buf.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed = true;
            // Without a length the reply ends with the connection.
            complete = !got.empty() && !frame.hasLength;
            break;
        }
    }
    (void)closed;
    (void)timedOut;
    if (tooLarge) {
        writeNetLog("SOAP_action,error:rlen>=51200");
        return false;
    }
    // A failed connection, an unfinished send and a timeout without data all end here with the
    // same log text.
    if (got.empty()) {
        writeNetLog("SOAP_action,error:rlen<=0||!rlen");
        return false;
    }
    // Reached when a length was announced but the data stopped early, for example 300 body bytes
    // of a promised 500.
    if (!complete) {
        writeNetLog("SOAP_action,error:reply shorter than its Content-Length");
        return false;
    }
    *reply = got;
    return true;
}

// Logs the reason when the status test fails. InvokeCommand passes null for rest, as it needs only
// the verdict.
bool MyUPnP::parseHTTPResponse(const std::string& reply, std::string* rest) {
    const char* error = nullptr;
    if (statusIsSuccess(reply, rest, &error)) return true;
    writeNetLog(error);
    return false;
}

bool MyUPnP::getProperty(const std::string& source, const std::string& name, std::string* value) {
    if (findProperty(source, name, value)) return true;
    writeNetLog("getProperty,error:posStart<0||posStart>=posEnd");
    return false;
}

bool MyUPnP::InvokeCommand(const std::string& action, const std::string& arguments, std::string* response) {
    // The control URL comes from a description that was read, so actions fail here until a search
    // has provided one.
    if (m_controlurl.empty()) {
        writeNetLog("InvokeCommand,error:!isComplete()");
        return false;
    }
    const UrlParts control = splitUrl(m_controlurl);
    if (control.host.empty()) {
        writeNetLog("InvokeCommand,error:addr.empty()");
        return false;
    }
    const std::string body = soapBody(m_servicetype, action, arguments);
    // Emptied before the exchange, so that after a connection failure the caller finds no fault
    // text from an earlier call.
    response->clear();
    std::string reply;
    if (!SOAP_action(control.host, control.port, soapRequest(control, m_servicetype, action, body), &reply)) {
        writeNetLog("InvokeCommand,error:!SOAP_action()");
        return false;
    }
    *response = reply;
    // The response is handed over before this test on purpose: a SOAP fault arrives with an error
    // status, and callers read its description and code from the text although the result is
    // false.
    if (!parseHTTPResponse(reply, nullptr)) {
        writeNetLog("InvokeCommand,error:!parseHTTPResponse()");
        return false;
    }
    return true;
}

bool MyUPnP::addPortMapping(int externalPort, int internalPort, const std::string& internalClient,
                            const std::string& description, const std::string& protocol, std::string* response) {
    // In version 1 of the service a lease of 0 means that the mapping does not expire, so it stays
    // on the gateway until it is deleted.
    const std::string args = xmlElement("NewRemoteHost", "") + xmlElement("NewExternalPort", externalPort) +
                             xmlElement("NewProtocol", protocol) + xmlElement("NewInternalPort", internalPort) +
                             xmlElement("NewInternalClient", internalClient) + xmlElement("NewEnabled", "1") +
                             xmlElement("NewPortMappingDescription", description) +
                             xmlElement("NewLeaseDuration", 0LL);
    return InvokeCommand("AddPortMapping", args, response);
}

bool MyUPnP::deletePortMapping(int externalPort, const std::string& protocol, std::string* response) {
    // The gateway identifies a mapping by remote host, external port and protocol, so these must
    // be given the same values as in addPortMapping.
    const std::string args = xmlElement("NewRemoteHost", "") + xmlElement("NewExternalPort", externalPort) +
                             xmlElement("NewProtocol", protocol);
    return InvokeCommand("DeletePortMapping", args, response);
}

// Returns 1 with all outputs set, 0 when the entry lacks a field, and -1 when the gateway refuses
// the index or the exchange fails. For 0 and -1 the outputs keep their former values.
int MyUPnP::GetPortMappingEntry(int index, std::uint16_t* externalPort, std::string* protocol,
                                std::uint16_t* internalPort, std::string* internalClient, std::string* description) {
    std::string response;
    if (!InvokeCommand("GetGenericPortMappingEntry", xmlElement("NewPortMappingIndex", index), &response)) {
        std::string desc, code;
        if (getErrorDescription(response, &desc, &code))
            writeNetLog("MyUPnP::GetPortMappingEntry,errorDescription:" + receivedForLog(desc) +
                        "\t errorCode:" + receivedForLog(code));
        return -1;
    }
    if (!externalPort || !protocol || !internalPort || !internalClient || !description) {
        // "GetPortMappingEntry中指针参数指向NULL Error" in GBK.
        writeNetLog("GetPortMappingEntry\xd6\xd0\xd6\xb8\xd5\xeb\xb2\xce\xca\xfd\xd6\xb8\xcf\xf2NULL Error");
        return -1;
    }
    // Indexed by the number in entry.missing, so the order must follow readMappingEntry: 1
    // external port, 2 internal port, 3 protocol, 4 client, 5 description. Slot 0 only fills the
    // place of "nothing missing".
    static const char* const kMissing[] = {
        "", "GetPortMappingEntry,error:!getProperty(tmpExternalPort)",
        "GetPortMappingEntry,error:!getProperty(tmpInternalPort)", "GetPortMappingEntry,error:!getProperty(pstrProtocol)",
        "GetPortMappingEntry,error:!getProperty(pstrInternalClient)",
        "GetPortMappingEntry,error:!getProperty(pstrDescription)"};
    const MappingEntryRead entry = readMappingEntry(response);
    if (entry.missing) {
        writeNetLog("getProperty,error:posStart<0||posStart>=posEnd");
        writeNetLog(kMissing[entry.missing]);
        return 0;
    }
    *externalPort = entry.externalPort;
    *internalPort = entry.internalPort;
    *protocol = entry.protocol;
    *internalClient = entry.internalClient;
    *description = entry.description;
    return 1;
}

// True means at least one mapping was deleted, not all: with three mappings and one refusal it
// returns true with deleted 2 and failed 1. An empty list gives false and two zeros. Without a
// usable local address the counters are not touched.
bool MyUPnP::clearNATPortMapping(std::list<UPNPNAT_MAPPING> mappings, int* deleted, int* failed) {
    if (!localAddress().ok) {
        writeNetLog("RemoveNATPortMapping,error:!!is_local_ip_ok");
        return false;
    }
    if (deleted) *deleted = 0;
    if (failed) *failed = 0;
    int gone = 0, kept = 0;
    bool result = false;
    for (const UPNPNAT_MAPPING& m : mappings) {
        std::string response;
        if (deletePortMapping(m.externalPort, m.protocol, &response)) {
            ++gone;
            result = true;
        } else {
            std::string desc, code;
            // A failed deletion is logged and counted, and the loop goes on, so one refusal does
            // not keep the remaining mappings in place.
            if (getErrorDescription(response, &desc, &code))
                writeNetLog("MyUPnP::clearNATPortMapping,errorDescription:" + receivedForLog(desc) +
                            "\t errorCode:" + receivedForLog(code));
            ++kept;
        }
    }
    mappings.clear();
    if (deleted) *deleted = gone;
    if (failed) *failed = kept;
    return result;
}

// Reads the fault text for the callers' logs. If none is found, as with the empty response after a
// failed connection, it logs what was received and returns false, so callers skip their own log
// line.
bool MyUPnP::getErrorDescription(const std::string& response, std::string* description, std::string* code) {
    if (findErrorDescription(response, description, code)) return true;
    writeNetLog(receivedForLog(response));
    OLOG(info, portmap, receivedForLog(response));
    OLOG(info, portmap, kFaultUnread);
    return false;
}

namespace {
// Made when the library is loaded, so the generator is seeded and the local
// address cleared before the first call.
MyUPnP theGateway;
}  // namespace

// Gives all exported functions the same object, so the control URL found by a search is there for
// later calls. Global constructors in other source files should not call this, since theGateway
// may not be built yet at that point.
MyUPnP& gateway() { return theGateway; }

}  // namespace natmapper
