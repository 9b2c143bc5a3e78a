#pragma once
// The port mapper's text work: URL split, element reading, the status test,
// HTTP reply framing, SSDP answers, device descriptions and SOAP texts. No
// sockets here, so every reader can be driven by the fuzzer and by tables.
// Every reader works on a text it is given whole and looks no further than
// its end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace natmapper {

// Replies (description, SOAP) and requests stay below this many bytes.
constexpr std::size_t kReplyLimit = 51200;
// An SSDP answer is read into this many bytes.
constexpr std::size_t kDatagramLimit = 10240;

struct UrlParts {
    std::string path = "/";
    std::string host;
    std::string authority;
    int port = 80;
};
UrlParts splitUrl(const std::string& url);

std::string decimalText(long long value);
std::string xmlElement(const std::string& name, const std::string& value);
std::string xmlElement(const std::string& name, long long value);

// The status test: the character after the first blank must be "2" and a
// line end must follow. On success `rest` is the text after the first line
// end; on failure `error` is the log text of the reason.
bool statusIsSuccess(const std::string& reply, std::string* rest, const char** error);

// The text between the first "<name>" and the first "</name>" after it.
bool findProperty(const std::string& source, const std::string& name, std::string* value);

// errorDescription and errorCode of a SOAP fault.
bool findErrorDescription(const std::string& response, std::string* description, std::string* code);

// How much of an HTTP reply has arrived.
enum class ReplyState { Incomplete, Complete, TooLarge };
struct ReplyFrame {
    ReplyState state = ReplyState::Incomplete;
    std::size_t length = 0;  // the whole reply's length when Complete
    bool hasLength = false;  // the head is complete and names a Content-Length
};
// Reads the head of `data`; a reply of `limit` bytes or more is TooLarge.
ReplyFrame httpReplyFrame(const char* data, std::size_t size, std::size_t limit = kReplyLimit);

// The search targets, in the order they are sent and matched.
constexpr int kTargetCount = 3;
constexpr int kDeviceTarget = 2;
std::string searchTarget(int index, int version);
std::string searchRequest(const std::string& target);

// What an SSDP answer says. `error` is set when the answer cannot be used;
// `statusError` then holds the status test's own reason, if it failed.
struct SsdpAnswer {
    int target = -1;
    std::string location;
    const char* error = nullptr;
    const char* statusError = nullptr;
};
SsdpAnswer readSsdpAnswer(const std::string& datagram, int version);

// What a device description gives for the service type of the answer.
struct DescriptionRead {
    bool baseMissing = false;   // no URLBase element (logged, not fatal)
    std::string baseUrl;        // ends in "/"
    bool serviceFound = false;  // a WAN connection service of the type was listed
    std::string serviceType;    // the WAN connection service found, the answered one first
    const char* error = nullptr;
    std::string controlUrl;     // on the description's host and port
};
DescriptionRead readDescription(const std::string& body, int answeredTarget, int version,
                                const UrlParts& description);

std::string descriptionRequest(const UrlParts& url);

// The envelope around one action; `arguments` are xmlElement lines.
std::string soapBody(const std::string& serviceType, const std::string& action, const std::string& arguments);
std::string soapRequest(const UrlParts& control, const std::string& serviceType, const std::string& action,
                        const std::string& body);

// The fields of a GetGenericPortMappingEntry reply. `missing` is the first
// field not found (1 external port ... 5 description), 0 when all are there.
struct MappingEntryRead {
    int missing = 0;
    std::uint16_t externalPort = 0;
    std::uint16_t internalPort = 0;
    std::string protocol;
    std::string internalClient;
    std::string description;
};
MappingEntryRead readMappingEntry(const std::string& reply);

// The leading decimal digits of a text as a port number.
std::uint16_t leadingPort(const std::string& text);

}  // namespace natmapper
