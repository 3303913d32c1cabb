#pragma once

#include <string>

#include "API/Client/ClientEndpoints.h"

namespace Quorvane::Common {

// The name to connect to for a host that multicast DNS names
// ("<host>.local." from an announcement). On a machine whose resolver has no
// multicast DNS (no nss-mdns) that name is unknown while the bare host name
// is often known (the machine's own name, the hosts file, the network's
// DNS): when `resolve` answers nothing for the name but does for the bare
// name, the bare name; otherwise `host` as it stands. Names outside
// "local.", addresses and names of more than one label before "local." are
// left alone.
std::string DiscoveredHostName(const std::string& host, const HostResolver& resolve);

} // namespace Quorvane::Common
