/*
 * Builds the request texts for a UPnP gateway and picks its answers apart, working on strings
 * without touching a socket. The pieces chain: the search answer yields the description's
 * location, the description yields the service type and control URL, and those two go into the
 * SOAP request. A frame check on the bytes received so far tells when an HTTP reply is whole. No
 * state is kept between calls, so the caller carries each result to the next step.
 */
#include "natmapper/upnp_text.h"

#include <climits>

namespace natmapper {

namespace {

const char* const kUrnPrefix = "urn:schemas-upnp-org:";
const char* const kTargetKinds[kTargetCount] = {"service", "service", "device"};
const char* const kTargetNames[kTargetCount] = {"WANPPPConnection", "WANIPConnection", "InternetGatewayDevice"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the slice of a that starts at from; the caller keeps it inside a. Both must end
// together, so a header named content-length-x does not pass for content-length.
bool equalsNoCase(const std::string& a, std::size_t from, std::size_t length, const char* b) {
    std::size_t i = 0;
    for (; i < length && b[i]; ++i)
        if (lower(a[from + i]) != lower(b[i])) return false;
    return i == length && b[i] == '\0';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The number after a host's ":", read as an optional "-" and at most 19
// digits; 0 or nothing gives 80.
int portOf(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long long value = 0;
    // The value stops growing once it passes 65535 while the digits are still consumed, so long
    // input cannot overflow: 99999 and 999999 both end at 99999 and are refused below.
    for (int digits = 0; i < text.size() && digits < 19 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        if (value <= 65535) value = value * 10 + (text[i] - '0');  // beyond that it is no port anyway
    if (negative) value = -value;
    if (value == 0) return 80;
    // A socket port is 16 bits; anything else cannot be reached.
    if (value < 0 || value > 65535) return -1;
    return static_cast<int>(value);
}

}  // namespace

// The scheme is optional and its slashes are skipped before the path is looked for. From
// gw:5000/desc.xml come authority gw:5000, host gw, port 5000 and path /desc.xml; without a slash
// the path is /.
UrlParts splitUrl(const std::string& url) {
    UrlParts parts;
    std::size_t start = url.find("://");
    start = (start == std::string::npos) ? 0 : start + 3;
    const std::size_t slash = url.find('/', start);
    if (slash == std::string::npos) {
        parts.authority = url.substr(start);
        parts.path = "/";
    } else {
        parts.authority = url.substr(start, slash - start);
        parts.path = url.substr(slash);
    }
    const std::size_t colon = parts.authority.find(':');
    parts.host = parts.authority.substr(0, colon);
    parts.port = (colon == std::string::npos) ? 80 : portOf(parts.authority.substr(colon + 1));
    return parts;
}

std::string decimalText(long long value) { return std::to_string(value); }

std::string xmlElement(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">\r\n";
}

std::string xmlElement(const std::string& name, long long value) { return xmlElement(name, decimalText(value)); }

// Success is decided by the first character after the first blank, so 200 and 204 both pass. On
// success rest, which may be null, gets what follows the status line, headers included; error is
// written on failure alone.
bool statusIsSuccess(const std::string& reply, std::string* rest, const char** error) {
    const std::size_t blank = reply.find(' ');
    if (blank == std::string::npos) {
        *error = "parseHTTPResponse,error:pos==NULL";
        return false;
    }
    if (blank + 1 >= reply.size() || reply[blank + 1] != '2') {
        *error = "parseHTTPResponse,error:pos[0]!=2";
        return false;
    }
    const std::size_t lineEnd = reply.find("\r\n");
    if (lineEnd == std::string::npos) {
        *error = "parseHTTPResponse,error:pos==NULL";
        return false;
    }
    if (rest) *rest = reply.substr(lineEnd + 2);
    return true;
}

// Takes the first element whose opening tag matches exactly, in case and without attributes. An
// empty element is found and gives an empty text, while a missing tag leaves value untouched, so
// callers can tell the two cases apart.
bool findProperty(const std::string& source, const std::string& name, std::string* value) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const std::size_t start = source.find(open);
    if (start == std::string::npos) return false;
    const std::size_t end = source.find(close, start + open.size());
    if (end == std::string::npos) return false;
    *value = source.substr(start + open.size(), end - start - open.size());
    return true;
}

bool findErrorDescription(const std::string& response, std::string* description, std::string* code) {
    static const std::string kDescOpen = "<errorDescription>", kDescClose = "</errorDescription>";
    static const std::string kCodeOpen = "<errorCode>", kCodeClose = "</errorCode>";
    const std::size_t d0 = response.find(kDescOpen);
    const std::size_t d1 = d0 == std::string::npos ? d0 : response.find(kDescClose, d0 + kDescOpen.size());
    const std::size_t c0 = response.find(kCodeOpen);
    const std::size_t c1 = c0 == std::string::npos ? c0 : response.find(kCodeClose, c0 + kCodeOpen.size());
    // Both elements have to be complete before either output is written, so a failed call leaves
    // description and code as they were. An element at offset 0 counts as not found.
    if (d0 == std::string::npos || d0 == 0 || d1 == std::string::npos || c0 == std::string::npos || c0 == 0 ||
        c1 == std::string::npos)
        return false;
    *description = response.substr(d0 + kDescOpen.size(), d1 - d0 - kDescOpen.size());
    *code = response.substr(c0 + kCodeOpen.size(), c1 - c0 - kCodeOpen.size());
    return true;
}

// Judges the bytes received so far and can be repeated as more arrive. frame.length counts from
// the start of the status line: a 100-byte head with Content-Length 20 gives 120, and the reply is
// complete at 120 bytes or more.
ReplyFrame httpReplyFrame(const char* data, std::size_t size, std::size_t limit) {
    ReplyFrame frame;
    const std::string text(data, size < limit ? size : limit);
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        frame.state = size >= limit ? ReplyState::TooLarge : ReplyState::Incomplete;
        return frame;
    }
    const std::size_t bodyStart = headEnd + 4;
    // Header lines after the status line; the first Content-Length counts.
    std::size_t line = text.find("\r\n");
    while (line != std::string::npos && line < headEnd) {
        const std::size_t begin = line + 2;
        const std::size_t end = text.find("\r\n", begin);
        const std::size_t colon = text.find(':', begin);
        if (colon != std::string::npos && colon < end && equalsNoCase(text, begin, colon - begin, "content-length")) {
            std::size_t i = colon + 1;
            while (i < end && isBlank(text[i])) ++i;
            std::size_t length = 0;
            bool digits = false;
            for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
                digits = true;
                length = length * 10 + static_cast<std::size_t>(text[i] - '0');
                if (length >= limit) {
                    frame.state = ReplyState::TooLarge;
                    return frame;
                }
            }
            while (i < end && isBlank(text[i])) ++i;
            if (!digits || i != end) {
                // A length that cannot be read cannot be waited for.
                frame.state = ReplyState::TooLarge;
                return frame;
            }
            frame.hasLength = true;
            frame.length = bodyStart + length;
            break;
        }
        line = end;
    }
    // Without a Content-Length the reply is not reported complete however much arrives; it stays
    // incomplete until the limit is reached.
    if (!frame.hasLength) {
        frame.state = size >= limit ? ReplyState::TooLarge : ReplyState::Incomplete;
        return frame;
    }
    // The limit itself is already too much: with a limit of 4096, a 100-byte head and a 3996-byte
    // body are refused.
    if (frame.length >= limit)
        frame.state = ReplyState::TooLarge;
    else if (size >= frame.length)
        frame.state = ReplyState::Complete;
    return frame;
}

// index must lie within the tables. Index 1 with version 1 gives
// urn:schemas-upnp-org:service:WANIPConnection:1, the form looked for in both search answers and
// descriptions.
std::string searchTarget(int index, int version) {
    return std::string(kUrnPrefix) + kTargetKinds[index] + ":" + kTargetNames[index] + ":" + decimalText(version);
}

std::string searchRequest(const std::string& target) {
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: 6\r\n"
           "ST: " +
           target + "\r\n\r\n";
}

// Checks the status, then the target, then the location, and stops at the first that fails with
// its error text set. A target found before a missing location stays in the answer.
SsdpAnswer readSsdpAnswer(const std::string& datagram, int version) {
    SsdpAnswer answer;
    std::string rest;
    if (!statusIsSuccess(datagram, &rest, &answer.statusError)) {
        answer.error = "InternalSearch,error:!parseHTTPResponse()";
        return answer;
    }
    for (int i = 0; i < kTargetCount && answer.target < 0; ++i)
        if (rest.find(searchTarget(i, version)) != std::string::npos) answer.target = i;
    if (answer.target < 0) {
        answer.error = "The Router No Return";
        return answer;
    }
    bool found = false;
    for (std::size_t begin = 0; begin < rest.size() && !found;) {
        std::size_t end = rest.find("\r\n", begin);
        if (end == std::string::npos) end = rest.size();
        const std::size_t colon = rest.find(':', begin);
        if (colon != std::string::npos && colon < end && equalsNoCase(rest, begin, colon - begin, "location")) {
            found = true;
            std::size_t from = colon + 1, to = end;
            while (from < to && isBlank(rest[from])) ++from;
            while (to > from && isBlank(rest[to - 1])) --to;
            answer.location = rest.substr(from, to - from);
        }
        begin = end + 2;
    }
    if (!found)
        answer.error = "InternalSearch,error:pos==NULL";
    else if (answer.location.empty())
        answer.error = "InternalSearch,error:m_description.empty()";
    return answer;
}

DescriptionRead readDescription(const std::string& body, int answeredTarget, int version,
                                const UrlParts& description) {
    DescriptionRead read;
    std::string base;
    if (!findProperty(body, "URLBase", &base)) read.baseMissing = true;
    if (base.empty()) base = "http://" + description.authority + "/";
    if (base.back() != '/') base += '/';
    read.baseUrl = base;

    // The answered service first. A device answer names no service, and
    // gateways answer service targets they do not list (miniupnpd answers
    // the PPP target with only an IP connection), so the other WAN
    // connection services follow in table order.
    std::vector<int> candidates;
    if (answeredTarget >= 0 && answeredTarget != kDeviceTarget) candidates.push_back(answeredTarget);
    for (int i = 0; i < kTargetCount; ++i)
        if (i != kDeviceTarget && i != answeredTarget) candidates.push_back(i);
    std::string piece;
    for (int candidate : candidates) {
        const std::string type = searchTarget(candidate, version);
        const std::string tag = "<serviceType>" + type + "</serviceType>";
        const std::size_t at = body.find(tag);
        if (at == std::string::npos) continue;
        // The piece runs from behind the service type to the end of that service, so a controlURL
        // of a neighbouring service is not picked up. It has to follow the service type to be
        // found.
        const std::size_t from = at + tag.size();
        const std::size_t end = body.find("</service>", from);
        if (end == std::string::npos) continue;
        piece = body.substr(from, end - from);
        read.serviceType = type;
        read.serviceFound = true;
        break;
    }
    if (!read.serviceFound) return read;

    std::string control;
    if (!findProperty(piece, "controlURL", &control)) {
        read.error = "GetDescription,error:!getProperty(m_controlurl)";
        return read;
    }
    // An empty controlURL returns with serviceFound set but no control URL or error text filled
    // in, so serviceFound alone does not mean that actions can be sent.
    if (control.empty()) return read;
    std::string joined;
    if (control[0] == '/')
        joined = base + control.substr(1);
    else if (control.find("://") != std::string::npos)
        joined = control;
    else
        joined = base + control;
    // SOAP goes to the host that served the description, whatever host the
    // description itself names.
    read.controlUrl = "http://" + description.authority + splitUrl(joined).path;
    return read;
}

// No header asks the gateway to close the connection, so under HTTP/1.1 it may stay open after the
// reply, whose end then has to be told from its length.
std::string descriptionRequest(const UrlParts& url) {
    return "GET " + url.path + " HTTP/1.1\r\nHOST: " + url.authority + "\r\nACCEPT-LANGUAGE: en\r\n\r\n";
}

std::string soapBody(const std::string& serviceType, const std::string& action, const std::string& arguments) {
    std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope\r\n"
        "    xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n"
        "    s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "  <s:Body>\r\n"
        "    <u:" +
        action + " xmlns:u=\"" + serviceType + "\">\r\n";
    body += arguments;
    body += "    </u:" + action + ">\r\n  </s:Body>\r\n</s:Envelope>\r\n\r\n";
    return body;
}

// Content-Length counts the bytes of body as given, final blank line included. serviceType and
// action should be the ones body was built with, since the header and the envelope both name them.
std::string soapRequest(const UrlParts& control, const std::string& serviceType, const std::string& action,
                        const std::string& body) {
    return "POST " + control.path + " HTTP/1.1\r\n" + "HOST: " + control.authority + "\r\n" +
           "Content-Length: " + decimalText(static_cast<long long>(body.size())) + "\r\n" +
           "Content-Type: text/xml; charset=\"utf-8\"\r\n" + "SOAPAction: \"" + serviceType + "#" + action +
           "\"\r\n\r\n" + body;
}

// Reads digits up to the first other character, so no digits give 0. The result keeps the low 16
// bits of the value: 70000 comes out as 4464.
std::uint16_t leadingPort(const std::string& text) {
    long value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX / 10) break;
    }
    return static_cast<std::uint16_t>(value);
}

// missing holds the number of the first absent field in the order tested here, and later fields
// are not looked up. Without NewProtocol it is 3, both ports are filled, and the client and
// description are left unread.
MappingEntryRead readMappingEntry(const std::string& reply) {
    MappingEntryRead entry;
    std::string external, internal;
    if (!findProperty(reply, "NewExternalPort", &external)) {
        entry.missing = 1;
    } else if (!findProperty(reply, "NewInternalPort", &internal)) {
        entry.missing = 2;
    } else if (!findProperty(reply, "NewProtocol", &entry.protocol)) {
        entry.missing = 3;
    } else if (!findProperty(reply, "NewInternalClient", &entry.internalClient)) {
        entry.missing = 4;
    } else if (!findProperty(reply, "NewPortMappingDescription", &entry.description)) {
        entry.missing = 5;
    }
    entry.externalPort = leadingPort(external);
    entry.internalPort = leadingPort(internal);
    return entry;
}

}  // namespace natmapper
