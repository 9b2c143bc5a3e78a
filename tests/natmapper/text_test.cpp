// The port mapper's readers and writers, by table: URL split, status test,
// element reading, faults, reply framing, SSDP answers, descriptions and the
// exact SOAP request.
#include "natmapper/upnp_text.h"

#include <gtest/gtest.h>

using namespace natmapper;

// Checks that the host is split from the port while the authority keeps both as written; the
// authority is what the requests send as HOST.
TEST(NatText, SplitsUrls) {
    struct Row {
        const char* url;
        // Keeps the query, and is "/" when the URL has none, so a request line can be built from
        // any of these rows.
        const char* path;
        const char* host;
        const char* authority;
        // 80 when the port is missing, empty or 0, and -1 when the number cannot be a port. Digits
        // are read up to the first other character, so "81x" gives 81.
        int port;
    } rows[] = {
        {"http://10.0.0.1:5000/rootDesc.xml", "/rootDesc.xml", "10.0.0.1", "10.0.0.1:5000", 5000},
        {"http://10.0.0.1", "/", "10.0.0.1", "10.0.0.1", 80},
        {"10.0.0.1:0/a/b", "/a/b", "10.0.0.1", "10.0.0.1:0", 80},
        {"HTTP://h:81x/p?q", "/p?q", "h", "h:81x", 81},
        {"http://h:/p", "/p", "h", "h:", 80},
        {"http://h:70000/p", "/p", "h", "h:70000", -1},        // no such port
        {"http://h:-5/p", "/p", "h", "h:-5", -1},
        {"http://h:99999999999999999999999/p", "/p", "h", "h:99999999999999999999999", -1},
        {"", "/", "", "", 80},
    };
    for (const Row& r : rows) {
        const UrlParts u = splitUrl(r.url);
        EXPECT_EQ(u.path, r.path) << r.url;
        EXPECT_EQ(u.host, r.host) << r.url;
        EXPECT_EQ(u.authority, r.authority) << r.url;
        EXPECT_EQ(u.port, r.port) << r.url;
    }
}

TEST(NatText, StatusTestAndElements) {
    struct Row {
        const char* reply;
        bool ok;
        // What follows the status line. Compared only on success.
        const char* rest;
        // "pos==NULL" stands for a missing blank or a missing line end. "pos[0]!=2" means that the
        // character after the blank is not a 2, which includes there being none, as in "HTTP/1.1
        // ".
        const char* error;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nx", true, "A: b\r\n\r\nx", nullptr},
        {"HTTP/1.1 204\r\n", true, "", nullptr},
        {"HTTP/1.1 500 Internal\r\n\r\n<fault/>", false, "", "parseHTTPResponse,error:pos[0]!=2"},
        {"HTTP/1.1", false, "", "parseHTTPResponse,error:pos==NULL"},
        {"HTTP/1.1 ", false, "", "parseHTTPResponse,error:pos[0]!=2"},
        {"HTTP/1.1 200 OK", false, "", "parseHTTPResponse,error:pos==NULL"},  // no line end
    };
    for (const Row& r : rows) {
        std::string rest;
        // Starts as null, so a failure that sets no text is caught by the comparison below.
        const char* error = nullptr;
        EXPECT_EQ(statusIsSuccess(r.reply, &rest, &error), r.ok) << r.reply;
        if (r.ok) {
            EXPECT_EQ(rest, r.rest);
        } else {
            EXPECT_STREQ(error, r.error);
        }
    }

    // A marker value, so that a failed search which still writes to its output would show.
    std::string v = "unchanged";
    EXPECT_TRUE(findProperty("<a><b> x &amp; </b></a>", "b", &v));
    EXPECT_EQ(v, " x &amp; ");  // neither trimmed nor decoded
    // An empty element counts as found and overwrites the old value.
    EXPECT_TRUE(findProperty("<b></b>", "b", &v));
    EXPECT_EQ(v, "");
    v = "unchanged";
    // The opening tag is matched literally as "<b>", so an attribute or a namespace prefix makes
    // the element invisible.
    EXPECT_FALSE(findProperty("<b attr=\"1\">x</b>", "b", &v));
    EXPECT_FALSE(findProperty("<u:b>x</u:b>", "b", &v));
    EXPECT_FALSE(findProperty("</b><b>x", "b", &v));  // closing tag must follow
    EXPECT_EQ(v, "unchanged");

    std::string d, c;
    // The leading blank matters: the opening tags must lie past position 0. Here it moves
    // <errorCode> to position 1.
    EXPECT_TRUE(findErrorDescription(" <errorCode>718</errorCode><errorDescription>Conflict</errorDescription>", &d, &c));
    EXPECT_EQ(d, "Conflict");
    EXPECT_EQ(c, "718");
    // An opening tag at the very start does not count.
    EXPECT_FALSE(findErrorDescription("<errorDescription>x</errorDescription><errorCode>1</errorCode>", &d, &c));
    // Both elements are needed; a description without a code does not count.
    EXPECT_FALSE(findErrorDescription(" <errorDescription>x</errorDescription>", &d, &c));
    // The closing tag of the code stands before its opening tag, so the code has no end and the
    // fault is unreadable.
    EXPECT_FALSE(findErrorDescription(" </errorCode><errorCode>1 <errorDescription>x</errorDescription>", &d, &c));
}

TEST(NatText, FramesRepliesByContentLength) {
    struct Row {
        // A std::string and not a literal, as some rows are built from 51200 characters.
        std::string bytes;
        // Incomplete means that reading goes on. TooLarge also covers lengths that are no usable
        // number, such as "-1" or "1 2", so these are refused and not waited for.
        ReplyState state;
        // Head and body together, checked for complete replies only. In the first row the head has
        // 17 + 19 + 2 = 38 bytes and the body 3, giving 41; "EXTRA" is not counted. Near the limit
        // the head has 42 bytes: with 51160 that makes 51202 and is refused, with 51130 it makes
        // 51172 and may still arrive.
        std::size_t length;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA", ReplyState::Complete, 41},
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH:3 \r\n\r\nab", ReplyState::Incomplete, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ReplyState::Complete, 38},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", ReplyState::Incomplete, 0},     // head not ended
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nabc", ReplyState::Incomplete, 0},      // to the close
        {"HTTP/1.1 200 OK\r\nContent-Length: 51200\r\n\r\n", ReplyState::TooLarge, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 51160\r\n\r\n", ReplyState::TooLarge, 0},  // head + body reach the limit
        {"HTTP/1.1 200 OK\r\nContent-Length: 51130\r\n\r\n", ReplyState::Incomplete, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\n", ReplyState::TooLarge, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", ReplyState::TooLarge, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", ReplyState::TooLarge, 0},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 1\r\n\r\n", ReplyState::Incomplete, 0},
        {std::string(51200, 'x'), ReplyState::TooLarge, 0},
        {"HTTP/1.1 200 OK\r\n" + std::string(51200, 'x'), ReplyState::TooLarge, 0},
    };
    for (const Row& r : rows) {
        const ReplyFrame f = httpReplyFrame(r.bytes.data(), r.bytes.size());
        // Compared as numbers so that a failure prints readable values. The message is cut to 60
        // characters because some rows hold more than 51200.
        EXPECT_EQ(static_cast<int>(f.state), static_cast<int>(r.state)) << r.bytes.substr(0, 60);
        if (r.state == ReplyState::Complete) {
            EXPECT_EQ(f.length, r.length) << r.bytes.substr(0, 60);
        }
    }
}

TEST(NatText, ReadsSsdpAnswers) {
    const std::string ip = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const std::string ppp = "urn:schemas-upnp-org:service:WANPPPConnection:1";
    const std::string igd = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    struct Row {
        std::string datagram;
        // Index in the target table: 0 for the PPP connection, 1 for the IP connection, 2 for the
        // gateway device, -1 for none. It can be set along with an error, as in the row whose
        // LOCATION header is missing.
        int target;
        // Without the blanks around it. Compared only when no error is expected.
        const char* location;
        const char* error;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nST: " + ip + "\r\nLOCATION: http://10.0.0.1:5000/d.xml\r\n\r\n", 1,
         "http://10.0.0.1:5000/d.xml", nullptr},
        // Header names in any case, with or without blanks after the colon.
        {"HTTP/1.1 200 OK\r\nlOcAtIoN:http://10.0.0.1/d\r\nST: " + ip + "\r\n\r\n", 1, "http://10.0.0.1/d", nullptr},
        {"HTTP/1.1 200 OK\r\nLocation: \t http://10.0.0.1/d \r\nST: " + ip + "\r\n", 1, "http://10.0.0.1/d", nullptr},
        // The first target of the table found anywhere in the answer wins.
        {"HTTP/1.1 200 OK\r\nST: " + igd + "\r\nUSN: x::" + ppp + "\r\nLOCATION: http://h/\r\n\r\n", 0, "http://h/",
         nullptr},
        {"HTTP/1.1 200 OK\r\nST: " + igd + "\r\nLOCATION: http://h/\r\n\r\n", 2, "http://h/", nullptr},
        {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:2\r\nLOCATION: http://h/\r\n\r\n", -1,
         "", "The Router No Return"},
        {"HTTP/1.1 200 OK\r\nST: " + ip + "\r\nX-LOCATION: http://h/\r\n\r\n", 1, "",
         "InternalSearch,error:pos==NULL"},
        {"HTTP/1.1 200 OK\r\nST: " + ip + "\r\nLOCATION:  \r\n\r\n", 1, "", "InternalSearch,error:m_description.empty()"},
        {"HTTP/1.1 404 Not Found\r\nST: " + ip + "\r\nLOCATION: http://h/\r\n\r\n", -1, "",
         "InternalSearch,error:!parseHTTPResponse()"},
        // A header line cut at the end of the datagram still counts.
        {"HTTP/1.1 200 OK\r\nST: " + ip + "\r\nLOCATION: http://h/x", 1, "http://h/x", nullptr},
    };
    for (const Row& r : rows) {
        // The 1 is the version asked for, which is why the answer naming version 2 of the IP
        // service matches no target.
        const SsdpAnswer a = readSsdpAnswer(r.datagram, 1);
        EXPECT_EQ(a.target, r.target) << r.datagram;
        if (r.error) {
            EXPECT_STREQ(a.error, r.error) << r.datagram;
        } else {
            EXPECT_EQ(a.error, nullptr) << r.datagram;
            EXPECT_EQ(a.location, r.location);
        }
    }
    // The same table index with another version: only the final number changes.
    EXPECT_EQ(searchTarget(1, 2), "urn:schemas-upnp-org:service:WANIPConnection:2");
    EXPECT_EQ(searchRequest(ip), "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                 "MX: 6\r\nST: " + ip + "\r\n\r\n");
}

// Each row gives a description body and the target that was answered, and expects the base URL,
// the chosen service and the control URL made from them.
TEST(NatText, ReadsDescriptions) {
    const std::string ipType = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const std::string pppType = "urn:schemas-upnp-org:service:WANPPPConnection:1";
    // Type first, then control URL, inside one <service> element. Rows about broken elements write
    // the tags out themselves.
    auto service = [](const std::string& type, const std::string& control) {
        return "<service><serviceType>" + type + "</serviceType><controlURL>" + control + "</controlURL></service>";
    };
    // The address the description came from. It supplies the base when the body names none, and
    // the host of the control URL in each case.
    const UrlParts where = splitUrl("http://10.0.0.1:5000/rootDesc.xml");
    struct Row {
        const char* name;
        std::string body;
        // Index of the answered target. That service is preferred when listed: with 0 and both
        // services present, PPP is taken although IP comes first. Otherwise a listed WAN service
        // is used.
        int answered;
        // True only when there is no URLBase element. An empty one is not missing, yet it leads to
        // the same base, the description's own root.
        bool baseMissing;
        const char* base;
        const char* serviceType;  // null: no WAN service found
        const char* control;
        // Null does not mean success: a description without a WAN service and one with an empty
        // control URL set no error. A caller also has to look at serviceFound and controlUrl.
        const char* error;
    } rows[] = {
        {"no URLBase, control with a slash", service(ipType, "/ctl/IPConn"), 1, true, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://10.0.0.1:5000/ctl/IPConn", nullptr},
        {"URLBase with a path", "<URLBase>http://10.0.0.1:5000/base</URLBase>" + service(ipType, "/ctl"), 1, false,
         "http://10.0.0.1:5000/base/", "urn:schemas-upnp-org:service:WANIPConnection:1",
         "http://10.0.0.1:5000/base/ctl", nullptr},
        {"control without a slash joins the base", "<URLBase>http://10.0.0.1:5000/b/</URLBase>" + service(ipType, "c"),
         1, false, "http://10.0.0.1:5000/b/", "urn:schemas-upnp-org:service:WANIPConnection:1",
         "http://10.0.0.1:5000/b/c", nullptr},
        {"an empty URLBase", "<URLBase></URLBase>" + service(ipType, "/c"), 1, false, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://10.0.0.1:5000/c", nullptr},
        {"control and base on other hosts stay on the description's host",
         "<URLBase>http://192.0.2.1:80/</URLBase>" + service(ipType, "http://198.51.100.3:81/ctl/x"), 1, false,
         "http://192.0.2.1:80/", "urn:schemas-upnp-org:service:WANIPConnection:1", "http://10.0.0.1:5000/ctl/x",
         nullptr},
        {"a device answer takes the WAN service listed", service(ipType, "/ctl/IP"), 2, true, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://10.0.0.1:5000/ctl/IP", nullptr},
        {"a PPP answer with only an IP service listed", service(ipType, "/ctl/IP"), 0, true, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://10.0.0.1:5000/ctl/IP", nullptr},
        {"the answered service comes first", service(ipType, "/ip") + service(pppType, "/ppp"), 0, true,
         "http://10.0.0.1:5000/", "urn:schemas-upnp-org:service:WANPPPConnection:1", "http://10.0.0.1:5000/ppp",
         nullptr},
        {"no WAN service", service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f"), 1, true,
         "http://10.0.0.1:5000/", nullptr, "", nullptr},
        {"service never closed", "<serviceType>" + ipType + "</serviceType><controlURL>/c</controlURL>", 1, true,
         "http://10.0.0.1:5000/", nullptr, "", nullptr},
        {"service without controlURL", "<service><serviceType>" + ipType + "</serviceType></service>", 1, true,
         "http://10.0.0.1:5000/", "urn:schemas-upnp-org:service:WANIPConnection:1", "",
         "GetDescription,error:!getProperty(m_controlurl)"},
        {"controlURL after the service's end", "<service><serviceType>" + ipType +
         "</serviceType></service><controlURL>/c</controlURL>", 1, true, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "", "GetDescription,error:!getProperty(m_controlurl)"},
        {"an empty controlURL", service(ipType, ""), 1, true, "http://10.0.0.1:5000/",
         "urn:schemas-upnp-org:service:WANIPConnection:1", "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DescriptionRead d = readDescription(r.body, r.answered, 1, where);
        EXPECT_EQ(d.baseMissing, r.baseMissing);
        EXPECT_EQ(d.baseUrl, r.base);
        EXPECT_EQ(d.serviceFound, r.serviceType != nullptr);
        // The type is compared only where a service is expected; a null pointer must not reach the
        // string comparison.
        if (r.serviceType) {
            EXPECT_EQ(d.serviceType, r.serviceType);
        }
        EXPECT_EQ(d.controlUrl, r.control);
        if (r.error) {
            EXPECT_STREQ(d.error, r.error);
        } else {
            EXPECT_EQ(d.error, nullptr);
        }
    }
    EXPECT_EQ(descriptionRequest(where),
              "GET /rootDesc.xml HTTP/1.1\r\nHOST: 10.0.0.1:5000\r\nACCEPT-LANGUAGE: en\r\n\r\n");
}

// The request of one AddPortMapping, byte for byte as a gateway receives it.
TEST(NatText, WritesTheSoapRequestExactly) {
    const std::string type = "urn:schemas-upnp-org:service:WANIPConnection:1";
    // Covers text and number values: 12345 comes out as plain decimal digits, and an empty string
    // still gives an opening and a closing tag.
    const std::string args = xmlElement("NewRemoteHost", "") + xmlElement("NewExternalPort", 12345LL) +
                             xmlElement("NewLeaseDuration", 0LL);
    const std::string body = soapBody(type, "AddPortMapping", args);
    // The arguments are placed as they are, without indentation, between the indented action tags.
    // The empty line at the end is part of the body.
    const std::string expectedBody =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope\r\n"
        "    xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n"
        "    s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "  <s:Body>\r\n"
        "    <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
        "<NewRemoteHost></NewRemoteHost>\r\n"
        "<NewExternalPort>12345</NewExternalPort>\r\n"
        "<NewLeaseDuration>0</NewLeaseDuration>\r\n"
        "    </u:AddPortMapping>\r\n"
        "  </s:Body>\r\n"
        "</s:Envelope>\r\n"
        "\r\n";
    EXPECT_EQ(body, expectedBody);
    // The action name appears twice, in the SOAPAction header after the type and "#", and as the
    // element in the body. Content-Length is the size of the body alone.
    EXPECT_EQ(soapRequest(splitUrl("http://10.0.0.1:5000/ctl/IPConn"), type, "AddPortMapping", body),
              "POST /ctl/IPConn HTTP/1.1\r\n"
              "HOST: 10.0.0.1:5000\r\n"
              "Content-Length: " + std::to_string(expectedBody.size()) + "\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\n"
              "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
              "\r\n" + expectedBody);
    EXPECT_EQ(decimalText(-42), "-42");
    EXPECT_EQ(decimalText(0), "0");
}

TEST(NatText, ReadsMappingEntries) {
    // The "x" after the external port must not spoil the number: "12664x" reads as 12664.
    const std::string all = "<NewExternalPort>12664x</NewExternalPort><NewInternalPort>40001</NewInternalPort>"
                            "<NewProtocol>UDP</NewProtocol><NewInternalClient>10.0.0.2</NewInternalClient>"
                            "<NewPortMappingDescription>Dravin</NewPortMappingDescription>";
    MappingEntryRead e = readMappingEntry(all);
    EXPECT_EQ(e.missing, 0);
    EXPECT_EQ(e.externalPort, 12664);
    EXPECT_EQ(e.internalPort, 40001);
    EXPECT_EQ(e.protocol, "UDP");
    EXPECT_EQ(e.internalClient, "10.0.0.2");
    EXPECT_EQ(e.description, "Dravin");
    // In the order in which the reader numbers its fields, so this order is part of the check.
    const char* names[] = {"NewExternalPort", "NewInternalPort", "NewProtocol", "NewInternalClient",
                           "NewPortMappingDescription"};
    for (int i = 0; i < 5; ++i) {
        std::string without = all;
        const std::string open = std::string("<") + names[i] + ">";
        // Renaming the opening tag is enough to hide an element, and it leaves the other four as
        // they were.
        without.replace(without.find(open), open.size(), "<Other>");
        // `missing` counts from 1, because 0 means that nothing is missing: without NewProtocol,
        // at index 2, it is 3.
        EXPECT_EQ(readMappingEntry(without).missing, i + 1) << names[i];
    }
    EXPECT_EQ(leadingPort("80"), 80);
    // Reading starts at the first character, so a leading blank leaves no digits and gives 0.
    EXPECT_EQ(leadingPort(" 80"), 0);
    // One more than the highest port, 65535. It gives 0 and is not wrapped or cut to fit.
    EXPECT_EQ(leadingPort("65536"), 0);
    EXPECT_EQ(leadingPort("99999999999999999999"), leadingPort("99999999999999999999"));  // no overflow trap
}
