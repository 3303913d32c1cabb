#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Quorvane {

// The two endpoints a client joins: requests on the port, notifications on
// the port + 1.
struct ClientEndpoints {
    std::string request;
    std::string notification;
};

// The text forms of the addresses a name resolves to, first the one to use;
// throws when the name cannot be resolved.
using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

// Poco's resolver (host by name, with the canonical-name and
// address-configuration hints).
std::vector<std::string> ResolveHostWithPoco(const std::string& host);

// The endpoints for a host text and port: for "inproc", "inproc://" and the
// port numbers; otherwise the host resolved without one trailing "." (its
// first address, "localhost" for the IPv6 loopback "::1", the name itself
// when the resolver answers nothing usable), as "tcp://" host ":" port, an
// IPv6 address without brackets. False when the resolver throws. An empty
// host raises std::out_of_range.
bool MakeClientEndpoints(const std::string& host, unsigned port, const HostResolver& resolve,
                         ClientEndpoints& endpoints);

} // namespace Quorvane
