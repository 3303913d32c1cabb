#pragma once

#include <string>

namespace Quorvane {

// Announces the instrument's RPC service on the local network (multicast
// DNS, domain "local"). The system preferences call it on the shared timer
// thread when "Server Name" has settled on a name other than the one
// announced last.
class ServicePublisher {
public:
    virtual ~ServicePublisher() = default;
    virtual void PublishService(const std::string& name) = 0;
};

} // namespace Quorvane
