#pragma once
// The gateway client behind the exports: SSDP search, device description,
// choice of the local address and the SOAP actions. One instance lives for
// as long as the library is loaded; callers serialise every call.

#include "natmapper/natmapper.h"

#include <cstdint>
#include <list>
#include <random>
#include <string>

namespace natmapper {

// The description every mapping of this library carries, and by which its
// own mappings are told apart.
extern const char* const kOwnDescription;

// Library-wide: the chosen local address and whether the last search got
// one.
struct LocalAddress {
    std::string text;       // dotted, empty when none
    std::uint32_t value = 0;  // network byte order, 0 when none
    bool ok = false;        // is_local_ip_ok
};
LocalAddress& localAddress();

class MyUPnP {
public:
    MyUPnP();

    bool InternalSearch(int version);
    bool GetDescription();
    bool InitLocalIP();
    bool SOAP_action(const std::string& ipAddress, int port, const std::string& request, std::string* reply);
    bool parseHTTPResponse(const std::string& reply, std::string* rest);
    bool getProperty(const std::string& source, const std::string& name, std::string* value);

    bool InvokeCommand(const std::string& action, const std::string& arguments, std::string* response);
    bool addPortMapping(int externalPort, int internalPort, const std::string& internalClient,
                        const std::string& description, const std::string& protocol, std::string* response);
    bool deletePortMapping(int externalPort, const std::string& protocol, std::string* response);
    int GetPortMappingEntry(int index, std::uint16_t* externalPort, std::string* protocol,
                            std::uint16_t* internalPort, std::string* internalClient, std::string* description);
    bool clearNATPortMapping(std::list<UPNPNAT_MAPPING> mappings, int* deleted, int* failed);
    bool getErrorDescription(const std::string& response, std::string* description, std::string* code);

    // A candidate external port, 10000 to 19999.
    int randomExternalPort();

    std::string m_servicetype;
    std::string m_description;
    std::string m_baseurl;
    std::string m_controlurl;
    std::string m_gatewayhost;
    int m_version = 1;

private:
    std::minstd_rand random_;
};

MyUPnP& gateway();

}  // namespace natmapper
