#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Quorvane {

// Announces the RPC service on the local network (multicast DNS). The server
// asks it in PublishService; without one, nothing is announced.
class ServiceAnnouncer {
public:
    // A running announcement; deleting it withdraws it.
    class Announcement {
    public:
        virtual ~Announcement() = default;
    };

    virtual ~ServiceAnnouncer() = default;

    // Starts announcing `name` as a service of `serviceType` in `domain` on
    // `port`; null when it cannot. Called on the thread that starts the
    // server or changes the server name.
    virtual std::unique_ptr<Announcement> Announce(const std::string& domain, const std::string& serviceType,
                                                   const std::string& name, std::uint16_t port) = 0;
};

} // namespace Quorvane
