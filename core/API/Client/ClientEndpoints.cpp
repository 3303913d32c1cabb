/*
 * Turns a host text and port into a client's endpoint pair, with the name lookup passed in as a
 * callable, so that the endpoint building does not depend on Poco.
 */
#include "API/Client/ClientEndpoints.h"

#include <stdexcept>

#include "Poco/Net/DNS.h"
#include "Poco/Net/HostEntry.h"
#include "Poco/Net/IPAddress.h"

namespace Quorvane {

std::vector<std::string> ResolveHostWithPoco(const std::string& host)
{
    const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(
        host, Poco::Net::DNS::DNS_HINT_AI_CANONNAME | Poco::Net::DNS::DNS_HINT_AI_ADDRCONFIG);
    std::vector<std::string> addresses;
    for (const Poco::Net::IPAddress& address : entry.addresses())
        addresses.push_back(address.toString());
    return addresses;
}

bool MakeClientEndpoints(const std::string& host, unsigned port, const HostResolver& resolve,
                         ClientEndpoints& endpoints)
{
    if (host == "inproc") {
        endpoints.request = "inproc://" + std::to_string(port);
        endpoints.notification = "inproc://" + std::to_string(port + 1);
        return true;
    }
    if (host.empty())
        throw std::out_of_range("Client::Connect: empty host");
    std::string name = host;
    // The check above makes back() valid; "host.lan." is looked up as "host.lan".
    if (name.back() == '.')
        name.pop_back();
    std::vector<std::string> addresses;
    try {
        addresses = resolve(name);
    } catch (...) {
        // The endpoints are not yet written here, so the caller's values stay as they were.
        return false;
    }
    if (!addresses.empty() && !addresses.front().empty()) {
        name = addresses.front();
        if (name == "::1")
            name = "localhost";
    }
    endpoints.request = "tcp://" + name + ":" + std::to_string(port);
    endpoints.notification = "tcp://" + name + ":" + std::to_string(port + 1);
    return true;
}

} // namespace Quorvane
