#pragma once
// A gateway namespace and a client namespace joined by a veth pair
// (10.77.0.1 and 10.77.0.2 on 10.77.0.0/24, multicast routed on the link),
// a scripted gateway in the first, and the probe run in the second with
// its log folder and a short sleep scale. Root only.

#include "netns.h"
#include "scripted_gateway.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

class LanTest : public ::testing::Test {
protected:
    static constexpr const char* kGateway = "10.77.0.1";
    static constexpr const char* kClient = "10.77.0.2";

    void SetUp() override;

    // Starts the scripted gateway; false (with a test failure) if it cannot.
    bool startGateway(ScriptedGateway::SsdpScript ssdp, ScriptedGateway::HttpScript http);
    // Runs the probe with these commands in the client namespace.
    std::vector<std::string> probe(const std::vector<std::string>& commands);
    std::string log() const;   // the library's log file so far
    std::string out() const { return lastRun_.out; }

    NetNamespaces ns_;
    std::string gw_, client_;
    bool ready_ = false;
    std::unique_ptr<ScriptedGateway> gateway_;
    std::unique_ptr<QTemporaryDir> work_;
    ProgramRun lastRun_;
};

// The pieces of a scripted gateway's texts.
std::string ssdpAnswer(const std::string& target, const std::string& location,
                       const std::string& locationHeader = "LOCATION: ");
std::string description(const std::string& services, const std::string& urlBase = "");
std::string serviceEntry(const std::string& type, const std::string& controlUrl);
std::string soapResponse(const std::string& action, const std::string& arguments);
std::string soapFault(const std::string& code, const std::string& description);
// The SOAP action of a request ("" when none) and one argument of it.
std::string soapAction(const std::string& request);
std::string soapArgument(const std::string& request, const std::string& name);
std::size_t countOf(const std::string& text, const std::string& part);

extern const char* const kIpService;
extern const char* const kPppService;
extern const char* const kGatewayDevice;
