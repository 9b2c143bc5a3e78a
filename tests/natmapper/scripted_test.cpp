// The port mapper against a scripted gateway in network namespaces: the
// search's edge table (no gateway, answers from elsewhere, odd headers,
// odd descriptions, huge and slow replies) and the three actions with the
// exact requests they send and how they read faults.
#include "lan_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

using Reply = ScriptedGateway::HttpReply;

namespace {

// Sends the bytes as one piece and does not hold the connection afterwards. The string must be a
// full reply with status line and headers, since nothing is added here; ScriptedGateway::reply
// builds one with a Content-Length.
Reply whole(const std::string& bytes) { return Reply{{bytes}, 0, false}; }

const std::string kOkMapping = soapResponse("AddPortMapping", "");

}  // namespace

// ---------------------------------------------------------------------------
// The search.

struct SearchRow {
    // Goes into SCOPED_TRACE, so a failed check names its row.
    const char* name;
    // The answers to one M-SEARCH; `base` is the gateway's "http://host:port".
    std::function<std::vector<std::string>(const std::string& target, const std::string& base)> answers;
    // The reply to the description request.
    std::function<Reply(const std::string& base)> describe;
    // Also decides what the probe is asked: a row that finds a gateway maps a port right after the
    // search, which shows that the control URL works.
    bool found;
    // Matched as a substring. Null skips the check and does not demand an empty log: the relative
    // control URL row is found and still logs a line.
    const char* logHas;          // in the library's log, or null
    const char* outHas;          // on standard output, or null
    // Counts GET requests and leaves the POST of the mapping out. A 0 shows that the answer was
    // turned down before its LOCATION was fetched.
    int descriptionRequests;     // how many reached the gateway's HTTP side; -1: any
    // Must be set when `found` is true, because it is appended to a std::string. It is null in the
    // rows that find nothing, where it is not read.
    const char* controlPath;     // when found: the path a mapping is posted to
};

class NatSearch : public LanTest {};

// Each row runs against its own gateway: start it, run the probe, stop it, then compare the
// probe's result lines, the log, the output and the recorded traffic with the row.
TEST_F(NatSearch, EdgeTable) {
    // Without a ready fixture none of the checks below run. Each test in this file begins with
    // this guard, before it touches a gateway.
    if (!ready_) return;
    const std::string ip = kIpService, ppp = kPppService, igd = kGatewayDevice;
    // Answers the IP connection search and stays silent for the other two targets, so rows using
    // it differ only in the description they serve.
    auto onlyIp = [ip](const std::string& t, const std::string& base) {
        return t == ip ? std::vector<std::string>{ssdpAnswer(ip, base + "/rootDesc.xml")} : std::vector<std::string>{};
    };
    // A description with a single IP connection service and no URLBase. Rows that find a gateway
    // through it expect the mapping at "/ctl/IPConn".
    auto standard = [](const std::string&) { return whole(ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "/ctl/IPConn")))); };
    // More than the 51200 bytes at which the log text says a reply is refused. It is sent with a
    // true Content-Length, so size is the sole ground for refusal.
    const std::string huge(60000, 'x');
    const SearchRow rows[] = {
        {"no gateway answers", [](const std::string&, const std::string&) { return std::vector<std::string>{}; },
         standard, false, nullptr, "The Router No Return", 0, nullptr},
        {"an answer whose LOCATION host is not on the local network",
         [ip](const std::string& t, const std::string&) {
             // Echoes whichever target was searched, so the target is right each time and only the
             // host is wrong. The row expects 0 description requests: the foreign host's answer
             // must not lead to a fetch.
             return std::vector<std::string>{ssdpAnswer(t, "http://192.0.2.7:80/rootDesc.xml")};
         },
         standard, false, "InternalSearch,error:LOCATION host not on the local network", "The Router No Return", 0,
         nullptr},
        {"a foreign answer first, then the gateway's",
         [ip](const std::string& t, const std::string& base) {
             // Both datagrams answer the same search, the foreign one first. The refused answer
             // must not end the search: the second one has to be read too, giving exactly one
             // description request.
             if (t != ip) return std::vector<std::string>{};
             return std::vector<std::string>{ssdpAnswer(ip, "http://198.51.100.1:80/d.xml"),
                                             ssdpAnswer(ip, base + "/rootDesc.xml")};
         },
         standard, true, nullptr, nullptr, 1, "/ctl/IPConn"},
        {"LOCATION in mixed case without a blank",
         [ip](const std::string& t, const std::string& base) {
             // The last argument stands in for the header name together with what follows its
             // colon, so here the URL comes directly after "LoCaTiOn:".
             return t == ip ? std::vector<std::string>{ssdpAnswer(ip, base + "/rootDesc.xml", "LoCaTiOn:")}
                            : std::vector<std::string>{};
         },
         standard, true, nullptr, nullptr, 1, "/ctl/IPConn"},
        {"no LOCATION header",
         [ip](const std::string& t, const std::string& base) {
             // The same URL under another header name: the target is recognised but there is no
             // LOCATION to fetch, so no description request may follow.
             return t == ip ? std::vector<std::string>{ssdpAnswer(ip, base + "/rootDesc.xml", "X-Where: ")}
                            : std::vector<std::string>{};
         },
         standard, false, "InternalSearch,error:pos==NULL", nullptr, 0, nullptr},
        {"an SSDP answer with an error status",
         [ip](const std::string& t, const std::string& base) {
             std::string a = ssdpAnswer(ip, base + "/rootDesc.xml");
             // "HTTP/1.1 " is nine characters long, so position 9 is where the status begins. Six
             // characters replace six, which leaves the headers after them unchanged.
             a.replace(9, 6, "404 No");
             return t == ip ? std::vector<std::string>{a} : std::vector<std::string>{};
         },
         standard, false, "parseHTTPResponse,error:pos[0]!=2", nullptr, 0, nullptr},
        {"only the device target answers",
         [igd](const std::string& t, const std::string& base) {
             // The answer names the device, not a service, so the service to map with has to come
             // from the description's list.
             return t == igd ? std::vector<std::string>{ssdpAnswer(igd, base + "/rootDesc.xml")}
                             : std::vector<std::string>{};
         },
         standard, true, nullptr, nullptr, 1, "/ctl/IPConn"},
        {"the PPP target answers, the description lists an IP connection",
         [ppp](const std::string& t, const std::string& base) {
             // The answered service type is missing from the description. The search must then
             // settle for the IP connection service that is listed.
             return t == ppp ? std::vector<std::string>{ssdpAnswer(ppp, base + "/rootDesc.xml")}
                             : std::vector<std::string>{};
         },
         standard, true, nullptr, nullptr, 1, "/ctl/IPConn"},
        {"URLBase and control URL name other hosts", onlyIp,
         [](const std::string&) {
             return whole(ScriptedGateway::reply(
                 "200 OK", description(serviceEntry(kIpService, "http://198.51.100.3:81/elsewhere/ctl"),
                                       "<URLBase>http://192.0.2.1:80/</URLBase>")));
         },
         true, nullptr, nullptr, 1, "/elsewhere/ctl"},
        {"no URLBase, a relative control URL under the description's path", onlyIp,
         [](const std::string&) {
             // With no URLBase the base is the root of the description's host, so "ctl/IP" becomes
             // "/ctl/IP". The missing URLBase is logged although the search succeeds, so that log
             // line alone does not mean failure.
             return whole(ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "ctl/IP"))));
         },
         true, "GetDescription,error:!getProperty(m_baseurl)", nullptr, 1, "/ctl/IP"},
        {"a description of 60000 bytes", onlyIp,
         [huge](const std::string&) { return whole(ScriptedGateway::reply("200 OK", huge)); }, false,
         "SOAP_action,error:rlen>=51200", nullptr, 1, nullptr},
        {"a description that announces 10 MB", onlyIp,
         [](const std::string&) {
             // Announces 10485760 bytes, sends six of them and keeps the connection open. The
             // refusal therefore has to come from the announced length, since neither the data nor
             // a close will arrive.
             return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n<root>"}, 0, true};
         },
         false, "SOAP_action,error:rlen>=51200", nullptr, 1, nullptr},
        {"a description sent in three pieces", onlyIp,
         [](const std::string&) {
             // Must be at least 240 bytes long, because substr throws when its start lies past the
             // end.
             const std::string r =
                 ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "/ctl/IPConn")));
             // The pieces are 40 bytes, 200 bytes and the rest, sent 40 ms apart. As the
             // connection stays open, the reader cannot wait for a close and has to tell from
             // Content-Length when the reply is whole.
             return Reply{{r.substr(0, 40), r.substr(40, 200), r.substr(240)}, 40, true};
         },
         true, nullptr, nullptr, 1, "/ctl/IPConn"},
        {"a description shorter than its Content-Length, connection held", onlyIp,
         [](const std::string&) {
             std::string r = ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "/ctl/IPConn")));
             // Cut after the header was written, so Content-Length still counts the ten lost
             // bytes. With the connection held, the reader has to give up by itself and refuse the
             // part it has.
             r.resize(r.size() - 10);
             return Reply{{r}, 0, true};
         },
         false, "SOAP_action,error:reply shorter than its Content-Length", nullptr, 1, nullptr},
        {"a description without Content-Length, ended by the close", onlyIp,
         [](const std::string&) {
             // Needs `whole`, whose connection is not held: with no length given, the close is the
             // only sign that the description is finished.
             return whole("HTTP/1.1 200 OK\r\nServer: x\r\n\r\n" + description(serviceEntry(kIpService, "/c")));
         },
         true, nullptr, nullptr, 1, "/c"},
        {"the description request fails", onlyIp,
         [](const std::string&) { return whole(ScriptedGateway::reply("404 Not Found", "")); }, false,
         "GetDescription,error:!parseHTTPResponse()", nullptr, 1, nullptr},
        {"a description without a WAN connection service", onlyIp,
         [](const std::string&) {
             // A readable description that lists a service of another type. The search fails, yet
             // the row asks for no particular log line.
             return whole(ScriptedGateway::reply(
                 "200 OK", description(serviceEntry("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f"))));
         },
         false, nullptr, nullptr, 1, nullptr},
    };
    for (const SearchRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripts need the gateway's URL, whose port is known only after the start. They
        // capture `g` by reference, and it is set before the probe runs, so it points to this
        // row's gateway when the first search arrives.
        ScriptedGateway* g = nullptr;
        ASSERT_TRUE(startGateway(
            [&row, &g](const std::string& target) { return row.answers(target, g->baseUrl()); },
            [&row, &g](const std::string& request) {
                // A GET is the description request and is answered by the row. Other requests are
                // the mapping's POST and are granted, so a row can fail only in its search or its
                // control URL.
                if (request.compare(0, 4, "GET ") == 0) return row.describe(g->baseUrl());
                return whole(kOkMapping);
            }));
        g = gateway_.get();
        // Both commands go to one probe run, because the mapping depends on what the search before
        // it found.
        const auto results = probe(row.found ? std::vector<std::string>{"search", "map", "TCP", "40000"}
                                             : std::vector<std::string>{"search"});
        // Joins the gateway's threads, so the searches and requests read below are complete.
        gateway_->stop();
        ASSERT_GE(results.size(), 1u);
        EXPECT_EQ(results[0], row.found ? "search 1" : "search 0");
        if (row.logHas) {
            EXPECT_NE(log().find(row.logHas), std::string::npos) << log();
        }
        if (row.outHas) {
            EXPECT_NE(out().find(row.outHas), std::string::npos) << out();
        }
        const auto requests = gateway_->requests();
        const auto gets = std::count_if(requests.begin(), requests.end(),
                                        [](const std::string& r) { return r.compare(0, 4, "GET ") == 0; });
        if (row.descriptionRequests >= 0) {
            EXPECT_EQ(gets, row.descriptionRequests);
        }
        if (row.found) {
            ASSERT_EQ(results.size(), 2u);
            // Compares the ten characters before the external port, which is chosen at random and
            // differs from run to run.
            EXPECT_EQ(results[1].substr(0, 10), "map 1 TCP ");
            ASSERT_FALSE(requests.empty());
            // The mapping follows the search, so the last request is its POST. Cutting at "
            // HTTP/1.1" leaves method and path, such as "POST /ctl/IPConn".
            EXPECT_EQ(requests.back().substr(0, requests.back().find(" HTTP/1.1")),
                      std::string("POST ") + row.controlPath);
            EXPECT_NE(requests.back().find("\r\nHOST: " + g->baseUrl().substr(7) + "\r\n"), std::string::npos);
        }
        // Every search sends the three targets, version 1, in table order.
        const auto searches = gateway_->searches();
        // A lower bound, as the number of rounds depends on when the row's search ends. It also
        // guards the three reads below.
        ASSERT_GE(searches.size(), 3u);
        EXPECT_NE(searches[0].find("ST: " + ppp + "\r\n"), std::string::npos);
        EXPECT_NE(searches[1].find("ST: " + ip + "\r\n"), std::string::npos);
        EXPECT_NE(searches[2].find("ST: " + igd + "\r\n"), std::string::npos);
        // The rows share one work directory. The log has to go before the next row, or a message
        // from this row could satisfy the next row's `logHas`. The result of remove is ignored
        // because a row may log nothing.
        gateway_.reset();
        const std::string logPath = work_->path().toStdString() + "/LOG_TEXT/dv_net_p.log";
        std::remove(logPath.c_str());
    }
}

// A search with no answer keeps to its passes: 16 passes of 500 ms and 8
// rounds of three 100 ms sends, here at a tenth of the time.
TEST_F(NatSearch, SearchWithoutAnswerTakesItsFixedPasses) {
    if (!ready_) return;
    // The HTTP script is just a filler: with no SSDP answer there is no LOCATION to fetch.
    ASSERT_TRUE(startGateway([](const std::string&) { return std::vector<std::string>{}; },
                             [](const std::string&) { return whole(""); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe({"search"}), std::vector<std::string>{"search 0"});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 16 passes of 50 ms make 800 ms and 24 sends of 10 ms make 240 ms, together 1040 ms. A
    // shorter run would have skipped some of the waiting.
    EXPECT_GE(ms, 1040);
    // Leaves room for starting the probe, yet lies below the 10400 ms of a run at full time, so it
    // also shows that the shortened times are in effect.
    EXPECT_LT(ms, 6000);
    // 8 rounds of three targets.
    EXPECT_EQ(gateway_->searches().size(), 24u);
}

// ---------------------------------------------------------------------------
// The actions, on a gateway whose SSDP and description always answer.

class NatActions : public LanTest {
protected:
    // `soap` answers every POST.
    bool startWith(std::function<std::string(const std::string& request)> soap) {
        // The scripts call base() when a request comes in, not here, because the gateway and its
        // port do not exist until startGateway has returned.
        return startGateway(
            [this](const std::string& target) {
                return target == kIpService ? std::vector<std::string>{ssdpAnswer(kIpService, base() + "/rootDesc.xml")}
                                            : std::vector<std::string>{};
            },
            [soap](const std::string& request) {
                if (request.compare(0, 4, "GET ") == 0)
                    return whole(ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "/ctl/IPConn"))));
                // `soap` returns the whole HTTP reply, head included, so a test can also send a
                // malformed one.
                return whole(soap(request));
            });
    }
    // Valid only after a successful start, since it reads through gateway_.
    std::string base() const { return gateway_->baseUrl(); }
    // Leaves out the description's GET, so p[0] is the first SOAP action. The order of arrival is
    // kept.
    std::vector<std::string> posts() {
        std::vector<std::string> out;
        for (const std::string& r : gateway_->requests())
            if (r.compare(0, 5, "POST ") == 0) out.push_back(r);
        return out;
    }
};

TEST_F(NatActions, MapsWithTheExactRequestAndACheckedProtocol) {
    if (!ready_) return;
    ASSERT_TRUE(startWith([](const std::string&) { return kOkMapping; }));
    // One probe run holds three mappings, of which one may reach the gateway: the first comes
    // before any search, and the last names a protocol that is refused before sending.
    const auto r = probe({"map", "TCP", "40000", "search", "map", "tcp", "40000", "map", "SCTP", "40000"});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], "map 0 TCP 0");  // before any search
    EXPECT_EQ(r[1], "search 1");
    // The command said "tcp"; the result, and the request below, must say "TCP".
    ASSERT_EQ(r[2].substr(0, 10), "map 1 TCP ") << r[2];
    const int port = std::stoi(r[2].substr(10));
    EXPECT_GE(port, 10000);
    EXPECT_LE(port, 19999);
    EXPECT_EQ(r[3], "map 0 SCTP 0");

    const auto p = posts();
    ASSERT_EQ(p.size(), 1u);
    // Built with the port the probe reported, so the reported and the requested external port must
    // agree. The final empty line belongs to the body and is counted in Content-Length.
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope\r\n"
        "    xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n"
        "    s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "  <s:Body>\r\n"
        "    <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
        "<NewRemoteHost></NewRemoteHost>\r\n"
        "<NewExternalPort>" + std::to_string(port) + "</NewExternalPort>\r\n"
        "<NewProtocol>TCP</NewProtocol>\r\n"
        "<NewInternalPort>40000</NewInternalPort>\r\n"
        "<NewInternalClient>10.77.0.2</NewInternalClient>\r\n"
        "<NewEnabled>1</NewEnabled>\r\n"
        "<NewPortMappingDescription>Dravin</NewPortMappingDescription>\r\n"
        "<NewLeaseDuration>0</NewLeaseDuration>\r\n"
        "    </u:AddPortMapping>\r\n"
        "  </s:Body>\r\n"
        "</s:Envelope>\r\n"
        "\r\n";
    EXPECT_EQ(p[0], "POST /ctl/IPConn HTTP/1.1\r\n"
                    "HOST: " + base().substr(7) + "\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\n"
                    "Content-Type: text/xml; charset=\"utf-8\"\r\n"
                    "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
                    "\r\n" + body);

    const std::string l = log();
    EXPECT_NE(l.find("UPnPMapping,error:!IsLANIP()"), std::string::npos);
    EXPECT_NE(l.find("UPnPMapping,error:protocolType SCTP"), std::string::npos);
    // Each record: the local time as "Www Mmm dd hh:mm:ss yyyy", then the text.
    ASSERT_GT(l.size(), 25u);
    // The time takes 24 characters, so the line break at index 24 ends the stamp and the text
    // starts at 25.
    const std::string stamp = l.substr(0, 25);
    EXPECT_TRUE(stamp[3] == ' ' && stamp[7] == ' ' && stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':' &&
                stamp[19] == ' ' && stamp[24] == '\n')
        << stamp;
    // The text is 29 characters long with its line break. It is the first record because the
    // mapping before the search was the first command.
    EXPECT_EQ(l.compare(25, 29, "UPnPMapping,error:!IsLANIP()\n"), 0) << l;
}

TEST_F(NatActions, RefusedMappingTriesSixRandomPortsThenFails) {
    if (!ready_) return;
    // Refuses each attempt, so only the mapper's own limit ends the tries.
    ASSERT_TRUE(startWith([](const std::string&) { return soapFault("718", "ConflictInMappingEntry"); }));
    const auto r = probe({"search", "map", "UDP", "40000"});
    // A failed mapping reports external port 0, not the last port tried.
    EXPECT_EQ(r, (std::vector<std::string>{"search 1", "map 0 UDP 0"}));
    const auto p = posts();
    ASSERT_EQ(p.size(), 6u);
    for (const std::string& request : p) {
        EXPECT_EQ(soapAction(request), "AddPortMapping");
        EXPECT_EQ(soapArgument(request, "NewProtocol"), "UDP");
        // Only the range is checked. The ports are random, so the test does not ask for six
        // different ones.
        const int port = std::stoi(soapArgument(request, "NewExternalPort"));
        EXPECT_GE(port, 10000);
        EXPECT_LE(port, 19999);
    }
    const std::string l = log();
    // One record for each refused attempt; the closing failure is logged once, after the sixth.
    EXPECT_EQ(countOf(l, "UPnPMapping,errorDescription:ConflictInMappingEntry\t errorCode:718\n"), 6u) << l;
    EXPECT_EQ(countOf(l, "UPnPMapping,no return or export error"), 1u);
}

// Entries 0 to 4 of which only entry 3 is this host's own; the list ends at
// the fault for index 5.
TEST_F(NatActions, ListsOnlyOwnEntriesAndStopsAtTheFault) {
    if (!ready_) return;
    // A null `desc` leaves the description element out, which is not the same as sending it empty.
    auto entry = [](const char* ext, const char* proto, const char* in, const char* client, const char* desc) {
        std::string a = std::string("<NewRemoteHost></NewRemoteHost><NewExternalPort>") + ext +
                        "</NewExternalPort><NewProtocol>" + proto + "</NewProtocol><NewInternalPort>" + in +
                        "</NewInternalPort><NewInternalClient>" + client + "</NewInternalClient><NewEnabled>1</NewEnabled>";
        if (desc) a += std::string("<NewPortMappingDescription>") + desc + "</NewPortMappingDescription>";
        return soapResponse("GetGenericPortMappingEntry", a + "<NewLeaseDuration>0</NewLeaseDuration>");
    };
    const std::vector<std::string> table = {
        entry("15000", "TCP", "40000", "10.77.0.9", "Dravin"),      // another host's
        entry("15001", "TCP", "40001", "10.77.0.2", "dravin"),      // another letter case
        entry("15002", "UDP", "40002", "10.77.0.2", nullptr),       // no description
        entry("15003", "UDP", "40003", "10.77.0.2", "Dravin"),      // own
        entry("15004", "TCP", "40004", "10.77.0.2", "Dravin "),     // not exactly
    };
    ASSERT_TRUE(startWith([table](const std::string& request) {
        // Any index past the table gets the fault, which is how the reader learns that the list
        // has ended.
        const size_t index = std::stoul(soapArgument(request, "NewPortMappingIndex"));
        return index < table.size() ? table[index] : soapFault("713", "SpecifiedArrayIndexInvalid");
    }));
    const auto r = probe({"list", "search", "list"});
    // The list before the search fails with a count of 0. The later one succeeds with a single
    // entry, printed as protocol, external port, internal port, client and description.
    EXPECT_EQ(r, (std::vector<std::string>{"list 0 0", "search 1", "list 1 1", "entry UDP 15003 40003 10.77.0.2 Dravin"}));
    const auto p = posts();
    // Indexes 0 to 4 plus index 5, which meets the fault. The list before the search sends
    // nothing, or the indexes below would not start at 0.
    ASSERT_EQ(p.size(), 6u);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(soapAction(p[i]), "GetGenericPortMappingEntry");
        EXPECT_EQ(soapArgument(p[i], "NewPortMappingIndex"), std::to_string(i));
    }
    const std::string l = log();
    EXPECT_NE(l.find("InvokeCommand,error:!isComplete()"), std::string::npos);
    // Belongs to port 15002. An entry that cannot be read is skipped, and reading goes on to entry
    // 3.
    EXPECT_EQ(countOf(l, "GetPortMappingEntry,error:!getProperty(pstrDescription)"), 1u);
    EXPECT_NE(l.find("MyUPnP::GetPortMappingEntry,errorDescription:SpecifiedArrayIndexInvalid\t errorCode:713"),
              std::string::npos);
}

TEST_F(NatActions, ClearCountsDeletedAndFailed) {
    if (!ready_) return;
    // Shared because std::function copies the lambda: each copy must see the same set, and
    // deletions have to last from one request to the next.
    auto existing = std::make_shared<std::set<std::string>>(std::set<std::string>{"TCP:15000", "UDP:15001"});
    ASSERT_TRUE(startWith([existing](const std::string& request) {
        const std::string key = soapArgument(request, "NewProtocol") + ":" + soapArgument(request, "NewExternalPort");
        // The action is tested first, so erase runs only for a delete request. Erasing removes the
        // key, so a second delete of the same mapping gets the fault.
        if (soapAction(request) != "DeletePortMapping" || existing->erase(key) == 0)
            return soapFault("714", "NoSuchEntryInArray");
        return soapResponse("DeletePortMapping", "");
    }));
    const auto r = probe({"clear", "TCP:15000", "search", "clear", "-", "clear", "TCP:15000,UDP:15002,UDP:15001",
                          "clear", "TCP:15000"});
    // After a search the last two numbers are the deleted and the failed mappings: of three keys,
    // 15000 and 15001 go and 15002 fails, giving "2 1". Before the search both read -7. The first
    // number is 1 only where something was deleted.
    EXPECT_EQ(r, (std::vector<std::string>{"clear 0 -7 -7", "search 1", "clear 0 0 0", "clear 1 2 1", "clear 0 0 1"}));
    const auto p = posts();
    // Three keys and then one. The clear before the search and the "-" send nothing.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(soapArgument(p[0], "NewRemoteHost"), "");
    // The failing key is second in the list, and the one after it is still deleted, so a fault
    // does not stop the pass.
    EXPECT_EQ(soapArgument(p[1], "NewExternalPort"), "15002");
    const std::string l = log();
    EXPECT_NE(l.find("RemoveNATPortMapping,error:!!is_local_ip_ok"), std::string::npos);
    // Once for UDP:15002 and once for TCP:15000, which was already gone the second time.
    EXPECT_EQ(countOf(l, "MyUPnP::clearNATPortMapping,errorDescription:NoSuchEntryInArray\t errorCode:714"), 2u);
}

// A search that fails after one that succeeded leaves nothing to map to.
TEST_F(NatActions, FailedSearchClearsTheLocalAddress) {
    if (!ready_) return;
    auto answered = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(startGateway(
        [this, answered](const std::string& target) {
            // The counter moves only for the IP target, because the test before it ends the
            // condition for the others. The first such search sees 0 and is answered, later ones
            // see 1 or more and are not.
            if (target != kIpService || (*answered)++ > 0) return std::vector<std::string>{};
            return std::vector<std::string>{ssdpAnswer(kIpService, base() + "/rootDesc.xml")};
        },
        [](const std::string& request) {
            if (request.compare(0, 4, "GET ") == 0)
                return whole(ScriptedGateway::reply("200 OK", description(serviceEntry(kIpService, "/ctl/IPConn"))));
            return whole(kOkMapping);
        }));
    EXPECT_EQ(probe({"search", "search", "map", "TCP", "40000", "clear", "TCP:15000"}),
              (std::vector<std::string>{"search 1", "search 0", "map 0 TCP 0", "clear 0 -7 -7"}));
    // The first search did find a control URL, but nothing may be sent to it after the second
    // search failed.
    EXPECT_TRUE(posts().empty());
}

// A fault without its error elements is logged cut and without control
// characters, and the mapping still tries six ports.
TEST_F(NatActions, UnreadableFaultIsLoggedCut) {
    if (!ready_) return;
    // The body is 1000 + 10 + 990 = 2000 bytes, matching its Content-Length, so the reply is
    // complete and only its content is unreadable.
    const std::string junk = "HTTP/1.1 500 Oops\r\nContent-Length: 2000\r\n\r\n" + std::string(1000, 'j') + "\r\nforged\r\n" +
                             std::string(990, 'k');
    ASSERT_TRUE(startWith([junk](const std::string&) { return junk; }));
    EXPECT_EQ(probe({"search", "map", "TCP", "40000"}), (std::vector<std::string>{"search 1", "map 0 TCP 0"}));
    EXPECT_EQ(posts().size(), 6u);
    const std::string l = log();
    EXPECT_EQ(l.find("\nforged"), std::string::npos);
    // Each control character is logged as one dot: a line break gives two, and the empty line
    // ending the head gives four.
    EXPECT_EQ(countOf(l, "HTTP/1.1 500 Oops..Content-Length: 2000....jjj"), 6u);
    // Gives the size of the whole reply, 43 bytes of head plus 2000 of body, although the text
    // before it is cut.
    EXPECT_EQ(countOf(l, "...(" + std::to_string(junk.size()) + " bytes)"), 6u);
    EXPECT_EQ(countOf(out(), "getErrorDescription -------------------\xca\xa7\xb0\xdc"), 6u);
}

// The table is read for indexes 0 to 255 and no further.
TEST_F(NatActions, ReadsAtMost256Entries) {
    if (!ready_) return;
    ASSERT_TRUE(startWith([](const std::string& request) {
        const std::string index = soapArgument(request, "NewPortMappingIndex");
        // The external port carries the index, 10000 + index, so the printed entries show which
        // indexes were read. No fault is ever sent, so the reader has to stop by its own limit.
        return soapResponse("GetGenericPortMappingEntry",
                            "<NewExternalPort>" + std::to_string(10000 + std::stoi(index)) +
                                "</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>40000</NewInternalPort>"
                                "<NewInternalClient>10.77.0.2</NewInternalClient>"
                                "<NewPortMappingDescription>Dravin</NewPortMappingDescription>");
    }));
    const auto r = probe({"search", "list"});
    // The search line, the list line and 256 entries.
    ASSERT_EQ(r.size(), 2u + 256u);
    EXPECT_EQ(r[1], "list 1 256");
    EXPECT_EQ(r[2], "entry TCP 10000 40000 10.77.0.2 Dravin");
    EXPECT_EQ(r.back(), "entry TCP 10255 40000 10.77.0.2 Dravin");
    EXPECT_EQ(posts().size(), 256u);
}

// With two addresses in the gateway's /24 the one listed last is mapped to.
TEST_F(NatActions, MapsToTheLastAddressInTheGatewaysNetwork) {
    if (!ready_) return;
    // Added before the probe runs, so the search finds both addresses. The device name has to
    // match the client's interface, which carries the process id.
    ASSERT_TRUE(NetNamespaces::ip({"-n", client_, "addr", "add", "10.77.0.3/24", "dev", "onvb" + std::to_string(getpid())}));
    // An address outside the gateway's /24, which must not be chosen.
    ASSERT_TRUE(NetNamespaces::ip({"-n", client_, "addr", "add", "192.0.2.50/24", "dev", "lo"}));
    ASSERT_TRUE(startWith([](const std::string&) { return kOkMapping; }));
    const auto r = probe({"search", "map", "UDP", "40000"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].substr(0, 10), "map 1 UDP ");
    const auto p = posts();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(soapArgument(p[0], "NewInternalClient"), "10.77.0.3");
}
