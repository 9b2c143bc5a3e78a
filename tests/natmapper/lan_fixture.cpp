/*
 * Builds the two-namespace network for tests of the port mapper against a scripted gateway, and
 * composes and takes apart the SSDP, XML and SOAP texts such a gateway exchanges. SetUp must
 * succeed before anything else is used, since it names the namespaces and creates the work folder.
 * A test then starts a gateway with its two scripts in one namespace and runs the probe in the
 * other. The run is kept in lastRun_ and its log stays in the work folder, so both can be examined
 * afterwards.
 */
#include "lan_fixture.h"

#include "natmapper/upnp_text.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

// A const at namespace scope is normally local to its file; the extern declaration in the header,
// seen first, is what lets other tests link to it.
const char* const kIpService = "urn:schemas-upnp-org:service:WANIPConnection:1";
const char* const kPppService = "urn:schemas-upnp-org:service:WANPPPConnection:1";
const char* const kGatewayDevice = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

// Lacking root or namespaces skips the test; a failure after that point fails it. ready_ is set at
// the very end, so it stays false on either way out.
void LanTest::SetUp() {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    if (!ns_.add("onmg", &gw_) || !ns_.add("onmc", &client_))
        GTEST_SKIP() << "network namespaces cannot be made here (ip netns)";
    const std::string tag = std::to_string(getpid());
    // The process id in the link names keeps test programs that run side by side apart, and each
    // end is created directly in its namespace.
    ASSERT_TRUE(NetNamespaces::ip({"link", "add", "onva" + tag, "netns", gw_, "type", "veth", "peer", "name",
                                   "onvb" + tag, "netns", client_}));
    ASSERT_TRUE(NetNamespaces::ip({"-n", gw_, "addr", "add", std::string(kGateway) + "/24", "dev", "onva" + tag}));
    ASSERT_TRUE(NetNamespaces::ip({"-n", client_, "addr", "add", std::string(kClient) + "/24", "dev", "onvb" + tag}));
    ASSERT_TRUE(NetNamespaces::ip({"-n", gw_, "link", "set", "onva" + tag, "up"}));
    ASSERT_TRUE(NetNamespaces::ip({"-n", client_, "link", "set", "onvb" + tag, "up"}));
    // The mapper's search goes to a multicast address, and with no default route here it could not
    // be sent without this one.
    ASSERT_TRUE(NetNamespaces::ip({"-n", client_, "route", "add", "224.0.0.0/4", "dev", "onvb" + tag}));
    // probe() and log() dereference work_, so they may be called only once SetUp has come this
    // far.
    work_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(work_->isValid());
    ASSERT_EQ(mkdir((work_->path() + "/LOG_TEXT").toUtf8().constData(), 0700), 0);
    ready_ = true;
}

bool LanTest::startGateway(ScriptedGateway::SsdpScript ssdp, ScriptedGateway::HttpScript http) {
    // Assigning destroys an earlier gateway, whose destructor joins its threads, before start()
    // binds the fixed SSDP port again. The scripts run on the gateway's threads, so whatever they
    // capture must outlive it or be guarded.
    gateway_ = std::make_unique<ScriptedGateway>(gw_, kGateway, std::move(ssdp), std::move(http));
    const bool started = gateway_->start();
    EXPECT_TRUE(started) << "the scripted gateway did not start";
    return started;
}

std::vector<std::string> LanTest::probe(const std::vector<std::string>& commands) {
    // The whole run is stored because out() gives the full standard output, including the
    // library's own lines that probeResults() drops.
    lastRun_ = runIn(client_, work_->path().toStdString(), {"ORLANE_NATMAPPER_SLEEP_PERCENT=10"}, probePath(),
                     commands);
    EXPECT_EQ(lastRun_.exitCode, 0) << lastRun_.err;
    return probeResults(lastRun_.out);
}

std::string LanTest::log() const {
    // A log that does not exist reads as an empty string.
    std::ifstream in((work_->path() + "/LOG_TEXT/dv_net_p.log").toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ssdpAnswer(const std::string& target, const std::string& location, const std::string& locationHeader) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + target + "\r\nUSN: uuid:1::" + target +
           "\r\nEXT:\r\n" + locationHeader + location + "\r\n\r\n";
}

// urlBase goes in unchanged between the root tag and the device, so it has to be a whole element
// or empty. The services end up one device level below the gateway device.
std::string description(const std::string& services, const std::string& urlBase) {
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + urlBase +
           "<device><deviceType>" + kGatewayDevice + "</deviceType><deviceList><device><deviceType>"
           "urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>" +
           services + "</serviceList></device></deviceList></device></root>";
}

// Entries can be joined one after another to describe a gateway with several services.
std::string serviceEntry(const std::string& type, const std::string& controlUrl) {
    return "<service><serviceType>" + type + "</serviceType><serviceId>urn:upnp-org:serviceId:X</serviceId>"
           "<controlURL>" + controlUrl + "</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
           "</service>";
}

// The arguments are ready-made XML and are not escaped. The action "AddPortMapping" gives the
// element u:AddPortMappingResponse, in the namespace of kIpService whichever service was asked.
std::string soapResponse(const std::string& action, const std::string& arguments) {
    return ScriptedGateway::reply(
        "200 OK", "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                  "<s:Body><u:" + action + "Response xmlns:u=\"" + kIpService + "\">" + arguments + "</u:" + action +
                  "Response></s:Body></s:Envelope>\r\n");
}

// SOAP over HTTP reports a fault with status 500. The code is text, so a test can also send one
// that is not a number.
std::string soapFault(const std::string& code, const std::string& description) {
    return ScriptedGateway::reply(
        "500 Internal Server Error",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" + code + "</errorCode>"
        "<errorDescription>" + description + "</errorDescription></UPnPError></detail></s:Fault></s:Body>"
        "</s:Envelope>\r\n");
}

// Takes what lies between '#' and the closing quote:
// "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping" gives "AddPortMapping". The
// header name must match exactly, case included, and its value is expected to contain the '#'.
std::string soapAction(const std::string& request) {
    const std::size_t at = request.find("\r\nSOAPAction: \"");
    if (at == std::string::npos) return {};
    const std::size_t hash = request.find('#', at);
    const std::size_t quote = request.find('"', hash);
    return request.substr(hash + 1, quote - hash - 1);
}

// The result of findProperty is not looked at, so an argument that is absent and one that is empty
// may both come out as "".
std::string soapArgument(const std::string& request, const std::string& name) {
    std::string value;
    natmapper::findProperty(request, name, &value);
    return value;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa", as the search resumes at index 2.
// The part must not be empty, or the search would not advance.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}
